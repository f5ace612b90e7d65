#include "main/gtk_capture_port.h"

#include <utility>

#include "platform/monitors.h"
#include "shell/gtk_window_geometry.h"
#include "window_slots/screen_choice.h"

namespace zr::app {

namespace {

class GtkCapturePort final : public window_slots::CapturePort {
 public:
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
  std::vector<std::string> window_labels() override {
    return windows_.labels ? windows_.labels() : std::vector<std::string>{};
  }

 private:
  WindowLookup windows_;
  const rules::ClosingWindows& closing_;
};

}  // namespace

WindowLookup shell_windows(const shell::App& app) {
  return WindowLookup{
      .window = [&app](std::string_view label) { return app.native_window(label).window; },
      .labels = [&app] { return app.window_labels(); },
  };
}

std::shared_ptr<window_slots::CapturePort> gtk_capture_port(WindowLookup windows,
                                                            const rules::ClosingWindows& closing) {
  return std::make_shared<GtkCapturePort>(std::move(windows), closing);
}

}  // namespace zr::app
