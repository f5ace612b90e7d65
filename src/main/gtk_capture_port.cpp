/*
 * Answers window questions and carries out window requests through GTK. Both adapters turn a label
 * into a GtkWindow at each call through the WindowLookup they own and keep no window pointer
 * between calls, so a window that has gone shows up as a missing one. shell_windows supplies the
 * lookup over the live shell, and the two factories at the end wrap it in the ports the
 * window-slot code uses.
 */
#include "main/gtk_capture_port.h"

#include <gtk/gtk.h>

#include <cmath>
#include <string>
#include <utility>

#include "platform/monitors.h"
#include "shell/gtk_window_geometry.h"
#include "window_slots/screen_choice.h"

namespace zr::app {

namespace {

class GtkCapturePort final : public window_slots::CapturePort {
 public:
  // The closing set is held by reference, so it must outlive the port; the lookup is moved in and
  // owned.
  GtkCapturePort(WindowLookup windows, const rules::ClosingWindows& closing)
      : windows_(std::move(windows)), closing_(closing) {}

  std::optional<shell::WindowGeometry> window_geometry(std::string_view label) override {
    // A window destroyed since the caller listed it is simply not found.
    return shell::read_window_geometry(windows_.window ? windows_.window(label) : nullptr);
  }
  std::vector<window_slots::ScreenInfo> window_monitors(std::string_view) override {
    const std::vector<platform::MonitorRecord> monitors = platform::read_monitors();
    return window_slots::screen_infos_from_monitors(monitors);
  }
  bool is_window_closing(std::string_view label) override { return closing_.contains(label); }
  // An empty std::function would throw when called, so a lookup without a label function lists no
  // windows.
  std::vector<std::string> window_labels() override {
    return windows_.labels ? windows_.labels() : std::vector<std::string>{};
  }

 private:
  WindowLookup windows_;
  const rules::ClosingWindows& closing_;
};

class GtkWindowControl final : public window_slots::WindowControl {
 public:
  explicit GtkWindowControl(WindowLookup windows) : windows_(std::move(windows)) {}

  bool window_exists(std::string_view label) override { return find(label) != nullptr; }
  Status show_window(std::string_view label) override {
    GtkWindow* w = find(label);
    if (!w) return missing(label);
    gtk_widget_show_all(GTK_WIDGET(w));
    return {};
  }
  Status focus_window(std::string_view label) override {
    GtkWindow* w = find(label);
    if (!w) return missing(label);
    gtk_window_present(w);
    return {};
  }
  // A missing window is an error here, not false, so the caller can tell it from a window that
  // lacks the focus. Right after focus_window the answer may still be false, since activation
  // depends on the window manager.
  Result<bool> window_is_focused(std::string_view label) override {
    GtkWindow* w = find(label);
    if (!w) return fail(missing_text(label));
    return gtk_window_is_active(w) != FALSE;
  }
  Status set_outer_position(std::string_view label, std::int32_t x, std::int32_t y) override {
    GtkWindow* w = find(label);
    if (!w) return missing(label);
    // GTK moves windows in logical pixels, so the physical position is divided by the scale, kept
    // at 1 or more. At scale 2, x = 101 gives 50.5 and rounds to 51, while x = -101 gives -51,
    // because lround takes halves away from zero.
    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
    gtk_window_move(w, static_cast<gint>(std::lround(static_cast<double>(x) / scale)),
                    static_cast<gint>(std::lround(static_cast<double>(y) / scale)));
    return {};
  }
  std::vector<std::string> window_labels() override {
    return windows_.labels ? windows_.labels() : std::vector<std::string>{};
  }

 private:
  // The result is null both for an unknown label and for a lookup with no window function; callers
  // must check it before any GTK call.
  GtkWindow* find(std::string_view label) const { return windows_.window ? windows_.window(label) : nullptr; }
  static std::string missing_text(std::string_view label) { return "no window " + std::string(label); }
  static Status missing(std::string_view label) { return fail(missing_text(label)); }
  WindowLookup windows_;
};

}  // namespace

std::shared_ptr<window_slots::WindowControl> gtk_window_control(WindowLookup windows) {
  return std::make_shared<GtkWindowControl>(std::move(windows));
}

// Both lambdas hold the backend by reference, so it must outlive each copy of this lookup,
// including those moved into the ports.
WindowLookup shell_windows(const shell::GtkBackend& app) {
  return WindowLookup{
      .window = [&app](std::string_view label) { return app.window_parts(label).window; },
      .labels = [&app] { return app.window_labels(); },
  };
}

std::shared_ptr<window_slots::CapturePort> gtk_capture_port(WindowLookup windows,
                                                            const rules::ClosingWindows& closing) {
  return std::make_shared<GtkCapturePort>(std::move(windows), closing);
}

}  // namespace zr::app
