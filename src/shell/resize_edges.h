#pragma once
// Where a press near a frameless window's border starts a resize. The pages
// draw their own title bar and turn the system frame off, so nothing else
// would let the user pull the window's edges.

#include <optional>

namespace zr::shell {

enum class ResizeEdge { North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest };

// The border is as thick as the title bar's resize strip; corners take a
// longer run of each edge so they are easy to hit.
inline constexpr double kResizeBorder = 4;
inline constexpr double kResizeCorner = 12;

// `x`, `y`: the press inside a window of `width` × `height` (one unit each).
inline std::optional<ResizeEdge> resize_edge_at(double x, double y, double width, double height) {
  if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
  const bool top = y < kResizeBorder, bottom = y >= height - kResizeBorder;
  const bool left = x < kResizeBorder, right = x >= width - kResizeBorder;
  const bool near_top = y < kResizeCorner, near_bottom = y >= height - kResizeCorner;
  const bool near_left = x < kResizeCorner, near_right = x >= width - kResizeCorner;
  if ((top && near_left) || (left && near_top)) return ResizeEdge::NorthWest;
  if ((top && near_right) || (right && near_top)) return ResizeEdge::NorthEast;
  if ((bottom && near_left) || (left && near_bottom)) return ResizeEdge::SouthWest;
  if ((bottom && near_right) || (right && near_bottom)) return ResizeEdge::SouthEast;
  if (top) return ResizeEdge::North;
  if (bottom) return ResizeEdge::South;
  if (left) return ResizeEdge::West;
  if (right) return ResizeEdge::East;
  return std::nullopt;
}

}  // namespace zr::shell
