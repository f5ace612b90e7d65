/*
 * Works out where a remembered place belongs on the monitors present now, and rewrites monitor
 * names inside places. resolve_place goes by the rectangle alone when no monitor is remembered;
 * otherwise choose_screen picks the live monitor, and offset and size are applied to it.
 * rank_places uses resolve_place to find the first candidate that can be used. The two rename
 * functions return changed copies, one following a given list of renames, the other the vote on
 * the remembered arrangement. Nothing here keeps state between calls.
 */
#include "window_slots/place_resolve.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "window_slots/screen_choice.h"
#include "window_slots/screen_match.h"
#include "window_slots/slot_order.h"

namespace zr::window_slots {

namespace {

constexpr double kMinSide = 100;
constexpr double kTitleStripLogical = 15;

bool rounded_equal(double a, double b) { return round_half_up(a) == round_half_up(b); }

// A place without a remembered monitor: it must overlap a monitor and show
// enough of its title strip on work areas to be grabbed.
std::optional<PlaceResolution> resolve_by_rect(const SlotPlace& place, std::span<const ScreenInfo> screens) {
  const Rect rect{round_half_up(place.x), round_half_up(place.y), round_half_up(place.width),
                  round_half_up(place.height)};
  const auto hit = screen_for_rect(rect, screens, place.scale, std::nullopt);
  if (!hit || !(hit->overlap > 0)) return std::nullopt;
  // The height at which the window has to be reachable: with y at 100 on a monitor of scale 2, it
  // is 130.
  const double strip = rect.y + round_half_up(kTitleStripLogical * screens[hit->index].scale);
  double visible = 0;
  for (const ScreenInfo& s : screens) {
    if (!(s.work_y <= strip && strip < s.work_y + s.work_height)) continue;
    const double left = std::max(rect.x, s.work_x);
    const double right = std::min(rect.x + rect.width, s.work_x + s.work_width);
    // Added up across monitors, so a window showing 60 pixels on each of two neighbours has 120
    // and passes.
    if (right > left) visible += right - left;
  }
  if (!(visible >= std::min(rect.width, kMinSide))) return std::nullopt;
  return PlaceResolution{rect.x, rect.y, rect.width, rect.height, hit->index};
}

// The live monitor the remembered one is now, by the arrangement, a new
// name, or the best score; none when no monitor may stand for it.
std::optional<std::size_t> choose_screen(const SlotPlace& place, const ScreenDesc& d,
                                         std::span<const ScreenInfo> screens,
                                         const std::optional<PartnerPairs>& partners) {
  if (place.arrangement) {
    if (auto vote = vote_arrangement_offset(place.layout, screens, place.arrangement)) {
      if (auto entry = find_in_arrangement(*place.arrangement, d)) {
        // Once the vote knows the remembered monitor, its answer is final; the name and score
        // rules below are not tried.
        if (*entry < vote->now.size()) return vote->now[*entry];
        return std::nullopt;
      }
    }
  }
  const std::vector<LayoutItem> items = split_layout_key(place.layout);
  const std::string_view d_name = name_of(d.name);
  const std::string d_sig = signature_of(d);
  if (!d_name.empty()) {
    const auto item = std::find_if(items.begin(), items.end(),
                                   [&](const LayoutItem& it) { return it.name == d_name && it.signature == d_sig; });
    if (item != items.end()) {
      const auto mapping = map_layout_to_screens(place.layout, screens, partners, d, place.arrangement);
      // The mapping runs parallel to the layout's items, so the item's index finds its live
      // monitor.
      const auto& m = mapping[static_cast<std::size_t>(item - items.begin())];
      // Only a differently named counterpart is taken here, as a rename; with the same name the
      // scoring below decides.
      if (m && name_of(screens[*m].name) != d_name) return m;
    }
  }

  std::size_t c = 0;
  std::size_t u = 0;
  if (!d_name.empty()) {
    c = static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [&](const LayoutItem& it) { return it.name == d_name; }));
    u = static_cast<std::size_t>(
        std::count_if(screens.begin(), screens.end(), [&](const ScreenInfo& s) { return name_of(s.name) == d_name; }));
  }
  // With two remembered monitors of this name and only one present, it cannot be told which one is
  // left, so it is accepted only at its old position. With both present, either may be scored.
  const bool d_ok = c < 2 || u >= c;
  // A monitor with another name must lie exactly here; without an expected position only monitors
  // of the same name qualify.
  const auto f = expected_screen_position(
      d.x, d.y, items, map_layout_to_screens(place.layout, screens, partners, std::nullopt, place.arrangement), screens,
      place.layout, place.arrangement);
  int best_score = -1;
  double best_distance = std::numeric_limits<double>::infinity();
  std::optional<std::size_t> best;
  for (std::size_t k = 0; k < screens.size(); ++k) {
    const ScreenInfo& l = screens[k];
    const bool a = !d_name.empty() && name_of(l.name) == d_name;
    const bool z = rounded_equal(l.width, d.width) && rounded_equal(l.height, d.height);
    const bool e = l.scale == d.scale;
    const bool n = l.x == d.x && l.y == d.y;
    if (a) {
      if (!n && !d_ok) continue;
    } else {
      if (!(z && e && f && l.x == f->first && l.y == f->second)) continue;
      // While the remembered name is still present, no other monitor may stand in for it.
      if (u > 0) continue;
      const std::string_view l_name = name_of(l.name);
      // This monitor was already part of the remembered layout under its own name, so it is one of
      // the others.
      if (!l_name.empty() &&
          std::any_of(items.begin(), items.end(), [&](const LayoutItem& it) { return it.name == l_name; }))
        continue;
      // Two names once present together belong to different monitors, so one cannot be the other
      // renamed.
      if (!d_name.empty() && names_seen_together(partners, d_name, l_name)) continue;
    }
    // Name and size weigh 3 each, scale and position 1. Of two monitors with the right name, one
    // with the same size and scale that moved gets 7, one at the old position with only the scale
    // equal gets 5.
    const int score = 3 * int{a} + 3 * int{z} + int{e} + int{n};
    const double distance = std::hypot(d.x - l.x, d.y - l.y);
    // Equal scores go to the nearer corner, and an exact tie to the earlier monitor in the list.
    if (score > best_score || (score == best_score && distance < best_distance)) {
      best_score = score;
      best_distance = distance;
      best = k;
    }
  }
  return best;
}

