/*
 * Checks which window edge or corner resize_edge_at gives for a press, and when it gives none.
 */
#include "shell/resize_edges.h"

#include <gtest/gtest.h>

#include <optional>

namespace zr::shell {
namespace {

struct Case {
  double x, y;
  std::optional<ResizeEdge> edge;
};

// The border is half-open: y 3.9 is still North and 4 is inside, while at the bottom 196 (200 - 4)
// is South and 195.9 is inside. Presses at -1 or at the full width or height are outside the
// window.
TEST(ResizeEdges, PressesOnTheBorderPickTheEdgeOrCornerAndTheInsideNone) {
  // A 300 × 200 window: a 4-unit border, corners 12 units along each edge.
  const Case cases[] = {
      {150, 0, ResizeEdge::North},     {150, 3.9, ResizeEdge::North},     {150, 4, std::nullopt},
      {150, 199, ResizeEdge::South},   {150, 196, ResizeEdge::South},     {150, 195.9, std::nullopt},
      {0, 100, ResizeEdge::West},      {299, 100, ResizeEdge::East},      {150, 100, std::nullopt},
      {0, 0, ResizeEdge::NorthWest},   {11, 1, ResizeEdge::NorthWest},    {1, 11, ResizeEdge::NorthWest},
      {12, 1, ResizeEdge::North},      {289, 2, ResizeEdge::NorthEast},   {298, 11, ResizeEdge::NorthEast},
      {2, 190, ResizeEdge::SouthWest}, {299, 199, ResizeEdge::SouthEast}, {-1, 0, std::nullopt},
      {300, 100, std::nullopt},        {150, 200, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(resize_edge_at(c.x, c.y, 300, 200), c.edge) << "press at " << c.x << "," << c.y;
}

// At x 10 the left corner (below 12) and the right one (from 20 - 12 = 8) overlap, and west is
// expected to win.
TEST(ResizeEdges, AWindowSmallerThanTwoCornersStillResizes) {
  // 20 × 20: every border press is a corner, the middle is not.
  EXPECT_EQ(resize_edge_at(10, 0, 20, 20), ResizeEdge::NorthWest);
  EXPECT_EQ(resize_edge_at(10, 10, 20, 20), std::nullopt);
}

}  // namespace
}  // namespace zr::shell
