#pragma once
// Where a remembered place lies on the monitors attached now, which place of
// a slot fits them best, and monitor names rewritten inside a place.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "window_slots/slot_keys.h"
#include "window_slots/slot_types.h"

namespace zr::window_slots {

struct PlaceResolution {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::size_t screen = 0;
};

// The rectangle of the place on the live monitors and the monitor it
// belongs to; none when the place cannot be trusted there. A place without
// a remembered monitor must overlap one and show at least min(width, 100)
// pixels of its title strip (15 logical pixels below its top) on work
// areas; one with a remembered monitor is put at its offset from the monitor
// that monitor is now, its size scaled by the monitors' scale ratio.
std::optional<PlaceResolution> resolve_place(const SlotPlace& place, std::span<const ScreenInfo> screens,
                                             const std::optional<PartnerPairs>& partners);

// The reference place among a slot's valid places (newest first, not
// empty): the first in candidate order that resolves, else the newest.
std::size_t rank_places(std::span<const SlotPlace> places, std::span<const ScreenInfo> screens,
                        const std::optional<PartnerPairs>& partners);

// The monitor stored as `from_name` with `from_signature` is now `to_name`.
struct ScreenRename {
  std::string from_name;
  std::string from_signature;
  std::string to_name;
  bool operator==(const ScreenRename&) const = default;
};

// A copy with the renames applied to the layout key, the remembered monitor
// and every arrangement entry; of several renames of one monitor the last
// wins. A layout without a renamed item stays as it was.
SlotPlace rename_screens_in_place(const SlotPlace& place, std::span<const ScreenRename> renames);

// The arrangement entries renamed after the live monitors the arrangement
// vote finds for them, the layout key rebuilt from the new arrangement and
// the remembered monitor renamed with its entry; none when nothing would
// change a name.
std::optional<SlotPlace> rename_arrangement_screens(const SlotPlace& place, std::span<const ScreenInfo> screens);

}  // namespace zr::window_slots
