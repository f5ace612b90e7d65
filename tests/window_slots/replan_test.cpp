/*
 * Checks how stored places follow a change of monitors. set_screens compares the probed layout key
 * with the adopted one and re-plans once a change has held for 2,000 ms. Re-planning works out
 * monitor renames from the previous list and from stored arrangements, then rewrites the places
 * and the list of seen sets. Each scenario keeps its state in its own SlotData and passes the time
 * in by hand, so a timeline is a row of probes with rising numbers; some tests call
 * replan_for_screens directly and skip the wait.
 */
#include "window_slots/replan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "slot_fixtures.h"
#include "window_slots/screen_choice.h"
#include "window_slots/slot_order.h"

namespace zr::window_slots {
namespace {

using fixtures::live;
using fixtures::saved;

SlotPlace place(std::string layout, std::optional<ScreenDesc> screen = std::nullopt,
                std::optional<std::vector<ScreenDesc>> arrangement = std::nullopt, double at = 1) {
  SlotPlace p;
  // Reads screen before it is moved from below; after that move only p.screen may be used.
  p.x = screen ? screen->x + 10 : 10;
  p.y = 10;
  p.width = 800;
  p.height = 600;
  p.screen = std::move(screen);
  if (p.screen) {
    p.dx = 10;
    p.dy = 10;
  }
  p.layout = std::move(layout);
  p.arrangement = std::move(arrangement);
  // Larger values are newer, and the tests fill each slot's list newest first.
  p.at = at;
  return p;
}

// Derives the key from the same list it passes on, so key and monitors cannot disagree within one
// probe.
ScreensOutcome probe(SlotData& d, const std::vector<ScreenInfo>& screens, std::uint64_t now) {
  return set_screens(d, current_layout_key(screens), screens, now);
}

TEST(Replan, AMonitorRenamedFromAToC) {
  // C appears with A's position and size while B stays put, so A can only have become C. B's
  // different size keeps the two signatures apart.
  const std::vector<ScreenInfo> before{live("A", 0, 0), live("B", 1920, 0, 2560, 1440)};
  const std::vector<ScreenInfo> after{live("C", 0, 0), live("B", 1920, 0, 2560, 1440)};
  SlotData d;
  const auto arr = snapshot_arrangement(before);
  d.slots[1] = {place("A:1920x1080@1|B:2560x1440@1", saved("A", 0, 0), arr, 2),
                place("X:800x600@1", saved("X", 0, 0), std::nullopt, 1)};  // its monitor is gone: kept
  SlotPlace narrow = place("A:1920x1080@1|B:2560x1440@1", saved("A", 0, 0), arr);
  // One pixel short of the 100 px a place needs, which makes this place invalid.
  narrow.width = 99;
  d.slots[2] = {narrow};

  EXPECT_EQ(probe(d, before, 0), ScreensOutcome::Unchanged);  // the first probe adopts the key
  ASSERT_EQ(d.seen.size(), 1u);
  const auto gen = d.generation;
  // Set to an empty value, so the check after the re-plan can tell a reset from something that was
  // never there.
  d.co_present_names = PartnerPairs{};

  EXPECT_EQ(probe(d, after, 1000), ScreensOutcome::Pending);
  EXPECT_EQ(probe(d, after, 2999), ScreensOutcome::Pending);  // 1,999 ms
  // While the change is pending, the old list stays current and the generation stands still, so a
  // set that goes away again in time has altered no place.
  EXPECT_TRUE(screen_infos_equal(*d.current_screens, before));
  EXPECT_EQ(d.generation, gen);
  EXPECT_EQ(probe(d, after, 3000), ScreensOutcome::Replanned);
  EXPECT_TRUE(screen_infos_equal(*d.current_screens, after));
  // One step for the whole re-plan, though it rewrote both a place and the seen list.
  EXPECT_EQ(d.generation, gen + 1);
  EXPECT_FALSE(d.co_present_names);

  const SlotPlace& p = d.slots[1][0];
  // The renamed key is sorted again: A stood before B, C now follows it.
  EXPECT_EQ(p.layout, "B:2560x1440@1|C:1920x1080@1");
  EXPECT_EQ(p.screen->name, "C");
  EXPECT_EQ((*p.arrangement)[0].name, "C");
  EXPECT_EQ((*p.arrangement)[1].name, "B");
  EXPECT_EQ(d.slots[1][1].layout, "X:800x600@1");
  EXPECT_EQ(d.slots[2][0].layout, "A:1920x1080@1|B:2560x1440@1");  // only invalid places: untouched
  // The previous set, renamed, has the current set's key: not seen twice.
  ASSERT_EQ(d.seen.size(), 1u);
  EXPECT_EQ(layout_key(d.seen[0]), "B:2560x1440@1|C:1920x1080@1");
}

TEST(Replan, AmbiguousEvidenceGivesNoRename) {
  struct Case {
    const char* name;
    std::optional<std::vector<ScreenInfo>> previous;
    std::vector<ScreenInfo> current;
    std::vector<SlotPlace> evidence;  // stored in slot 1
    std::string probe_layout;         // of a place in slot 2 that only a global rename changes
    std::string expect_layout;
  };
  // The two lists place A differently relative to B. With B live at (1920, 0), the first puts A at
  // (0, 0), where C stands, and the second puts it 1920 left and 1080 down, at (0, 1080), where D
  // stands. The first alone gives a rename; together they contradict each other.
  const std::vector<ScreenDesc> a_left_of_b{saved("A", 0, 0), saved("B", 1920, 0, 2560, 1440)};
  const std::vector<ScreenDesc> a_below_b{saved("A", 0, 0), saved("B", 1920, -1080, 2560, 1440)};
  const std::string ab = "A:1920x1080@1|B:2560x1440@1";
  const std::vector<ScreenInfo> c_d_b{live("C", 0, 0), live("D", 0, 1080), live("B", 1920, 0, 2560, 1440)};
  // In the swap, the monitor at (0, 0) turns from A into B, and the old B takes the name A because
  // exactly one live A, 2560x1440, is unmatched. A second unmatched A drops that step and leaves
  // two Bs in the layout. The twin entries share name and size and stand 1920 px apart, just like
  // C and D, so A would have to become both.
  const Case cases[] = {
      {"a name twice in the previous key",
       std::vector<ScreenInfo>{live("A", 0, 0), live("A", 1920, 0, 2560, 1440)},
       {live("X", 0, 0), live("A", 1920, 0, 2560, 1440)},
       {},
       "A:1920x1080@1|A:2560x1440@1",
       "A:1920x1080@1|A:2560x1440@1"},
      {"control: a swap completes with one unmatched monitor of the old name",
       std::vector<ScreenInfo>{live("A", 0, 0)},
       {live("B", 0, 0), live("A", 1920, 0, 2560, 1440)},
       {},
       ab,
       "A:2560x1440@1|B:1920x1080@1"},
      {"two unmatched monitors of the old name: no completing rename",
       std::vector<ScreenInfo>{live("A", 0, 0)},
       {live("B", 0, 0), live("A", 1920, 0, 2560, 1440), live("A", 4480, 0, 800, 600)},
       {},
       ab,
       "B:1920x1080@1|B:2560x1440@1"},
      {"control: one arrangement shows A as C",
       std::nullopt,
       c_d_b,
       {place(ab, std::nullopt, a_left_of_b)},
       "A:1920x1080@1",
       "C:1920x1080@1"},
      {"two arrangements show A as C and as D",
       std::nullopt,
       c_d_b,
       {place(ab, std::nullopt, a_left_of_b), place(ab, std::nullopt, a_below_b)},
       "A:1920x1080@1",
       "A:1920x1080@1"},
      {"twin entries in one arrangement",
       std::nullopt,
       {live("C", 0, 0), live("D", 1920, 0)},
       {place("A:1920x1080@1|A:1920x1080@1", std::nullopt,
              std::vector<ScreenDesc>{saved("A", 1000, 0), saved("A", 2920, 0)})},
       "A:1920x1080@1",
       "A:1920x1080@1"},
  };
  for (const Case& c : cases) {
    SlotData d;
    if (!c.evidence.empty()) d.slots[1] = c.evidence;
    // This place has neither monitor nor arrangement, so it gives no evidence of its own and shows
    // only what the other evidence brought about.
    d.slots[2] = {place(c.probe_layout)};
    replan_for_screens(d, c.previous, c.current);
    EXPECT_EQ(d.slots[2][0].layout, c.expect_layout) << c.name;
  }
}

TEST(Replan, FirstProbeAndTheSeenList) {
  {
    SlotData d;
    d.slots[1] = {place("A:1920x1080@1")};
    EXPECT_EQ(probe(d, {live("A", 0, 0)}, 0), ScreensOutcome::Unchanged);
    // A single monitor forms no arrangement, so nothing enters the seen list and the counter stays
    // at 0. With two monitors, below, the list gains an entry and the counter moves to 1.
    EXPECT_EQ(d.generation, 0u);
    EXPECT_TRUE(d.seen.empty());
    EXPECT_TRUE(d.current_screens);
  }
  {
    SlotData d;
    const std::vector<ScreenInfo> two{live("A", 0, 0), live("B", 1920, 0)};
    EXPECT_EQ(probe(d, two, 0), ScreensOutcome::Unchanged);
    EXPECT_EQ(d.generation, 1u);
    ASSERT_EQ(d.seen.size(), 1u);
    EXPECT_TRUE(screen_lists_equal(d.seen[0], *snapshot_arrangement(two)));
  }
  {
    // Eight older sets and the current one: the current first, 8 kept.
    SlotData d;
    // Sizes of their own, so no set is taken for the current one renamed.
    for (int i = 0; i < 8; ++i)
      d.seen.push_back({saved("M" + std::to_string(i), 0, 0, 1000 + i, 700),
                        saved("N" + std::to_string(i), 1000 + i, 0, 1000 + i, 700)});
    // The list runs from newest to oldest, so the set built last, M7 and N7, is the oldest.
    // Putting the current set in front moves index 6 to 7 and pushes this one out.
    const auto oldest = d.seen.back();
    const auto second_oldest = layout_key(d.seen[6]);
    replan_for_screens(d, std::nullopt, std::vector<ScreenInfo>{live("X", 0, 0), live("Y", 1920, 0)});
    ASSERT_EQ(d.seen.size(), 8u);
    EXPECT_EQ(layout_key(d.seen[0]), "X:1920x1080@1|Y:1920x1080@1");
    EXPECT_EQ(layout_key(d.seen[7]), second_oldest);
    EXPECT_FALSE(screen_lists_equal(d.seen[7], oldest));
  }
}

TEST(Replan, SetScreensTimelines) {
  const std::vector<ScreenInfo> k1{live("A", 0, 0), live("B", 1920, 0)};
  const std::vector<ScreenInfo> k2{live("A", 0, 0)};
  std::vector<ScreenInfo> moved = k1;
  // The layout key holds names, sizes and scales but no positions, so this list has the same key
  // as k1.
  moved[1].y = 200;
  SlotData d;
  d.slots[1] = {place("A:1920x1080@1|B:1920x1080@1", saved("A", 0, 0), snapshot_arrangement(k1))};
  ASSERT_EQ(probe(d, k1, 0), ScreensOutcome::Unchanged);
  const auto gen = d.generation;
  const auto stored = d.slots;

  // Positions alone: no re-plan, the list replaced.
  EXPECT_EQ(probe(d, moved, 100), ScreensOutcome::Unchanged);
  EXPECT_TRUE(screen_infos_equal(*d.current_screens, moved));
  EXPECT_EQ(probe(d, k1, 150), ScreensOutcome::Unchanged);

  // K1, K2, K1: the stable key is re-planned 2,000 ms after it came back;
  // nothing changes, yet the outcome is re-planned.
  EXPECT_EQ(probe(d, k2, 200), ScreensOutcome::Pending);
  // Coming back to the adopted key does not cancel the wait but restarts it: counting from 300
  // instead of 200, the re-plan falls due at 2300.
  EXPECT_EQ(probe(d, k1, 300), ScreensOutcome::Pending);
  EXPECT_EQ(probe(d, k1, 2299), ScreensOutcome::Pending);
  EXPECT_EQ(probe(d, k1, 2300), ScreensOutcome::Replanned);
  // The stored place already fits k1, so the re-plan finds nothing to rewrite and the counter
  // stays put.
  EXPECT_EQ(d.generation, gen);
  EXPECT_EQ(d.slots.at(1).size(), stored.at(1).size());

  // Empty probes change nothing.
  EXPECT_EQ(set_screens(d, "", {}, 9999), ScreensOutcome::Unchanged);
  EXPECT_TRUE(screen_infos_equal(*d.current_screens, k1));
  EXPECT_EQ(outcome_text(ScreensOutcome::Replanned), "re-planned");
}

TEST(Replan, RewrittenPlacesKeepTheNewestOfEachLayout) {
  const std::vector<ScreenInfo> before{live("A", 0, 0), live("B", 1920, 0, 2560, 1440)};
  const std::vector<ScreenInfo> after{live("C", 0, 0), live("B", 1920, 0, 2560, 1440)};
  SlotData d;
  // Once A becomes C, the older place has the same key as the newer one. Only one place per layout
  // may remain, and the one with 9 outranks the one with 5.
  d.slots[4] = {place("B:2560x1440@1|C:1920x1080@1", saved("C", 0, 0), std::nullopt, 9),
                place("A:1920x1080@1|B:2560x1440@1", saved("A", 0, 0), std::nullopt, 5)};
  // No probe has run here, so the adopted list is set by hand to match the previous one passed
  // below.
  d.current_screens = before;
  replan_for_screens(d, before, after);
  ASSERT_EQ(d.slots[4].size(), 1u);
  EXPECT_EQ(d.slots[4][0].at, 9);
}

}  // namespace
}  // namespace zr::window_slots
