/*
 * Changes the X server's monitors over a connection of its own: deletions first, then the new set,
 * then a sync before the earlier error handler is put back.
 */
#include "server_monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace zr::testing_x {

bool change_monitors(const std::vector<MonitorSpec>& set, const std::vector<std::string>& remove) {
  Display* x = XOpenDisplay(nullptr);
  if (!x) return false;
  // Deleting a monitor that is not there is refused; that is no failure here.
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const Window root = DefaultRootWindow(x);
  for (const std::string& name : remove) XRRDeleteMonitor(x, root, XInternAtom(x, name.c_str(), False));
  XRRScreenResources* res = XRRGetScreenResources(x, root);
  for (const MonitorSpec& m : set) {
    // Room for an output is asked for only when the server has one, so noutput == 1 below also
    // means res is not null.
    XRRMonitorInfo* info = XRRAllocateMonitor(x, m.with_output && res && res->noutput > 0 ? 1 : 0);
    info->name = XInternAtom(x, m.name.c_str(), False);
    info->x = m.x;
    info->y = 0;
    info->width = 1920;
    info->height = 1080;
    info->mwidth = 508;
    info->mheight = 286;
    if (info->noutput == 1) info->outputs[0] = res->outputs[0];
    XRRSetMonitor(x, root, info);
    XRRFreeMonitors(info);
  }
  if (res) XRRFreeScreenResources(res);
  // Errors still on their way arrive here, while the ignoring handler is in place.
  XSync(x, False);
  XSetErrorHandler(previous);
  XCloseDisplay(x);
  return true;
}

}  // namespace zr::testing_x
