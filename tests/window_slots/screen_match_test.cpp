/*
 * Tests how the monitors of a remembered layout are found among those attached now. A layout key
 * such as "P:1920x1080@1|Q:1920x1080@1" is split into items, and a mapping gives for each item an
 * index into the live list, or nothing. The evidence is of two kinds: positions, by a vote on one
 * common shift of the desktop, and names with sizes. The last test uses such a mapping to carry a
 * remembered point over to where the monitors stand now.
 */
#include "window_slots/screen_match.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "slot_fixtures.h"

namespace zr::window_slots {
namespace {

using fixtures::live;
using fixtures::saved;
constexpr std::nullopt_t none = std::nullopt;

TEST(ScreenMatch, MapLayoutToScreens) {
  struct Case {
    const char* name;
    std::string layout;
    std::vector<ScreenInfo> screens;
    std::optional<std::vector<ScreenDesc>> arrangement;
    // A remembered monitor with its position. It lets a never-seen monitor stand in only where
    // size and position both agree: B at (2560, 0) replaces A saved at (2560, 0), but not A saved
    // at (2000, 0).
    std::optional<ScreenDesc> hint;
    std::optional<PartnerPairs> partners;
    // Entry i belongs to item i of the layout key and holds an index into screens, not a position
    // in the key.
    ScreenMapping expect;
    // Whether the position vote alone finds a match, so that a row shows which kind of evidence
    // gave its mapping.
    bool vote_matches;
  };
  const std::string pq = "P:1920x1080@1|Q:1920x1080@1";
  const std::vector<ScreenDesc> p_then_q{saved("P", 0, 0), saved("Q", 1920, 0)};
  // In the first row live P against saved Q and live Q against saved P both differ by 1920, yet
  // that makes no match: with the primary unchanged only (0, 0) may win. In the swap row 0 - 1920
  // and -1920 - 0 agree on -1920, so P goes to index 1 and Q to index 0. In the tie row A and B
  // fit a shift of 500, B and C one of 1000.
  const Case cases[] = {
      {"primary unchanged: only (0, 0) votes, one vote is no match; names decide",
       pq,
       {live("P", 0, 0), live("Q", 1920, 0)},
       std::vector<ScreenDesc>{saved("P", 0, 0), saved("Q", -1920, 0)},
       none,
       none,
       {0, 1},
       false},
      {"primary swap: (-1920, 0) gets 2 votes and matches whatever the names are now",
       pq,
       {live("X", 0, 0), live("Y", -1920, 0)},
       p_then_q,
       none,
       none,
       {1, 0},
       true},
      {"two offsets with 2 votes each: a tie is no evidence",
       "A:1920x1080@1|B:1920x1080@1|C:1920x1080@1",
       {live("W", 500, 0), live("X", 1500, 0), live("Y", 2000, 0), live("Z", 4000, 0)},
       std::vector<ScreenDesc>{saved("A", 0, 0), saved("B", 1000, 0), saved("C", 3000, 0)},
       none,
       none,
       {none, none, none},
       false},
      {"an arrangement of another key is ignored",
       "A:2560x1440@1|B:1920x1080@1",
       {live("A", 0, 0, 2560, 1440), live("B", 2560, 0)},
       p_then_q,
       none,
       none,
       {0, 1},
       false},
      {"a replaced monitor: the remembered size under a new name",
       "A:1920x1080@1",
       {live("A", 0, 0, 2560, 1440), live("B", 2560, 0)},
       none,
       none,
       none,
       {1},
       false},
      {"... not when the two names were ever attached together",
       "A:1920x1080@1",
       {live("A", 0, 0, 2560, 1440), live("B", 2560, 0)},
       none,
       none,
       PartnerPairs{{"A", "B"}, {"B", "A"}},
       {none},
       false},
      {"names swapped between monitors of different sizes",
       "A:1920x1080@1|B:2560x1440@1",
       {live("A", 0, 0, 2560, 1440), live("B", 2560, 0)},
       none,
       none,
       none,
       {1, 0},
       false},
      {"the remembered monitor's place taken by a never-seen monitor of its size",
       "A:1920x1080@1|C:2560x1440@1",
       {live("C", 0, 0, 2560, 1440), live("B", 2560, 0)},
       none,
       saved("A", 2560, 0),
       none,
       {1, 0},
       false},
      {"... not without the remembered monitor",
       "A:1920x1080@1|C:2560x1440@1",
       {live("C", 0, 0, 2560, 1440), live("B", 2560, 0)},
       none,
       none,
       none,
       {none, 0},
       false},
      {"... not at another position",
       "A:1920x1080@1|C:2560x1440@1",
       {live("C", 0, 0, 2560, 1440), live("B", 2560, 0)},
       none,
       saved("A", 2000, 0),
       none,
       {none, 0},
       false},
      {"two unassigned items of one signature block each other",
       "A:1920x1080@1|B:1920x1080@1",
       {live("A", 0, 0, 2560, 1440), live("X", 2560, 0)},
       none,
       none,
       none,
       {none, none},
       false},
      {"no monitor given twice; items beyond the monitors stay unmatched",
       "A:1920x1080@1|A:1920x1080@1",
       {live("A", 0, 0)},
       none,
       none,
       none,
       {0, none},
       false},
      {"no monitors", pq, {}, p_then_q, none, none, {none, none}, false},
      {"a NaN monitor matches nothing by position",
       pq,
       {live("X", std::nan(""), 0), live("Y", -1920, 0)},
       p_then_q,
       none,
       none,
       {none, none},
       false},
  };
  for (const Case& c : cases) {
    // The function takes partners, hint and arrangement in the reverse of the order in which the
    // rows list them.
    EXPECT_EQ(map_layout_to_screens(c.layout, c.screens, c.partners, c.hint, c.arrangement), c.expect) << c.name;
    EXPECT_EQ(vote_arrangement_offset(c.layout, c.screens, c.arrangement).has_value(), c.vote_matches) << c.name;
  }
}

TEST(ScreenMatch, VoteGivesEveryEntryItsMonitor) {
  // The desktop moved by (-1920, 0); the entry of a monitor now elsewhere is
  // found by its name and signature.
  const std::vector<ScreenDesc> arr{saved("P", 0, 0), saved("Q", 1920, 0), saved("R", 3840, 0, 2560, 1440)};
  const std::vector<ScreenInfo> now{live("Q", 0, 0), live("P", -1920, 0), live("R", 5000, 500, 2560, 1440)};
  const auto m = vote_arrangement_offset(layout_key(arr), now, arr);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->dx, -1920);
  EXPECT_EQ(m->dy, 0);
  // P moves from 0 to -1920, which is index 1, and Q from 1920 to 0, which is index 0. R would
  // land on 1920, where no monitor is, so its name and size lead to index 2.
  EXPECT_EQ(m->now, (ScreenMapping{1, 0, 2}));
  EXPECT_EQ(m->out, (ScreenMapping{1, 0, 2}));  // items P, Q, R in key order
}

TEST(ScreenMatch, FindInArrangementAndExpectedPosition) {
  const std::vector<ScreenDesc> arr{saved("A", 0, 0), saved("A", 1920, 0), saved("B", 3840, 0)};
  // Two entries share name and size, so the exact position decides between them; when no position
  // fits, the first of them is taken.
  EXPECT_EQ(find_in_arrangement(arr, saved("A", 1920, 0)), 1u);
  EXPECT_EQ(find_in_arrangement(arr, saved("A", 7, 7)), 0u);
  // The scale is part of the signature: the same name and position at scale 2 is another monitor.
  EXPECT_EQ(find_in_arrangement(arr, saved("A", 1920, 0, 1920, 1080, 2)), std::nullopt);

  const std::vector<ScreenDesc> ab{saved("A", 0, 0), saved("B", 1920, 0)};
  const std::string key = layout_key(ab);
  const auto items = split_layout_key(key);
  const std::vector<ScreenInfo> moved{live("A", 100, 0), live("B", 2020, 0)};
  const std::vector<ScreenInfo> apart{live("A", 100, 0), live("B", 5000, 0)};
  using Pos = std::optional<std::pair<double, double>>;
  // Both monitors moved by 100, so the point x = 10 becomes 110.
  EXPECT_EQ(expected_screen_position(10, 20, items, ScreenMapping{0, 1}, moved, key, ab), Pos(std::pair(110.0, 20.0)));
  // A moved by 100 but B by 3080, so there is no single shift and no position to expect.
  EXPECT_EQ(expected_screen_position(10, 20, items, ScreenMapping{0, 1}, apart, key, ab), std::nullopt);
  // With no item mapped there is no shift to apply, and the point comes back unchanged instead of
  // empty.
  EXPECT_EQ(expected_screen_position(10, 20, items, ScreenMapping{none, none}, moved, key, ab),
            Pos(std::pair(10.0, 20.0)));
  // The arrangement does not belong to this key, so it is not used, and even monitors that moved
  // apart leave the point as it was.
  EXPECT_EQ(expected_screen_position(10, 20, items, ScreenMapping{0, 1}, apart, "A:1x1@1", ab),
            Pos(std::pair(10.0, 20.0)));
}

}  // namespace
}  // namespace zr::window_slots
