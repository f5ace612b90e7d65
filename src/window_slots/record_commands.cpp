/*
 * Carries out a window's own reports: panel hints and sorting marks go into the store, and
 * record_slot_place captures the place itself. A label names the window, and find_slot_for_label
 * leads from it to the slot whose places has_place_for_layout searches. Hints and marks change
 * under data_lock, but monitor reads and captures stay outside it, so the lock is held in short
 * scopes, sometimes twice in one call.
 */
#include "window_slots/record_commands.h"

#include <cmath>
#include <mutex>
#include <vector>

#include "window_slots/place_record.h"
#include "window_slots/slot_keys.h"

namespace zr::window_slots {

bool has_place_for_layout(const SlotData& data, std::string_view label, std::span<const ScreenInfo> screens) {
  const auto slot = find_slot_for_label(data, label);
  if (!slot) return false;
  const std::string key = current_layout_key(screens);
  // An empty key must stop here, or it would match a place stored with an empty layout.
  if (key.empty()) return false;
  const auto it = data.slots.find(*slot);
  if (it == data.slots.end()) return false;
  for (const SlotPlace& place : it->second)
    if (place.layout == key) return true;
  return false;
}

double clamp_panel_logical(double panel_logical) {
  // Infinity is caught here and becomes 0, not the 10,000 cap; NaN would fail both comparisons and
  // be stored as it is.
  if (!std::isfinite(panel_logical) || panel_logical < 0) return 0;
  return panel_logical > kMaxPanelLogical ? kMaxPanelLogical : panel_logical;
}

bool record_own_place(const std::shared_ptr<WindowSlots>& slots, CapturePort& windows, std::string_view label,
                      bool placed) {
  return record_slot_place(slots, windows, label, placed);
}

Result<bool> hint_own_place(const std::shared_ptr<WindowSlots>& slots, CapturePort& windows, std::string_view label,
                            double panel_logical, bool collapsed) {
  if (!is_market_view_label(label)) return fail(std::string("a window describes only itself"));
  const PanelHint hint{clamp_panel_logical(panel_logical), collapsed};
  bool changed = false;
  {
    std::lock_guard lock(slots->data_lock);
    auto& hints = slots->data.panel_hints;
    const auto it = hints.find(label);
    // A first report counts as unchanged when it equals a default PanelHint, though it is stored
    // all the same.
    const PanelHint before = it == hints.end() ? PanelHint{} : it->second;
    changed = before.panel_logical != hint.panel_logical || before.collapsed != hint.collapsed;
    if (it == hints.end())
      hints.emplace(std::string(label), hint);
    else
      it->second = hint;
  }
  if (!changed) {
    const std::vector<ScreenInfo> screens = windows.window_monitors(label);
    std::lock_guard lock(slots->data_lock);
    if (has_place_for_layout(slots->data, label, screens)) return false;
  }
  return record_slot_place(slots, windows, label, false);
}

bool sort_own_place(const std::shared_ptr<WindowSlots>& slots, CapturePort& windows, std::string_view label,
                    bool begin) {
  if (!is_market_view_label(label)) return false;
  if (begin) {
    const std::vector<ScreenInfo> screens = windows.window_monitors(label);
    const std::uint64_t now = slots->clock->slot_ms();
    std::lock_guard lock(slots->data_lock);
    if (!has_place_for_layout(slots->data, label, screens)) return false;
    // A repeated begin replaces the mark, so the time runs from the latest one.
    slots->data.sorting_until.insert_or_assign(std::string(label), add_ms(now, kSortingMs));
    return true;
  }
  bool removed = false;
  {
    std::lock_guard lock(slots->data_lock);
    auto& marks = slots->data.sorting_until;
    if (auto it = marks.find(label); it != marks.end()) {
      marks.erase(it);
      removed = true;
    }
  }
  // When begin was refused for want of a stored place, it set no mark, so the end captures one
  // here.
  if (!removed) (void)record_slot_place(slots, windows, label, false);
  return false;
}

bool release_market_claim(WindowSlots& slots, std::string_view label) {
  return is_market_view_label(label) && release_slot_claim(slots, label);
}

}  // namespace zr::window_slots
