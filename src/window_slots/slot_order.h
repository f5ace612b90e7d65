#pragma once
// Equality of remembered places and the two orders that decide which place of
// a slot counts first: newest first, and the candidate order in which the
// place capture tries places recorded under other monitor sets.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "window_slots/slot_keys.h"
#include "window_slots/slot_types.h"

namespace zr::window_slots {

// Floats compare as IEEE values throughout: a NaN field makes a place equal to
// nothing, itself included, and 0 equals -0. Names and layouts compare bytes.
bool screen_descs_equal(const ScreenDesc& a, const ScreenDesc& b);
bool screen_lists_equal(std::span<const ScreenDesc> a, std::span<const ScreenDesc> b);
bool places_equal(const SlotPlace& a, const SlotPlace& b);
bool same_place_ignoring_at(const SlotPlace& a, const SlotPlace& b);

// The change test of the place capture: the slot keeps its stored list when
// the updated list has the same length, is not empty, its newest place equals
// the stored newest apart from `at`, and every later place is equal. Leaving
// `at` out keeps a window captured again where it already was from counting
// as a change and rewriting the slots file.
bool places_unchanged(std::span<const SlotPlace> stored, std::span<const SlotPlace> updated);

// a before b when a was recorded later.
bool newest_first(const SlotPlace& a, const SlotPlace& b);

// The places with finite x and y and finite width and height of at least 100,
// newest first; places with equal `at` keep their order.
std::vector<SlotPlace> newest_valid_places(std::span<const SlotPlace> places);

enum class MatchKind : std::uint8_t { Full = 0, NoLayout = 1, Partial = 2 };

struct PlaceCandidate {
  MatchKind match_kind = MatchKind::Partial;
  std::int64_t neg_mapped = 0;  // mapped layout items, negated; Partial only
  std::int64_t unmapped = 0;    // layout items without a monitor; Partial only
  std::uint64_t position = 0;   // in the newest-first list; 0 = newest
};

// Lexicographic on (match_kind, neg_mapped, unmapped, position).
bool candidate_order(const PlaceCandidate& a, const PlaceCandidate& b);

// Maps the items of a saved layout key onto the current monitors: one entry
// per item, the index of its monitor or none, no monitor used twice.
using LayoutMapper = std::function<std::vector<std::optional<std::size_t>>(
    std::string_view layout, std::span<const ScreenInfo> screens, const std::optional<PartnerPairs>& partners,
    const std::optional<ScreenDesc>& hint, const std::optional<std::vector<ScreenDesc>>& arrangement)>;

PlaceCandidate place_candidate(const SlotPlace& place, std::uint64_t position, std::span<const ScreenInfo> screens,
                               const std::optional<PartnerPairs>& partners, const LayoutMapper& map_layout);

// Positions of a newest-first list in candidate order: full matches, then
// places without a layout key, then partial matches with more mapped items
// first, fewer unmapped items next, newest first among equals.
std::vector<std::size_t> rank_place_candidates(std::span<const SlotPlace> places, std::span<const ScreenInfo> screens,
                                               const std::optional<PartnerPairs>& partners,
                                               const LayoutMapper& map_layout);

}  // namespace zr::window_slots
