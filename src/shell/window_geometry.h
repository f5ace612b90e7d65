#pragma once
// What the window system says about one window's place, in physical pixels
// (the toolkit's logical pixels times its integer scale).

#include <cstdint>

namespace zr::shell {

struct WindowGeometry {
  bool minimized = false;
  bool visible = false;
  bool maximized = false;  // false too when the query failed
  std::int32_t x = 0;      // outer top-left corner
  std::int32_t y = 0;
  std::uint32_t width = 0;  // inner size
  std::uint32_t height = 0;
  double scale = 1;
};

}  // namespace zr::shell
