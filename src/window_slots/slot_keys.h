#pragma once
// The texts that identify a monitor and a monitor set, and the order they are
// sorted in. They are written into the slots file and rebuilt by the web
// interface from its own numbers, so they must come out byte for byte the
// same on both sides: the rounding, the number texts and the UTF-16 order all
// follow what the page's JavaScript does.

#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "window_slots/slot_types.h"

namespace zr::window_slots {

// floor(v + 0.5) in double: halves go up, so -2.5 gives -2, never -3.
double round_half_up(double v);

// round_half_up as a signed 64-bit integer: saturates at both ends, NaN gives 0.
std::int64_t rounded_int64(double v);

// "<width>x<height>@<scale>", e.g. 1920x1080@1 or 2560x1440@1.25. The scale is
// the shortest text that reads back as the same double, never with an exponent.
std::string screen_signature(double width, double height, double scale);

// "<name>:<signature>", the name empty when absent.
std::string screen_item_key(const ScreenInfo& screen);
std::string screen_item_key(const ScreenDesc& screen);

// The item keys sorted by compare_utf16 and joined with "|"; duplicates stay
// and positions never enter, so a rearranged monitor set keeps its key.
std::string current_layout_key(std::span<const ScreenInfo> screens);
std::string layout_key(std::span<const ScreenDesc> screens);

// Order of the UTF-16 code units of the two texts (the order of JavaScript's
// string comparison). Each byte that is not part of valid UTF-8 counts as
// U+FFFD, so the order is total even on a malformed monitor name.
std::weak_ordering compare_utf16(std::string_view a, std::string_view b);

// Stable ascending sort by compare_utf16.
std::vector<std::string> sort_by_utf16(std::vector<std::string> texts);

struct LayoutItem {
  std::string name;
  std::string signature;
  bool operator==(const LayoutItem&) const = default;
};

// Splits at every "|" (empty items stay, a trailing one too), each item at its
// last ":". An item without ":" loses its first character. "" gives no items.
std::vector<LayoutItem> split_layout_key(std::string_view key);

// The name part of every item, in order, duplicates and empty names kept.
std::vector<std::string> layout_names(std::string_view key);

// Ordered pairs (a, b) of distinct non-empty monitor names that occurred
// together in one layout key.
using PartnerPairs = std::set<std::pair<std::string, std::string>>;

// Both orders of every pair of distinct non-empty names within each key.
PartnerPairs partner_pairs_from_layout_keys(std::span<const std::string> keys);

// Whether a and b were attached together; false when no set is known.
bool names_seen_together(const std::optional<PartnerPairs>& pairs, std::string_view a, std::string_view b);

enum class LayoutVerdict : std::uint8_t { Unchanged = 0, Pending = 1, Changed = 2 };

// Follows the observed layout key: a new key counts only after it has been
// observed unchanged for 2,000 ms of the slot clock, and a key that flickers
// away and back also runs through the two seconds.
LayoutVerdict settle_screen_key(LayoutWatch& watch, std::string_view key, std::uint64_t now_ms);

inline constexpr std::uint64_t kLayoutSettleMs = 2000;

}  // namespace zr::window_slots
