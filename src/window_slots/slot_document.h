#pragma once
// The slots file's JSON form: the writer, and the reader that takes back
// everything the writer wrote while dropping bad entries one by one. The
// same place form answers the places commands and is read by the import.
//
// Written compactly with keys in byte order at every level. A whole finite
// number below 2^53 is written as an integer (1920.0 as 1920, -0 as 0), any
// other finite number in its shortest exact form (1.25), NaN and the
// infinities as null.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "window_slots/slot_store.h"
#include "window_slots/slot_types.h"

namespace zr::window_slots {

using SlotMap = std::map<std::uint32_t, std::vector<SlotPlace>>;

// What one save writes: taken under the data lock, written without it.
struct SlotsSnapshot {
  SlotMap slots;
  std::vector<std::vector<ScreenDesc>> seen;
  bool imported = false;
};

// A JSON number of any form that is finite with a magnitude of at most
// 10,000,000; none otherwise (also for a missing value).
std::optional<double> read_bounded_number(const json::Value* value);

// A screen object; none when it is not an object or x, y, width, height or
// scale (above 0) is not a bounded number. A name that is not a text of 1 to
// 512 bytes is dropped, the screen kept.
std::optional<ScreenDesc> parse_screen_desc(const json::Value& value);

// An array of 2 to 16 valid screens, each wider and higher than 0; none
// otherwise, also for a missing value.
std::optional<std::vector<ScreenDesc>> parse_screen_list(const json::Value* value);

// A place object; none when it is not an object or x, y (bounded), width or
// height (bounded, at least 100) fail. Every other member falls back: scale
// 1, no screen (then no dx, dy), layout "", at 0, no arrangement, not
// maximised.
std::optional<SlotPlace> parse_slot_place(const json::Value& value);

// The "slots" object: keys of an optional "+" and digits that fit 32 bits,
// only 1 to 100; valid places only, newest first, at most 6; slots left
// empty not stored. Keys are taken in byte order, so of "07" and "7" the
// latter wins. Anything but an object gives no slots.
SlotMap parse_slot_map(const json::Value& value);

// One file's bytes as store content (slots, seen, imported; the rest empty,
// generation 0); none when missing, not UTF-8, not JSON, or not an object.
std::optional<SlotData> load_window_slots(std::optional<std::string_view> bytes);

json::Value screen_desc_to_json(const ScreenDesc& screen);
json::Value places_to_json(std::span<const SlotPlace> places);

// The whole file text of a snapshot.
std::string slots_document_text(const SlotsSnapshot& snapshot);

}  // namespace zr::window_slots
