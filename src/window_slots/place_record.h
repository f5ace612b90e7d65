#pragma once
// Recording a window's place from a window event or a command, and
// capturing every other slotted window once the monitor set has changed.
// Main thread; the caller holds no slot lock: each step takes and releases
// the data lock itself, none across the loop.

#include <memory>
#include <optional>
#include <string_view>

#include "window_slots/place_capture.h"

namespace zr::window_slots {

// Captures the window; when that re-planned the monitors, captures every
// other slotted window too, even when nothing of this one was stored.
// Answers this window's own `stored`.
bool record_slot_place(const std::shared_ptr<WindowSlots>& slots, CapturePort& port, std::string_view label,
                       bool placed);

// Captures (not placed) every window, in the shell's order, that holds a
// slot, except `excluded`; a window without a slot is not asked anything.
void capture_other_windows(const std::shared_ptr<WindowSlots>& slots, CapturePort& port,
                           std::optional<std::string_view> excluded);

}  // namespace zr::window_slots
