// The monitor list from the X server's monitor objects, read on the
// toolkit's own connection so the list agrees with the windows it draws.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>

#include "common/utf8.h"
#include "platform/monitors.h"

namespace zr::platform {

namespace {

// The fields are 64-bit so that adding 32-bit positions and sizes, or multiplying them by the
// scale, cannot overflow. The default box, all zeros, stands for an empty area.
struct Box {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// Boxes {0, 0, 1920, 1080} and {1900, 40, 100, 100} give left 1900, top 40, right 1920 and bottom
// 140, so the result is {1900, 40, 20, 100}. Boxes that merely touch give the empty box.
Box intersect(const Box& a, const Box& b) {
  const std::int64_t left = std::max(a.x, b.x);
  const std::int64_t top = std::max(a.y, b.y);
  const std::int64_t right = std::min(a.x + a.width, b.x + b.width);
  const std::int64_t bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

// The toolkit's work area of the monitor with exactly this rectangle, in
// device pixels; none when the toolkit does not list such a monitor (it
// leaves out monitors without an output).
std::optional<Box> toolkit_work_area(GdkDisplay* display, const Box& rect, int scale) {
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle geo{};
    gdk_monitor_get_geometry(m, &geo);
    // GDK reports logical pixels while the server reports device pixels, so a 1280x720 monitor at
    // scale 2 is compared as 2560x1440.
    const Box device{std::int64_t{geo.x} * scale, std::int64_t{geo.y} * scale, std::int64_t{geo.width} * scale,
                     std::int64_t{geo.height} * scale};
    // The rectangle is the only link between the two lists. When monitors mirror each other, the
    // first one with that rectangle supplies the work area.
    if (device.x != rect.x || device.y != rect.y || device.width != rect.width || device.height != rect.height)
      continue;
    GdkRectangle work{};
    gdk_monitor_get_workarea(m, &work);
    return Box{std::int64_t{work.x} * scale, std::int64_t{work.y} * scale, std::int64_t{work.width} * scale,
               std::int64_t{work.height} * scale};
  }
  return std::nullopt;
}

std::optional<std::string> atom_name(Display* x, Atom atom) {
  if (atom == None) return std::nullopt;
  char* raw = XGetAtomName(x, atom);
  if (!raw) return std::nullopt;
  // The name is copied before XFree releases the server's string, so no return may be placed
  // between the two.
  std::string name = repair_utf8(raw);
  XFree(raw);
  if (name.empty()) return std::nullopt;
  return name;
}

std::int32_t clamp_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}
std::uint32_t clamp_u32(std::int64_t v) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, UINT32_MAX));
}

}  // namespace

std::vector<MonitorRecord> read_monitors() {
  GdkDisplay* display = gdk_display_get_default();
  // The X11 check must come before the X display is taken from the GDK display, because that
  // accessor is valid only on the X11 backend.
  if (!display || !GDK_IS_X11_DISPLAY(display)) return {};
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XRRQueryExtension(x, &event_base, &error_base) || !XRRQueryVersion(x, &major, &minor)) return {};
  // Monitor objects arrived in RandR 1.5, so a server offering 1.4 gives an empty list rather than
  // a request it does not know.
  if (major < 1 || (major == 1 && minor < 5)) return {};
  // Device pixels are the toolkit's logical pixels times this one scale.
  const int scale = std::max(1, gdk_window_get_scale_factor(gdk_get_default_root_window()));

  int count = 0;
  // True asks for active monitors only. The array is one allocation, released after the loop, so
  // the loop must not return early.
  XRRMonitorInfo* monitors = XRRGetMonitors(x, DefaultRootWindow(x), True, &count);
  if (!monitors) return {};
  std::vector<MonitorRecord> out;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    if (m.width <= 0 || m.height <= 0) continue;
    const Box rect{m.x, m.y, m.width, m.height};
    MonitorRecord r;
    r.name = atom_name(x, m.name);
    r.x = clamp_i32(rect.x);
    r.y = clamp_i32(rect.y);
    r.width = clamp_u32(rect.width);
    r.height = clamp_u32(rect.height);
    r.scale = scale;
    r.primary = m.primary != 0;
    // With no toolkit match the monitor is intersected with itself and comes out whole. Otherwise
    // any part of the work area outside the monitor is cut off.
    const Box work = intersect(rect, toolkit_work_area(display, rect, scale).value_or(rect));
    r.work_x = clamp_i32(work.x);
    r.work_y = clamp_i32(work.y);
    r.work_width = clamp_u32(work.width);
    r.work_height = clamp_u32(work.height);
    out.push_back(std::move(r));
  }
  XRRFreeMonitors(monitors);
  return out;
}

}  // namespace zr::platform
