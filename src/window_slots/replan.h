#pragma once
// Keeping the stored places in step with the monitors. Every probe of the
// monitors comes in through set_screens; once a new monitor set has settled
// for 2 s the stored names are re-planned: monitors that only changed their
// names are followed into every place, saved monitor, arrangement and seen
// set. Re-planning reads and moves no window, and never drops a place
// because its monitors are gone; the callers capture the open windows anew
// afterwards. Both functions run with the data lock held by the caller.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "window_slots/place_resolve.h"
#include "window_slots/slot_store.h"

namespace zr::window_slots {

enum class ScreensOutcome : std::uint8_t { Unchanged, Pending, Replanned };

// "unchanged", "pending" or "re-planned".
std::string_view outcome_text(ScreensOutcome outcome);

// Takes one probe: the layout key of `screens` and the slot clock now. The
// first call adopts the key and re-plans without previous monitors
// (unchanged); a new key stays pending until it has been reported for
// 2,000 ms with no other key between, and is then re-planned from the
// monitors stored before it. Pending keeps the stored monitors; unchanged
// refreshes them. An empty key or list changes nothing.
ScreensOutcome set_screens(SlotData& data, std::string_view key, std::span<const ScreenInfo> screens,
                           std::uint64_t now_ms);

// Finds the renames from the previous monitors to the current ones, then
// from saved arrangements; rebuilds `seen` (the current set first, at most
// 8); rewrites each slot's places, keeping the newest of each layout key.
// `generation` + 1 and the partner cache dropped only when something
// changed.
void replan_for_screens(SlotData& data, const std::optional<std::vector<ScreenInfo>>& previous,
                        std::span<const ScreenInfo> current);

// Appends a set of at least 2 monitors whose layout key is not in `keys`
// yet (and adds the key); drops any other.
void push_seen_screens(std::set<std::string>& keys, std::vector<std::vector<ScreenDesc>>& seen,
                       std::optional<std::vector<ScreenDesc>> set);

// Same monitors in the same order: names, rectangles, scales and work areas
// (a NaN equals nothing).
bool screen_infos_equal(std::span<const ScreenInfo> a, std::span<const ScreenInfo> b);

}  // namespace zr::window_slots
