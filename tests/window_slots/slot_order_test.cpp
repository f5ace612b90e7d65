/*
 * Checks how stored window places are compared, filtered and ranked, mostly against rows of the
 * JSON vector file. Ranking is tested in two stages with the same inputs: place_candidate must
 * give each place its sort key, then rank_place_candidates must return the place indices in the
 * expected order. A scripted mapper replaces the matching of layouts to monitors, so only the
 * ranking is under test. The last test checks the comparison between two keys directly.
 */
#include "window_slots/slot_order.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "vectors.h"

namespace zr::window_slots {
namespace {

using testing::vectors;

TEST(PlaceEquality, FromVectorFile) {
  for (const auto& c : vectors().at("place_equality")) {
    const SlotPlace a = testing::place(c["a"]);
    const SlotPlace b = c.contains("b") ? testing::place(c["b"]) : a;
    const SlotPlace& other = c.contains("b") ? b : a;  // without "b" the place meets itself
    const std::string name = c["case"].get<std::string>();
    EXPECT_EQ(places_equal(a, other), c["equal"].get<bool>()) << name;
    EXPECT_EQ(places_equal(other, a), c["equal"].get<bool>()) << name;
    // Kept apart from "equal" because two places that differ only in their time are the same by
    // this test but not by places_equal.
    EXPECT_EQ(same_place_ignoring_at(a, other), c["same_ignoring_at"].get<bool>()) << name;
  }
}

TEST(PlaceEquality, CaptureChangeTestFromVectorFile) {
  for (const auto& c : vectors().at("place_lists_unchanged")) {
    EXPECT_EQ(places_unchanged(testing::places(c["stored"]), testing::places(c["updated"])), c["unchanged"].get<bool>())
        << c["case"].get<std::string>();
  }
}

TEST(PlaceOrder, NewestValidPlacesFromVectorFile) {
  for (const auto& c : vectors().at("newest_valid_places")) {
    const std::vector<SlotPlace> input = testing::places(c["places"]);
    const std::vector<SlotPlace> got = newest_valid_places(input);
    // Indices into the input, in the order the places must come back. The size is asserted first,
    // since got[i] would otherwise read past the end of a shorter result.
    const auto order = c["order"].get<std::vector<std::size_t>>();
    const std::string name = c["case"].get<std::string>();
    ASSERT_EQ(got.size(), order.size()) << name;
    for (std::size_t i = 0; i < order.size(); ++i) {
      EXPECT_TRUE(places_equal(got[i], input[order[i]])) << name << " " << i;
    }
  }
}

TEST(PlaceOrder, RankCandidatesFromVectorFile) {
  for (const auto& c : vectors().at("rank_candidates")) {
    const std::string name = c["case"].get<std::string>();
    // Only the number of monitors matters, because the mapper below checks the size and never
    // looks at their fields.
    const std::vector<ScreenInfo> screens(c["screens"].get<std::size_t>(), ScreenInfo{});
    // For each layout text, one entry per layout item: the index of the monitor it maps to, or
    // nullopt where the row has null.
    std::map<std::string, std::vector<std::optional<std::size_t>>> mappings;
    for (const auto& [layout, indices] : c["mappings"].items()) {
      for (const auto& index : indices) {
        mappings[layout].push_back(index.is_null() ? std::nullopt : std::optional(index.get<std::size_t>()));
      }
    }
    const std::optional<PartnerPairs> partners = PartnerPairs{{"A", "B"}};
    int calls_without_layout = 0;
    const LayoutMapper fake = [&](std::string_view layout, std::span<const ScreenInfo> live,
                                  const std::optional<PartnerPairs>& seen, const std::optional<ScreenDesc>&,
                                  const std::optional<std::vector<ScreenDesc>>&) {
      EXPECT_EQ(live.size(), screens.size()) << name;
      EXPECT_EQ(seen, partners) << name;
      if (layout.empty()) ++calls_without_layout;
      // at() throws for a layout the row does not list, so an unexpected lookup fails the test
      // instead of counting as an empty mapping.
      return mappings.at(std::string(layout));
    };
    const std::vector<SlotPlace> places = testing::places(c["places"]);
    for (std::size_t i = 0; i < places.size(); ++i) {
      const PlaceCandidate got = place_candidate(places[i], i, screens, partners, fake);
      const auto& key = c["keys"][i];
      EXPECT_EQ(static_cast<int>(got.match_kind), key[0].get<int>()) << name << " " << i;
      // The mapped count is stored negated, so that plain ascending order puts more mapped items
      // first: -3 sorts before -2.
      EXPECT_EQ(got.neg_mapped, key[1].get<std::int64_t>()) << name << " " << i;
      EXPECT_EQ(got.unmapped, key[2].get<std::int64_t>()) << name << " " << i;
      EXPECT_EQ(got.position, i) << name;
    }
    EXPECT_EQ(rank_place_candidates(places, screens, partners, fake), c["ranked"].get<std::vector<std::size_t>>())
        << name;
    // A place without a layout must get its key without the mapper being asked, both when keyed
    // alone and when ranked.
    EXPECT_EQ(calls_without_layout, 0) << name;
  }
}

TEST(PlaceOrder, CandidateOrderComparesFieldByField) {
  using enum MatchKind;
  struct Case {
    PlaceCandidate a, b;
    bool a_first;
  };
  // The match kind decides before any count, so a place without a layout beats a partial match
  // with nine mapped items. Two identical candidates give false both ways, as a sort's comparison
  // must.
  const Case cases[] = {
      {{Partial, -3, 1, 0}, {Partial, -2, 0, 0}, true},  // more mapped items first
      {{Partial, -2, 0, 5}, {Partial, -2, 1, 0}, true},  // then fewer unmapped
      {{NoLayout, 0, 0, 5}, {Partial, -9, 0, 0}, true},  // no layout before any partial match
      {{Full, 0, 0, 5}, {NoLayout, 0, 0, 0}, true},
      {{Full, 0, 0, 1}, {Full, 0, 0, 0}, false},  // then the newer place
      {{Full, 0, 0, 0}, {Full, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(candidate_order(c.a, c.b), c.a_first);
    // The reverse is checked only for rows where a wins; in the other rows it may be true, as for
    // positions 1 and 0, or false, as for identical candidates.
    if (c.a_first) {
      EXPECT_FALSE(candidate_order(c.b, c.a));
    }
  }
}

}  // namespace
}  // namespace zr::window_slots
