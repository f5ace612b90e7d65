#pragma once
// What a window tells the store about its own place: record it now, the
// width of its side panels and whether it is collapsed, the start and end
// of its own arrangement, and the end of its claim. The caller has applied
// the stats and own-window rules; every function runs on the main thread
// and holds no slot lock while it reads monitors or records a place.

#include <memory>
#include <span>
#include <string_view>

#include "common/result.h"
#include "window_slots/place_capture.h"
#include "window_slots/slot_store.h"

namespace zr::window_slots {

inline constexpr double kMaxPanelLogical = 10'000;
inline constexpr std::uint64_t kSortingMs = 10'000;

// The slot the label holds has a stored place filed under the layout key of
// `screens` (none for an empty list). Under the data lock, held by the caller.
bool has_place_for_layout(const SlotData& data, std::string_view label, std::span<const ScreenInfo> screens);

// A side-panel width as stored: not finite or below 0 gives 0, above
// 10,000 gives 10,000.
double clamp_panel_logical(double panel_logical);

// window_slot_record: record_slot_place for the window.
bool record_own_place(const std::shared_ptr<WindowSlots>& slots, CapturePort& windows, std::string_view label,
                      bool placed);

// window_slot_hint: stores the hint, then records when it changed, or when
// the slot has no place for the current monitors yet. "a window describes
// only itself" for a label that is not a market view's.
Result<bool> hint_own_place(const std::shared_ptr<WindowSlots>& slots, CapturePort& windows, std::string_view label,
                            double panel_logical, bool collapsed);

// window_slot_sorting: begin sets a 10,000 ms mark when the slot already has
// a place for the current monitors and answers whether it did; end removes
// the mark and, when there was none, records; it answers false. False for a
// label that is not a market view's.
bool sort_own_place(const std::shared_ptr<WindowSlots>& slots, CapturePort& windows, std::string_view label,
                    bool begin);

// window_slot_release: release_slot_claim for a market view's label, else
// false. The slot's places stay and nothing is saved.
bool release_market_claim(WindowSlots& slots, std::string_view label);

}  // namespace zr::window_slots
