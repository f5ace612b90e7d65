/*
 * Checks how a saved window place is turned into a rectangle on the monitors present now, or
 * refused. A place without a monitor is judged by whether enough of its title strip falls on a
 * work area; a place with one is anchored to a live counterpart found by name, by arrangement, or
 * by matching size and position. The later tests choose among several saved places and rewrite
 * monitor names inside one. Inputs are plain values built by two helpers, and the tests share no
 * state.
 */
#include "window_slots/place_resolve.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "slot_fixtures.h"

namespace zr::window_slots {
namespace {

using fixtures::live;
using fixtures::saved;

// Sets no monitor, which is what sends resolve_place down the title-strip path.
SlotPlace rect_place(double x, double y, double w = 800, double h = 600) {
  SlotPlace p;
  p.x = x;
  p.y = y;
  p.width = w;
  p.height = h;
  return p;
}

// Stores the position twice: in desktop coordinates and as an offset from the monitor's corner.
// The offset is what survives a moved monitor: dx 100 lands at -1820 once the monitor stands at
// -1920.
SlotPlace on_screen(const ScreenDesc& d, double dx, double dy, std::string layout) {
  SlotPlace p = rect_place(d.x + dx, d.y + dy);
  p.screen = d;
  p.dx = dx;
  p.dy = dy;
  p.scale = d.scale;
  p.layout = std::move(layout);
  return p;
}

TEST(PlaceResolve, WithoutARememberedMonitorTheTitleStripMustShow) {
  // A 40 px panel along the top of the left monitor.
  ScreenInfo left = live("A", 0, 0);
  // The work area runs from y 40 to 1080. The strip is tested 15 px below the window's top: top 10
  // gives 25, behind the panel, and top 25 gives exactly 40, which already counts.
  left.work_y = 40;
  left.work_height = 1040;
  const std::vector<ScreenInfo> two{left, live("B", 1920, 0)};
  struct Case {
    const char* name;
    SlotPlace place;
    bool resolves;
  };
  // 100 px of the strip must lie on a work area: x -50 with width 100 leaves 50 and fails, x 0
  // leaves 100 and passes, and width 99 can never reach it.
  const Case cases[] = {
      {"title strip under the panel", rect_place(100, 10), false},
      {"title strip just below the panel", rect_place(100, 25), true},
      {"strip on two work areas", rect_place(1870, 10, 800), true},  // 50 px of it on A's panel, 750 on B
      {"off every monitor: the nearest is not enough", rect_place(5000, 0), false},
      {"100 px wide, half of its strip off the desktop", rect_place(-50, 500, 100, 600), false},
      {"100 px wide, all of its strip on a work area", rect_place(0, 500, 100, 600), true},
      {"99 px wide", rect_place(0, 500, 99, 600), false},
      {"NaN x", rect_place(std::nan(""), 500), false},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_place(c.place, two, std::nullopt).has_value(), c.resolves) << c.name;

  // The strip is 15 logical pixels: 30 physical on a monitor at scale 2.
  ScreenInfo hidpi = left;
  hidpi.scale = 2;
  const std::vector<ScreenInfo> scaled{hidpi};
  SlotPlace p = rect_place(100, 20);
  // The live monitor's scale sets the strip depth, not the one saved here: this same place passes
  // on the scale 2 list and fails on the scale 1 list.
  p.scale = 2;
  EXPECT_TRUE(resolve_place(p, scaled, std::nullopt));  // strip at 50
  EXPECT_FALSE(resolve_place(p, two, std::nullopt));    // strip at 35, under the panel
  // The table only checks that a place resolves; this pins the choice. B wins because A's 50 px
  // lie behind its panel.
  EXPECT_EQ(resolve_place(rect_place(1870, 10, 800), two, std::nullopt)->screen, 1u);
}

TEST(PlaceResolve, ARememberedMonitor) {
  const ScreenDesc a = saved("A", 0, 0);
  const std::string ab = "A:1920x1080@1|B:1920x1080@1";
  struct Case {
    const char* name;
    SlotPlace place;
    std::vector<ScreenInfo> screens;
    std::optional<PlaceResolution> expect;
  };
  // The arrangement records that B stood to the left of A. When both move by -1920, A is found at
  // 0 and the window at 0 + 100, on index 1 of the live list.
  SlotPlace arranged = on_screen(saved("A", 1920, 0), 100, 50, ab);
  arranged.arrangement = std::vector<ScreenDesc>{saved("B", 0, 0), saved("A", 1920, 0)};
  // With B and C both shifted by -1920, A would be expected at (0, 0). The one monitor left over,
  // Y, stands at (0, 1080), so the place is refused.
  SlotPlace arranged3 = on_screen(saved("A", 1920, 0), 100, 50, "A:1920x1080@1|B:1920x1080@1|C:1920x1080@1");
  arranged3.arrangement = std::vector<ScreenDesc>{saved("B", 0, 0), saved("A", 1920, 0), saved("C", 3840, 0)};
  // Going from scale 1 to 1.5 turns 800x600 into 1200x900. A name that occurs twice in the saved
  // layout no longer identifies a monitor by itself, so the live A is then accepted only at the
  // remembered position.
  const Case cases[] = {
      {"same monitor at scale 1.5: the size scales, the offset stays",
       on_screen(a, 100, 50, "A:1920x1080@1"),
       {live("A", 0, 0, 1920, 1080, 1.5)},
       PlaceResolution{100, 50, 1200, 900, 0}},
      {"the monitor moved",
       on_screen(a, 100, 50, "A:1920x1080@1"),
       {live("A", -1920, 0)},
       PlaceResolution{-1820, 50, 800, 600, 0}},
      {"the arrangement vote follows a moved desktop",
       arranged,
       {live("B", -1920, 0), live("A", 0, 0)},
       PlaceResolution{100, 50, 800, 600, 1}},
      {"the vote matches but the remembered monitor has no counterpart",
       arranged3,
       {live("B", -1920, 0), live("C", 1920, 0), live("Y", 0, 1080)},
       std::nullopt},
      {"a gone monitor stands in for by one of its size at its place, never seen with it",
       on_screen(a, 100, 50, "A:1920x1080@1"),
       {live("N", 0, 0)},
       PlaceResolution{100, 50, 800, 600, 0}},
      {"... not when another scale",
       on_screen(a, 100, 50, "A:1920x1080@1"),
       {live("N", 0, 0, 1920, 1080, 2)},
       std::nullopt},
      {"two items named A, one live A away from the remembered place",
       on_screen(a, 100, 50, "A:1920x1080@1|A:2560x1440@1"),
       {live("A", 1920, 0)},
       std::nullopt},
      {"... and at it",
       on_screen(a, 100, 50, "A:1920x1080@1|A:2560x1440@1"),
       {live("A", 0, 0)},
       PlaceResolution{100, 50, 800, 600, 0}},
      {"no monitors", on_screen(a, 100, 50, "A:1920x1080@1"), {}, std::nullopt},
  };
  const auto same = [](const std::optional<PlaceResolution>& x, const std::optional<PlaceResolution>& y) {
    // Comparing presence first makes the dereferences of y below valid whenever x holds a value.
    if (x.has_value() != y.has_value()) return false;
    return !x ||
           (x->x == y->x && x->y == y->y && x->width == y->width && x->height == y->height && x->screen == y->screen);
  };
  for (const Case& c : cases) {
    const auto got = resolve_place(c.place, c.screens, std::nullopt);
    EXPECT_TRUE(same(got, c.expect)) << c.name << (got ? " got x=" + std::to_string(got->x) : " got none");
  }
  // With the two names known together, the stand-in is refused.
  EXPECT_FALSE(resolve_place(on_screen(a, 100, 50, "A:1920x1080@1"), std::vector<ScreenInfo>{live("N", 0, 0)},
                             PartnerPairs{{"A", "N"}, {"N", "A"}}));
}

// A layout equal to the live one ranks first, a place without a layout next, and a partly matching
// layout last. Resolving comes before rank: the hidden place has its strip at -485, so the partial
// match wins. When nothing resolves the answer is still index 0, so 0 alone does not prove a
// usable place.
TEST(PlaceResolve, RankPlacesTakesTheBestFitThatResolves) {
  const std::vector<ScreenInfo> screens{live("A", 0, 0), live("B", 1920, 0)};
  const SlotPlace full = on_screen(saved("A", 0, 0), 10, 10, "A:1920x1080@1|B:1920x1080@1");
  const SlotPlace no_layout = rect_place(200, 200);
  SlotPlace partial = on_screen(saved("A", 0, 0), 30, 30, "A:1920x1080@1|C:800x600@1");
  const SlotPlace hidden_no_layout = rect_place(200, -500);
  EXPECT_EQ(rank_places(std::vector<SlotPlace>{partial, no_layout, full}, screens, std::nullopt), 2u);
  EXPECT_EQ(rank_places(std::vector<SlotPlace>{partial, no_layout}, screens, std::nullopt), 1u);
  EXPECT_EQ(rank_places(std::vector<SlotPlace>{hidden_no_layout, partial}, screens, std::nullopt), 1u);
  EXPECT_EQ(rank_places(std::vector<SlotPlace>{hidden_no_layout, rect_place(9000, 9000)}, screens, std::nullopt), 0u);
}

TEST(PlaceResolve, RenamesApplyEverywhereAndTheLastWins) {
  SlotPlace p = on_screen(saved("A", 0, 0), 10, 10, "A:1920x1080@1|B:2560x1440@1");
  p.arrangement = std::vector<ScreenDesc>{saved("A", 0, 0), saved("B", 1920, 0, 2560, 1440)};
  // A rename needs both name and signature to match. A goes to C by the last matching entry, and
  // the rewritten layout is sorted again, which puts B before C.
  const std::vector<ScreenRename> renames{
      {"A", "1920x1080@1", "B"}, {"A", "1920x1080@1", "C"}, {"B", "1920x1080@1", "X"}};
  const SlotPlace r = rename_screens_in_place(p, renames);
  EXPECT_EQ(r.layout, "B:2560x1440@1|C:1920x1080@1");
  EXPECT_EQ(r.screen->name, "C");
  EXPECT_EQ((*r.arrangement)[0].name, "C");
  EXPECT_EQ((*r.arrangement)[1].name, "B");  // another signature: untouched
  EXPECT_EQ(r.x, p.x);
  // Nothing matching: the layout stays byte for byte.
  SlotPlace odd = p;
  // Z stands before A here, so a key that was taken apart and rebuilt in sorted order would no
  // longer compare equal.
  odd.layout = "Z:1x1@1|A:1920x1080@2";
  EXPECT_EQ(rename_screens_in_place(odd, renames).layout, odd.layout);
}

}  // namespace
}  // namespace zr::window_slots
