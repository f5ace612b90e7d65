#pragma once
// Which monitor a window rectangle belongs to, and the live and remembered
// monitor records that choice works on.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "window_slots/slot_types.h"

namespace zr::window_slots {

// The platform's monitors as ScreenInfo, in the same order: an empty name
// becomes none, a scale of 0 or NaN becomes 1, an empty work area becomes the
// monitor rectangle, and a monitor without width or height is left out.
std::vector<ScreenInfo> screen_infos_from_monitors(std::span<const MonitorRecord> monitors);

// The monitor set stored with a place; none below two monitors. The work area
// is not kept.
std::optional<std::vector<ScreenDesc>> snapshot_arrangement(std::span<const ScreenInfo> screens);

// The winner of a tie between the best screen so far and a challenger: the
// preferred screen when it is one of the two, else the smaller item key by
// compare_utf16, the best staying on equal keys.
std::size_t prefer_screen(std::span<const ScreenInfo> screens, std::size_t best, std::size_t challenger,
                          std::optional<std::size_t> preferred);

struct ScreenHit {
  std::size_t index = 0;
  double overlap = 0;  // area shared with the monitor rectangle; 0 when only nearest
};

// The screen the rectangle overlaps most (the monitor rectangle, not the work
// area), looking first only at screens of `preferred_scale` unless that is 0
// or NaN; when nothing overlaps, the screen nearest to the rectangle's centre.
// None only for an empty list.
std::optional<ScreenHit> screen_for_rect(const Rect& rect, std::span<const ScreenInfo> screens, double preferred_scale,
                                         std::optional<std::size_t> preferred);

// A fresh place for a window rectangle: rounded to whole pixels, scale 0 or
// NaN taken as 1, filed against the chosen screen with the window's offset
// from it. Time, layout, arrangement and maximised state are the caller's.
SlotPlace place_from_rect(const Rect& rect, double scale, std::span<const ScreenInfo> screens,
                          std::optional<std::size_t> preferred);

// The current name of the screen that item `item` of a saved layout maps to,
// when that screen has a non-empty name.
std::optional<std::string> mapped_screen_name(std::span<const std::optional<std::size_t>> mapping,
                                              std::span<const ScreenInfo> screens, std::size_t item);

}  // namespace zr::window_slots