// The entry that counts for a monitor: the last rename of its name and
// signature.
const ScreenRename* rename_for(std::span<const ScreenRename> renames, std::string_view name, std::string_view sig) {
  for (auto it = renames.rbegin(); it != renames.rend(); ++it)
    if (it->from_name == name && it->from_signature == sig) return &*it;
  return nullptr;
}

void rename_desc(ScreenDesc& s, std::span<const ScreenRename> renames) {
  if (const ScreenRename* r = rename_for(renames, name_of(s.name), signature_of(s))) s.name = r->to_name;
}

std::string join_items(const std::vector<LayoutItem>& items) {
  std::vector<std::string> keys;
  keys.reserve(items.size());
  for (const LayoutItem& it : items) keys.push_back(it.name + ":" + it.signature);
  // A new name can change an item's rank, so the items are sorted again; the same monitors then
  // give the same text in any order.
  keys = sort_by_utf16(std::move(keys));
  std::string out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) out += "|";
    out += keys[i];
  }
  return out;
}

}  // namespace

std::optional<PlaceResolution> resolve_place(const SlotPlace& place, std::span<const ScreenInfo> screens,
                                             const std::optional<PartnerPairs>& partners) {
  if (!std::isfinite(place.x) || !std::isfinite(place.y) || !std::isfinite(place.width) ||
      !std::isfinite(place.height) || !(place.width >= kMinSide) || !(place.height >= kMinSide) || screens.empty())
    return std::nullopt;
  if (!place.screen) return resolve_by_rect(place, screens);
  const auto k = choose_screen(place, *place.screen, screens, partners);
  if (!k) return std::nullopt;
  const ScreenInfo& s = screens[*k];
  // An unusable stored scale gives a ratio of 1, which leaves the size as it is.
  const double own_scale = (place.scale == 0 || std::isnan(place.scale)) ? s.scale : place.scale;
  const double ratio = s.scale / own_scale;
  // Offsets are added unscaled, only the size is converted: on a monitor at x 1920 with scale 1.5,
  // an offset of 100 and a width of 800 stored at scale 1 give x 2020 and width 1200.
  return PlaceResolution{s.x + round_half_up(place.dx.value_or(0)), s.y + round_half_up(place.dy.value_or(0)),
                         round_half_up(place.width * ratio), round_half_up(place.height * ratio), *k};
}

std::size_t rank_places(std::span<const SlotPlace> places, std::span<const ScreenInfo> screens,
                        const std::optional<PartnerPairs>& partners) {
  for (std::size_t i : rank_place_candidates(places, screens, partners, map_layout_to_screens))
    if (resolve_place(places[i], screens, partners)) return i;
  // Also the answer when no candidate resolves or the list is empty, so the index proves neither;
  // callers check for an empty list first.
  return 0;
}

SlotPlace rename_screens_in_place(const SlotPlace& place, std::span<const ScreenRename> renames) {
  SlotPlace out = place;
  if (renames.empty()) return out;
  std::vector<LayoutItem> items = split_layout_key(place.layout);
  bool matched = false;
  for (LayoutItem& it : items) {
    // Looked up once per item by its old name, so a swap of two names does not turn back on
    // itself.
    if (const ScreenRename* r = rename_for(renames, it.name, it.signature)) {
      it.name = r->to_name;
      matched = true;
    }
  }
  // Without a match the layout text stays exactly as stored, not split and joined again.
  if (matched) out.layout = join_items(items);
  if (out.screen) rename_desc(*out.screen, renames);
  if (out.arrangement)
    for (ScreenDesc& e : *out.arrangement) rename_desc(e, renames);
  return out;
}

std::optional<SlotPlace> rename_arrangement_screens(const SlotPlace& place, std::span<const ScreenInfo> screens) {
  if (!place.arrangement || screens.empty()) return std::nullopt;
  const auto vote = vote_arrangement_offset(place.layout, screens, place.arrangement);
  if (!vote) return std::nullopt;
  const std::vector<ScreenDesc>& old = *place.arrangement;
  // The first pass only looks for a difference, so an unchanged place returns none and is not
  // copied.
  bool renamed = false;
  for (std::size_t e = 0; e < old.size(); ++e) {
    const auto name = mapped_screen_name(vote->now, screens, e);
    if (name && *name != name_of(old[e].name)) renamed = true;
  }
  if (!renamed) return std::nullopt;
  SlotPlace out = place;
  for (std::size_t e = 0; e < old.size(); ++e)
    if (auto name = mapped_screen_name(vote->now, screens, e)) (*out.arrangement)[e].name = std::move(*name);
  // Derived from the renamed arrangement, so that the two agree; entries without a mapped name
  // keep their old one.
  out.layout = layout_key(*out.arrangement);
  if (out.screen) {
    // Searched in the old arrangement, because the copy already carries new names while the
    // remembered monitor still has its old one.
    if (const auto entry = find_in_arrangement(old, *place.screen))
      if (auto name = mapped_screen_name(vote->now, screens, *entry)) out.screen->name = std::move(*name);
  }
  return out;
}

}  // namespace zr::window_slots
