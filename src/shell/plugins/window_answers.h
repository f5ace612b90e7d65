#pragma once
// The GTK-free parts of the window commands: the monitor list in the page's
// form, which monitor a window is on, and positions and sizes in the
// toolkit's logical pixels.

#include <span>
#include <string_view>
#include <utility>

#include "common/json.h"
#include "common/result.h"
#include "platform/monitors.h"
#include "shell/window_geometry.h"  // a window's place in physical pixels

namespace zr::plugins {

// {name, position, size, workArea: {position, size}, scaleFactor}; every
// rectangle in physical pixels, as the monitor list reports them.
json::Value monitor_json(const platform::MonitorRecord& monitor);
json::Value monitors_json(std::span<const platform::MonitorRecord> monitors);

// The monitor holding the window's centre, else the one nearest to it (the
// first on a tie); none without monitors.
const platform::MonitorRecord* monitor_of_window(std::span<const platform::MonitorRecord> monitors,
                                                 const shell::WindowGeometry& window);
// The server's primary monitor, else the first; none without monitors.
const platform::MonitorRecord* primary_monitor(std::span<const platform::MonitorRecord> monitors);
// The monitor holding the physical point; none when no monitor does.
const platform::MonitorRecord* monitor_at(std::span<const platform::MonitorRecord> monitors, double x, double y);

// The pair `a`, `b` of the argument `value` (or of the arguments
// themselves) in logical pixels at the window's `scale`: with the unit
// "physical" (also when no unit is given) divided by the scale and rounded,
// with "logical" only rounded. Errors name the command.
Result<std::pair<int, int>> logical_pair_arg(const json::Value& args, const char* a, const char* b, int scale,
                                             std::string_view command);

}  // namespace zr::plugins
