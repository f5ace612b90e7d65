/*
 * Reads a window's position, size and state from the toolkit and scales the logical pixels to
 * physical ones; the reverse conversion serves callers that hold physical values. Results in both
 * directions are clamped to their 32-bit types rather than wrapped.
 */
#include "shell/gtk_window_geometry.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zr::shell {

namespace {

std::int32_t clamp_i32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// A negative length becomes 0; a bare cast would turn -1 into 4294967295.
std::uint32_t clamp_u32(std::int64_t v) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

std::int32_t logical_from_physical(std::int64_t physical, int scale) {
  const int s = std::max(scale, 1);
  // Dividing as double keeps the fraction for the rounding: 3 at scale 2 gives 1.5, then 2, where
  // integer division would give 1.
  return clamp_i32(std::llround(static_cast<double>(physical) / s));
}

std::optional<WindowGeometry> read_window_geometry(GtkWindow* win) {
  if (!win || !GTK_IS_WINDOW(win)) return std::nullopt;
  GtkWidget* widget = GTK_WIDGET(win);
  const int scale = gtk_widget_get_scale_factor(widget);
  if (scale < 1) return std::nullopt;
  WindowGeometry g;
  g.scale = scale;
  g.visible = gtk_widget_get_visible(widget) != FALSE;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (gdk) {
    const GdkWindowState state = gdk_window_get_state(gdk);
    g.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    g.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    // The outer corner, frame included, as the server has it.
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    x = frame.x;
    y = frame.y;
  } else {
    gtk_window_get_position(win, &x, &y);
  }
  // Unlike the frame corner above, this size leaves out the window manager's decorations.
  gtk_window_get_size(win, &width, &height);
  // Widened before multiplying, so the product cannot overflow int before the clamp sees it.
  g.x = clamp_i32(std::int64_t{x} * scale);
  g.y = clamp_i32(std::int64_t{y} * scale);
  g.width = clamp_u32(std::int64_t{width} * scale);
  g.height = clamp_u32(std::int64_t{height} * scale);
  return g;
}

}  // namespace zr::shell
