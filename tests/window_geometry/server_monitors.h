#pragma once
// Monitors set on the test's X server through a connection of its own, apart
// from the tests so that the X headers' macros stay out of them.

#include <string>
#include <vector>

namespace zr::testing_x {

struct MonitorSpec {
  std::string name;
  int x;             // 1920 by 1080 at (x, 0)
  bool with_output;  // the server's one output, or none
};

// Deletes the monitors named in `remove` (absent ones are no failure), then
// sets `set`. The server keeps them after the connection closes (-noreset).
// False without a display.
bool change_monitors(const std::vector<MonitorSpec>& set, const std::vector<std::string>& remove = {});

}  // namespace zr::testing_x
