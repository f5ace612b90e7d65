/*
 * Files one window's place and, when that capture reports a re-planned monitor set, files the
 * other slotted windows as well, so that their places follow the new set.
 */
#include "window_slots/place_record.h"

#include <cassert>
#include <string>
#include <vector>

namespace zr::window_slots {

bool record_slot_place(const std::shared_ptr<WindowSlots>& slots, CapturePort& port, std::string_view label,
                       bool placed) {
  // Every step takes the data lock itself; a caller holding it would
  // deadlock on the first.
  assert(!slots->data_lock.held_by_this_thread() && "record_slot_place called with the data lock held");
  const CaptureResult own = capture_window_place(slots, port, label, placed);
  // The loop calls capture_window_place directly, so a re-plan reported from inside it does not
  // start another round.
  if (own.screens_changed) capture_other_windows(slots, port, label);
  return own.stored;
}

void capture_other_windows(const std::shared_ptr<WindowSlots>& slots, CapturePort& port,
                           std::optional<std::string_view> excluded) {
  const std::vector<std::string> labels = port.window_labels();
  for (const std::string& label : labels) {
    if (excluded && label == *excluded) continue;
    if (!label_has_slot(*slots, label)) continue;
    (void)capture_window_place(slots, port, label, false);
  }
}

}  // namespace zr::window_slots
