/*
 * Handles a market-view window between its creation and its reveal. The opener may shift the
 * window through opener_move until mark_placing sets `placing` in the shared openings map, and
 * unopened_market_window undoes the claims of a window that never appeared.
 */
#include "window_slots/unopened.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "window_slots/openings.h"

namespace zr::window_slots {

namespace {

// Clamps before the cast, since casting an out-of-range double is undefined. NaN passes both
// comparisons, so callers must rule it out first; opener_move does so with within_move_bounds.
// -2.5 becomes -3.
std::int32_t to_i32(double v) {
  const double r = std::round(v);
  if (r <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (r >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

bool within_move_bounds(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxOpenerMove; }

}  // namespace

bool unopened_market_window(WindowSlots& slots, CapturePort& windows, std::string_view label) {
  if (!is_market_view_label(label)) return false;
  // The labels are collected before mark_unopened takes data_lock, so no window listing happens
  // under it.
  const std::vector<std::string> labels = windows.window_labels();
  const std::set<std::string, std::less<>> open(labels.begin(), labels.end());
  return mark_unopened(
      slots, open, [&windows](std::string_view l) { return windows.is_window_closing(l); }, label);
}

bool opener_move(WindowSlots& slots, WindowControl& windows, std::string_view label, double x, double y) {
  if (!is_market_view_label(label) || !within_move_bounds(x) || !within_move_bounds(y)) return false;
  if (!windows.window_exists(label)) return false;
  {
    std::lock_guard lock(slots.openings_lock);
    const auto it = slots.openings.find(label);
    if (it == slots.openings.end() || it->second.placing || it->second.revealed) return false;
  }
  // The openings lock is already released here, so the window call does not run under it.
  return windows.set_outer_position(label, to_i32(x), to_i32(y)).ok();
}

bool mark_placing(WindowSlots& slots, std::string_view label) {
  const std::uint64_t now = slots.clock->slot_ms();
  std::lock_guard lock(slots.openings_lock);
  stamp_seen(slots.openings, label, now);
  const auto it = slots.openings.find(label);
  if (it == slots.openings.end()) return false;
  // Set even when the window is already revealed; the return value alone reports that case.
  it->second.placing = true;
  return !it->second.revealed;
}

}  // namespace zr::window_slots
