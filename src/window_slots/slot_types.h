#pragma once
// Plain records of the window-slot store: live monitors, remembered monitors
// and remembered window places. Geometry is in physical pixels of the virtual
// desktop; every number is a double because the slots file stores them so.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/monitors.h"

namespace zr::window_slots {

// One attached monitor as last probed. In a screen list width and height are
// always above 0 and the list keeps the platform's enumeration order.
struct ScreenInfo {
  std::optional<std::string> name;  // absent when the platform gives none or an empty one
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double scale = 1;
  // The monitor less task bars and docked bars; the monitor rectangle itself
  // when the platform reports an empty work area.
  double work_x = 0;
  double work_y = 0;
  double work_width = 0;
  double work_height = 0;
};

// A remembered monitor.
struct ScreenDesc {
  std::optional<std::string> name;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double scale = 1;
};

// One remembered place of a window.
struct SlotPlace {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double scale = 1;
  bool maximized = false;
  std::optional<ScreenDesc> screen;  // the monitor the place was taken on
  // Offset of the window's top-left corner from that monitor's top-left
  // corner; meaningful only together with `screen`.
  std::optional<double> dx;
  std::optional<double> dy;
  std::string layout;                                  // layout key of the monitors at that time; may be empty
  std::optional<std::vector<ScreenDesc>> arrangement;  // the monitor set at that time
  double at = 0;                                       // wall-clock ms since the Unix epoch; 0 when unknown
};

// A monitor record as the platform layer reports it.
using platform::MonitorRecord;

// The monitor layout in force and a newly observed one that is settling.
struct LayoutWatch {
  std::optional<std::string> stable_key;
  std::optional<std::string> candidate_key;
  std::uint64_t candidate_since_ms = 0;  // slot clock; meaningful only with a candidate
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

}  // namespace zr::window_slots
