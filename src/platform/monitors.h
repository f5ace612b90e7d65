#pragma once
// The monitors attached to the desktop, as the window system lists them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zr::platform {

// One monitor in device pixels of the virtual desktop. A name is valid
// UTF-8 (a malformed byte from the server becomes U+FFFD).
struct MonitorRecord {
  std::optional<std::string> name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t work_x = 0;
  std::int32_t work_y = 0;
  std::uint32_t work_width = 0;
  std::uint32_t work_height = 0;
  double scale = 1;
  bool primary = false;  // the server's primary monitor
};

// Main thread, after the toolkit is initialised: the active monitors of the
// default display in the server's order; none when they cannot be read (no
// display, not an X11 display, no monitor extension). Each monitor's name is
// the server's (the connector's name on real hardware), the scale the one
// integer scale the toolkit applies to the whole display, and the work area
// the toolkit's work area clipped to the monitor (the monitor itself when
// the toolkit knows none).
std::vector<MonitorRecord> read_monitors();

}  // namespace zr::platform
