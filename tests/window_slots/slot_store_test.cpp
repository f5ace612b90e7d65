#include "window_slots/slot_store.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zr::window_slots {
namespace {

PendingClaim pending(std::optional<std::string> inherited_from = std::nullopt, bool reclaimed = false) {
  PendingClaim p;
  p.inherited_from = std::move(inherited_from);
  p.reclaimed_while_closing = reclaimed;
  return p;
}

TEST(SlotClaims, ReleaseDropsHintsAndClaimsButNotPlaces) {
  WindowSlots s;
  s.data.claims[1] = {"a", pending(std::nullopt, true)};
  s.data.claims[2] = {"a", std::nullopt};
  s.data.claims[3] = {"b", std::nullopt};
  s.data.panel_hints["a"] = {100, false};
  s.data.sorting_until["a"] = 5;
  s.data.slots[1] = {SlotPlace{}};
  EXPECT_TRUE(release_slot_claim(s, "a"));
  // The claim made while the old window was closing stays, once.
  ASSERT_TRUE(s.data.claims.contains(1));
  EXPECT_FALSE(s.data.claims[1].pending->reclaimed_while_closing);
  EXPECT_FALSE(s.data.claims.contains(2));
  EXPECT_TRUE(s.data.panel_hints.empty());
  EXPECT_TRUE(s.data.sorting_until.empty());
  EXPECT_TRUE(release_slot_claim(s, "a"));
  EXPECT_FALSE(s.data.claims.contains(1));
  EXPECT_EQ(s.data.slots.size(), 1u);
  EXPECT_EQ(s.data.generation, 0u);
  // A label holding nothing: false, its hint still dropped.
  s.data.panel_hints["c"] = {};
  EXPECT_FALSE(release_slot_claim(s, "c"));
  EXPECT_TRUE(s.data.panel_hints.empty());
}

TEST(SlotClaims, MarkUnopenedGivesAnInheritedSlotBack) {
  struct Case {
    const char* name;
    std::set<std::string, std::less<>> open;
    std::set<std::string> closing;
    bool displaced_holds_another;
    bool expect_given_back;
  };
  const Case cases[] = {
      {"the old window is open", {"old"}, {}, false, true},
      {"the old window is gone", {}, {}, false, false},
      {"the old window is closing", {"old"}, {"old"}, false, false},
      {"the old window holds another slot now", {"old"}, {}, true, false},
  };
  for (const Case& c : cases) {
    WindowSlots s;
    s.data.claims[7] = {"new", pending("old")};
    s.data.claims[8] = {"new", std::nullopt};  // a held claim of the label stays
    if (c.displaced_holds_another) s.data.claims[9] = {"old", std::nullopt};
    s.openings["new"] = {};
    const auto closing = [&](std::string_view l) { return c.closing.contains(std::string(l)); };
    EXPECT_TRUE(mark_unopened(s, c.open, closing, "new")) << c.name;
    EXPECT_EQ(s.data.claims.contains(7) && s.data.claims[7].label == "old", c.expect_given_back) << c.name;
    EXPECT_TRUE(s.data.claims.contains(8)) << c.name;
    EXPECT_FALSE(s.openings.contains("new")) << c.name;  // no window of the label exists
    EXPECT_FALSE(mark_unopened(s, c.open, closing, "new")) << c.name;
  }
  // A window of the label exists: its opening state stays.
  WindowSlots s;
  s.openings["new"] = {};
  EXPECT_FALSE(mark_unopened(
      s, {"new"}, [](std::string_view) { return false; }, "new"));
  EXPECT_TRUE(s.openings.contains("new"));
}

}  // namespace
}  // namespace zr::window_slots
