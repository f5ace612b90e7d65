/*
 * Turns platform monitors into ScreenInfo records and decides which of them a rectangle belongs
 * to. place_from_rect rounds a rectangle and asks screen_for_rect, which tries the overlap with
 * screens of the wanted scale, then with all screens, and last the distance from the centre.
 * prefer_screen settles ties in both measures, so the order of the list matters only when item
 * keys are equal too.
 */
#include "window_slots/screen_choice.h"

#include <algorithm>
#include <cmath>

#include "window_slots/slot_keys.h"

namespace zr::window_slots {

namespace {

double overlap_area(const Rect& r, const ScreenInfo& s) {
  // Both sides are held at 0 or more before multiplying; two negative sides would otherwise give a
  // positive area to a screen that is away in both directions.
  const double ox = std::max(0.0, std::min(r.x + r.width, s.x + s.width) - std::max(r.x, s.x));
  const double oy = std::max(0.0, std::min(r.y + r.height, s.y + s.height) - std::max(r.y, s.y));
  return ox * oy;
}

// One overlap pass over the screens that `take` admits.
template <class Take>
std::optional<ScreenHit> most_overlap(const Rect& r, std::span<const ScreenInfo> screens,
                                      std::optional<std::size_t> preferred, Take take) {
  std::optional<std::size_t> best;
  double best_overlap = 0;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (!take(screens[i])) continue;
    const double overlap = overlap_area(r, screens[i]);
    // best_overlap starts at 0 and must be exceeded, so a screen that shares no area is not
    // chosen, and the tie branch waits until one has been.
    if (overlap > best_overlap) {
      best = i;
      best_overlap = overlap;
    } else if (best && overlap == best_overlap) {
      best = prefer_screen(screens, *best, i, preferred);
    }
  }
  if (!best) return std::nullopt;
  return ScreenHit{*best, best_overlap};
}

double distance_to(double cx, double cy, const ScreenInfo& s) {
  // A coordinate within the screen's span adds 0. For a screen from 0 to 1920 by 0 to 1080 and a
  // centre at (2000, 1140), dx is 80 and dy is 60, so the distance is 100.
  const double dx = std::max({0.0, s.x - cx, cx - (s.x + s.width)});
  const double dy = std::max({0.0, s.y - cy, cy - (s.y + s.height)});
  return std::hypot(dx, dy);
}

double usable_scale(double scale) { return scale == 0 || std::isnan(scale) ? 1.0 : scale; }

}  // namespace

std::vector<ScreenInfo> screen_infos_from_monitors(std::span<const MonitorRecord> monitors) {
  std::vector<ScreenInfo> screens;
  for (const MonitorRecord& m : monitors) {
    // Leaving a monitor out shifts the later ones, so an index into the result is not an index
    // into `monitors`.
    if (m.width == 0 || m.height == 0) continue;
    ScreenInfo s;
    if (m.name && !m.name->empty()) s.name = m.name;
    s.x = m.x;
    s.y = m.y;
    s.width = m.width;
    s.height = m.height;
    s.scale = usable_scale(m.scale);
    const bool has_work_area = m.work_width != 0 && m.work_height != 0;
    s.work_x = has_work_area ? m.work_x : m.x;
    s.work_y = has_work_area ? m.work_y : m.y;
    s.work_width = has_work_area ? m.work_width : m.width;
    s.work_height = has_work_area ? m.work_height : m.height;
    screens.push_back(std::move(s));
  }
  return screens;
}

std::optional<std::vector<ScreenDesc>> snapshot_arrangement(std::span<const ScreenInfo> screens) {
  if (screens.size() < 2) return std::nullopt;
  std::vector<ScreenDesc> descs;
  descs.reserve(screens.size());
  for (const ScreenInfo& s : screens) descs.push_back({s.name, s.x, s.y, s.width, s.height, s.scale});
  return descs;
}

std::size_t prefer_screen(std::span<const ScreenInfo> screens, std::size_t best, std::size_t challenger,
                          std::optional<std::size_t> preferred) {
  // An empty `preferred` equals neither index and falls through to the key comparison.
  if (preferred == best) return best;
  if (preferred == challenger) return challenger;
  return compare_utf16(screen_item_key(screens[challenger]), screen_item_key(screens[best])) < 0 ? challenger : best;
}

std::optional<ScreenHit> screen_for_rect(const Rect& rect, std::span<const ScreenInfo> screens, double preferred_scale,
                                         std::optional<std::size_t> preferred) {
  if (screens.empty()) return std::nullopt;
  // A matching scale outranks a larger overlap: a window at scale 1.5 lying mostly on a 1.0 screen
  // still goes to a 1.5 screen if it shares some area with it.
  if (preferred_scale != 0 && !std::isnan(preferred_scale)) {
    auto hit = most_overlap(rect, screens, preferred, [&](const ScreenInfo& s) { return s.scale == preferred_scale; });
    if (hit) return hit;
  }
  if (auto hit = most_overlap(rect, screens, preferred, [](const ScreenInfo&) { return true; })) return hit;
  if (screens.size() == 1) return ScreenHit{0, 0};
  const double cx = rect.x + rect.width * 0.5;
  const double cy = rect.y + rect.height * 0.5;
  std::size_t best = 0;
  double best_distance = distance_to(cx, cy, screens[0]);
  for (std::size_t i = 1; i < screens.size(); ++i) {
    const double distance = distance_to(cx, cy, screens[i]);
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    } else if (distance == best_distance) {
      best = prefer_screen(screens, best, i, preferred);
    }
  }
  return ScreenHit{best, 0};
}

SlotPlace place_from_rect(const Rect& rect, double scale, std::span<const ScreenInfo> screens,
                          std::optional<std::size_t> preferred) {
  // Rounding comes before the choice so that the screen, the stored position and the offset agree:
  // an x of 2020.4 on a screen at 1920 is stored as 2020 with dx 100.
  const Rect rounded{round_half_up(rect.x), round_half_up(rect.y), round_half_up(rect.width),
                     round_half_up(rect.height)};
  SlotPlace place;
  place.x = rounded.x;
  place.y = rounded.y;
  place.width = rounded.width;
  place.height = rounded.height;
  place.scale = usable_scale(scale);
  if (const auto hit = screen_for_rect(rounded, screens, place.scale, preferred)) {
    const ScreenInfo& s = screens[hit->index];
    place.screen = ScreenDesc{s.name, s.x, s.y, s.width, s.height, s.scale};
    place.dx = place.x - s.x;
    place.dy = place.y - s.y;
  }
  return place;
}

std::optional<std::string> mapped_screen_name(std::span<const std::optional<std::size_t>> mapping,
                                              std::span<const ScreenInfo> screens, std::size_t item) {
  if (item >= mapping.size() || !mapping[item] || *mapping[item] >= screens.size()) return std::nullopt;
  const std::optional<std::string>& name = screens[*mapping[item]].name;
  if (!name || name->empty()) return std::nullopt;
  return name;
}

}  // namespace zr::window_slots
