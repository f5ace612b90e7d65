#pragma once
// Which live monitor a remembered one is now. Monitors come back renumbered,
// shifted as a whole when another became the primary, or replaced; a
// remembered monitor is matched only when the evidence is unique. An absent
// name counts as the empty name throughout, and positions compare exactly.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "window_slots/slot_keys.h"
#include "window_slots/slot_types.h"

namespace zr::window_slots {

using ScreenMapping = std::vector<std::optional<std::size_t>>;

// The whole desktop moved by (dx, dy): the live monitor of every
// arrangement entry (`now`) and of every item of the layout key (`out`).
struct ArrangementMatch {
  double dx = 0;
  double dy = 0;
  ScreenMapping now;
  ScreenMapping out;
};

// Pairs of a remembered and a live monitor of equal signature vote for
// their offset; the winner needs at least 2 votes and no tie. Only (0, 0)
// votes while the primary monitor is unchanged. None unless the
// arrangement is a sound one of at least 2 monitors whose layout key is
// `layout`.
std::optional<ArrangementMatch> vote_arrangement_offset(std::string_view layout, std::span<const ScreenInfo> screens,
                                                        const std::optional<std::vector<ScreenDesc>>& arrangement);

// The entry of the remembered monitor: same name, signature and position,
// else same name and signature.
std::optional<std::size_t> find_in_arrangement(std::span<const ScreenDesc> arrangement, const ScreenDesc& remembered);

// Where a remembered monitor at (x, y) lies now, by the one offset the
// assigned items agree on; (x, y) itself without a usable arrangement or
// without any offset; none when the assigned items moved apart.
std::optional<std::pair<double, double>> expected_screen_position(
    double x, double y, std::span<const LayoutItem> items, std::span<const std::optional<std::size_t>> assigned,
    std::span<const ScreenInfo> screens, std::string_view layout,
    const std::optional<std::vector<ScreenDesc>>& arrangement);

// One entry per item of split_layout_key(layout): its live monitor or none,
// no monitor given twice. The arrangement vote decides when it matches;
// otherwise exact name and signature, then a name swap, a new name never
// seen with the old one, and the remembered monitor's own position.
ScreenMapping map_layout_to_screens(std::string_view layout, std::span<const ScreenInfo> screens,
                                    const std::optional<PartnerPairs>& partners, const std::optional<ScreenDesc>& hint,
                                    const std::optional<std::vector<ScreenDesc>>& arrangement);

// The signature of a monitor record.
std::string signature_of(const ScreenInfo& s);
std::string signature_of(const ScreenDesc& s);
std::string_view name_of(const std::optional<std::string>& name);

}  // namespace zr::window_slots
