/*
 * Compares remembered places field by field and ranks the places of a slot. newest_valid_places
 * filters and sorts by `at`; rank_place_candidates turns each place into a sort key with the help
 * of the caller's map_layout, sorts the keys and returns positions in its input rather than
 * places. A lower position therefore means a newer place only if the input is already newest
 * first. Nothing is kept between calls.
 */
#include "window_slots/slot_order.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <tuple>

namespace zr::window_slots {

namespace {

// Two absent values are equal, and an absent one differs from a present one. `eq` runs only when
// both hold a value, so the dereferences are valid.
template <class T, class Eq>
bool optionals_equal(const std::optional<T>& a, const std::optional<T>& b, Eq eq) {
  if (a.has_value() != b.has_value()) return false;
  return !a || eq(*a, *b);
}

bool floats_equal(double a, double b) { return a == b; }

// The size test alone would let an infinite width or height through, hence isfinite on those too.
bool valid_place(const SlotPlace& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.width) && std::isfinite(p.height) &&
         p.width >= 100 && p.height >= 100;
}

}  // namespace

bool screen_descs_equal(const ScreenDesc& a, const ScreenDesc& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.scale == b.scale &&
         a.name == b.name;
}

// Order counts: the same screens listed in another order are unequal, as are lists of different
// length.
bool screen_lists_equal(std::span<const ScreenDesc> a, std::span<const ScreenDesc> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), screen_descs_equal);
}

bool places_equal(const SlotPlace& a, const SlotPlace& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.scale == b.scale && a.at == b.at &&
         a.maximized == b.maximized && optionals_equal(a.screen, b.screen, screen_descs_equal) &&
         optionals_equal(a.dx, b.dx, floats_equal) && optionals_equal(a.dy, b.dy, floats_equal) &&
         a.layout == b.layout &&
         optionals_equal(a.arrangement, b.arrangement,
                         [](const std::vector<ScreenDesc>& x, const std::vector<ScreenDesc>& y) {
                           return screen_lists_equal(x, y);
                         });
}

// Clearing `at` on copies sends the remaining fields through places_equal, so a field added there
// is compared here too.
bool same_place_ignoring_at(const SlotPlace& a, const SlotPlace& b) {
  SlotPlace a0 = a;
  SlotPlace b0 = b;
  a0.at = 0;
  b0.at = 0;
  return places_equal(a0, b0);
}

bool places_unchanged(std::span<const SlotPlace> stored, std::span<const SlotPlace> updated) {
  if (stored.empty() || stored.size() != updated.size()) return false;
  if (!same_place_ignoring_at(updated[0], stored[0])) return false;
  // Both lists hold at least one place here, so begin() + 1 is valid. From the second place on,
  // `at` must match as well.
  return std::equal(stored.begin() + 1, stored.end(), updated.begin() + 1, places_equal);
}

bool newest_first(const SlotPlace& a, const SlotPlace& b) { return a.at > b.at; }

std::vector<SlotPlace> newest_valid_places(std::span<const SlotPlace> places) {
  std::vector<SlotPlace> kept;
  std::copy_if(places.begin(), places.end(), std::back_inserter(kept), valid_place);
  std::stable_sort(kept.begin(), kept.end(), newest_first);
  return kept;
}

bool candidate_order(const PlaceCandidate& a, const PlaceCandidate& b) {
  // Smaller sorts first, so negating the count puts more mapped items ahead: (2, -2, 1, p) for two
  // of three items mapped precedes (2, -1, 0, p) for one of one.
  const auto key = [](const PlaceCandidate& c) {
    return std::tuple(static_cast<std::uint8_t>(c.match_kind), c.neg_mapped, c.unmapped, c.position);
  };
  return key(a) < key(b);
}

PlaceCandidate place_candidate(const SlotPlace& place, std::uint64_t position, std::span<const ScreenInfo> screens,
                               const std::optional<PartnerPairs>& partners, const LayoutMapper& map_layout) {
  PlaceCandidate c;
  c.position = position;
  if (place.layout.empty()) {
    c.match_kind = MatchKind::NoLayout;
    return c;
  }
  const auto mapping = map_layout(place.layout, screens, partners, place.screen, place.arrangement);
  const auto mapped = static_cast<std::int64_t>(
      std::count_if(mapping.begin(), mapping.end(), [](const auto& m) { return m.has_value(); }));
  const auto items = static_cast<std::int64_t>(mapping.size());
  // Full also needs every monitor used: a two-item layout mapped completely onto three monitors
  // stays Partial, with neg_mapped -2 and unmapped 0.
  if (mapping.size() == screens.size() && mapped == items) {
    c.match_kind = MatchKind::Full;
    return c;
  }
  c.match_kind = MatchKind::Partial;
  c.neg_mapped = -mapped;
  c.unmapped = items - mapped;
  return c;
}

std::vector<std::size_t> rank_place_candidates(std::span<const SlotPlace> places, std::span<const ScreenInfo> screens,
                                               const std::optional<PartnerPairs>& partners,
                                               const LayoutMapper& map_layout) {
  std::vector<PlaceCandidate> candidates;
  candidates.reserve(places.size());
  for (std::size_t i = 0; i < places.size(); ++i) {
    candidates.push_back(place_candidate(places[i], i, screens, partners, map_layout));
  }
  std::stable_sort(candidates.begin(), candidates.end(), candidate_order);
  std::vector<std::size_t> order;
  order.reserve(candidates.size());
  for (const PlaceCandidate& c : candidates) order.push_back(static_cast<std::size_t>(c.position));
  return order;
}

}  // namespace zr::window_slots
