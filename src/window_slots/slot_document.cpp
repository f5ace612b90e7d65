/*
 * Converts store content to JSON text and back. Reading descends from load_window_slots through
 * the slot map and the places to the screens; each parser returns none or an empty result on bad
 * input, and its caller decides whether to skip that entry or give up. Writing descends the same
 * way from slots_document_text, leaving out absent members that the reader would restore as
 * absent. Nothing here locks or keeps state between calls, so callers must pass data that does not
 * change meanwhile.
 */
#include "window_slots/slot_document.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "common/utf8.h"
#include "window_slots/slot_order.h"

namespace zr::window_slots {

namespace {

constexpr double kBound = 10'000'000;
constexpr double kMinPlaceSide = 100;
constexpr std::size_t kMaxLayoutBytes = 8192;
constexpr std::size_t kMaxNameBytes = 512;
constexpr std::size_t kMinSetScreens = 2;
constexpr std::size_t kMaxSetScreens = 16;
constexpr double kTwoTo53 = 9'007'199'254'740'992.0;

// The result points into the object and is valid only while that object lives unchanged. Null
// stands for a missing key, which the readers here accept as input.
const json::Value* member(const json::Value& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool literal_true(const json::Value* v) { return v && v->is_boolean() && v->get<bool>(); }

// A null written for a non-finite number is not a number when read back, so a place with such an x
// is dropped on loading, while a null "at" falls back to 0.
json::Value number_json(double v) {
  if (!std::isfinite(v)) return nullptr;
  // The magnitude test has to come before the cast, which is undefined for a double outside the
  // 64-bit range.
  if (v == std::trunc(v) && std::fabs(v) < kTwoTo53) return static_cast<std::int64_t>(v);  // -0 gives 0
  return v;
}

// "+"? digits, fitting 32 bits.
std::optional<std::uint32_t> slot_number(std::string_view key) {
  // One sign at most is removed, so "+7" gives 7, while "+" alone and "++7" give none.
  if (!key.empty() && key.front() == '+') key.remove_prefix(1);
  if (key.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit, so n is below 2^32 before each step and the 64-bit product cannot
    // overflow however long the key is. "4294967295" passes; "4294967296" fails at its last digit.
    if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

json::Value screen_list_json(std::span<const ScreenDesc> screens) {
  json::Value out = json::Value::array();
  for (const ScreenDesc& s : screens) out.push_back(screen_desc_to_json(s));
  return out;
}

}  // namespace

std::optional<double> read_bounded_number(const json::Value* value) {
  if (!value || !value->is_number()) return std::nullopt;
  const double v = value->get<double>();
  // The bound is inclusive on both sides: 10,000,000 and -10,000,000 pass.
  if (!std::isfinite(v) || std::fabs(v) > kBound) return std::nullopt;
  return v;
}

std::optional<ScreenDesc> parse_screen_desc(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  ScreenDesc s;
  if (const auto* name = member(value, "name"); name && name->is_string()) {
    const auto& text = name->get_ref<const std::string&>();
    if (!text.empty() && text.size() <= kMaxNameBytes) s.name = text;
  }
  const auto x = read_bounded_number(member(value, "x"));
  const auto y = read_bounded_number(member(value, "y"));
  const auto w = read_bounded_number(member(value, "width"));
  const auto h = read_bounded_number(member(value, "height"));
  const auto scale = read_bounded_number(member(value, "scale"));
  // Only the scale has to be positive here. A width or height of 0 or less passes for a place's
  // own screen and is refused in parse_screen_list.
  if (!x || !y || !w || !h || !scale || *scale <= 0) return std::nullopt;
  s.x = *x;
  s.y = *y;
  s.width = *w;
  s.height = *h;
  s.scale = *scale;
  return s;
}

std::optional<std::vector<ScreenDesc>> parse_screen_list(const json::Value* value) {
  if (!value || !value->is_array() || value->size() < kMinSetScreens || value->size() > kMaxSetScreens)
    return std::nullopt;
  std::vector<ScreenDesc> out;
  out.reserve(value->size());
  for (const json::Value& element : *value) {
    auto screen = parse_screen_desc(element);
    // One bad screen rejects the whole list, since a list with a gap would describe a different
    // monitor set.
    if (!screen || !(screen->width > 0) || !(screen->height > 0)) return std::nullopt;
    out.push_back(std::move(*screen));
  }
  return out;
}

std::optional<SlotPlace> parse_slot_place(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  const auto x = read_bounded_number(member(value, "x"));
  const auto y = read_bounded_number(member(value, "y"));
  const auto w = read_bounded_number(member(value, "width"));
  const auto h = read_bounded_number(member(value, "height"));
  // These four members alone decide whether the place exists. A side of exactly 100 passes, 99.5
  // does not.
  if (!x || !y || !w || !h || *w < kMinPlaceSide || *h < kMinPlaceSide) return std::nullopt;
  SlotPlace p;
  p.x = *x;
  p.y = *y;
  p.width = *w;
  p.height = *h;
  const auto scale = read_bounded_number(member(value, "scale"));
  p.scale = scale && *scale > 0 ? *scale : 1.0;
  if (const auto* screen = member(value, "screen")) p.screen = parse_screen_desc(*screen);
  // The offsets are read only beside a valid screen, and independently, so one may be present
  // without the other.
  if (p.screen) {
    p.dx = read_bounded_number(member(value, "dx"));
    p.dy = read_bounded_number(member(value, "dy"));
  }
  if (const auto* layout = member(value, "layout"); layout && layout->is_string()) {
    const auto& text = layout->get_ref<const std::string&>();
    // A longer layout text is ignored rather than cut, because a shortened key would be a
    // different key.
    if (text.size() <= kMaxLayoutBytes) p.layout = text;
  }
  if (const auto* at = member(value, "at"); at && at->is_number()) {
    // Read without the 10,000,000 bound, so larger values are kept; only finiteness is required.
    const double v = at->get<double>();
    p.at = std::isfinite(v) ? v : 0.0;
  }
  p.arrangement = parse_screen_list(member(value, "arrangement"));
  p.maximized = literal_true(member(value, "maximized"));
  return p;
}

SlotMap parse_slot_map(const json::Value& value) {
  SlotMap out;
  if (!value.is_object()) return out;
  // nlohmann's objects iterate their keys in byte order already.
  for (auto it = value.begin(); it != value.end(); ++it) {
    const auto slot = slot_number(it.key());
    if (!slot || *slot < kFirstSlot || *slot > kLastSlot || !it->is_array()) continue;
    std::vector<SlotPlace> places;
    for (const json::Value& element : *it)
      if (auto place = parse_slot_place(element)) places.push_back(std::move(*place));
    // Ordering must come before the cut below, or the places kept would depend on their order in
    // the file.
    places = newest_valid_places(places);
    if (places.size() > kMaxPlacesPerSlot) places.resize(kMaxPlacesPerSlot);
    // Stored only when something valid remains, so if "07" holds good places and "7" holds none,
    // slot 7 keeps those from "07".
    if (!places.empty()) out[*slot] = std::move(places);
  }
  return out;
}

std::optional<SlotData> load_window_slots(std::optional<std::string_view> bytes) {
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  auto doc = json::parse_strict(*bytes);
  if (!doc || !doc->is_object()) return std::nullopt;
  SlotData data;
  if (const auto* slots = member(*doc, "slots")) data.slots = parse_slot_map(*slots);
  data.imported = literal_true(member(*doc, "imported"));
  if (const auto* seen = member(*doc, "seen"); seen && seen->is_array()) {
    for (const json::Value& element : *seen) {
      // Counts the sets accepted so far, so invalid entries do not use up the limit.
      if (data.seen.size() == kMaxSeenSets) break;
      if (auto set = parse_screen_list(&element)) data.seen.push_back(std::move(*set));
    }
  }
  return data;
}

json::Value screen_desc_to_json(const ScreenDesc& screen) {
  json::Value out = json::Value::object();
  out["height"] = number_json(screen.height);
  // An absent name is written as null, which parse_screen_desc reads back as no name.
  out["name"] = screen.name ? json::Value(*screen.name) : json::Value(nullptr);
  out["scale"] = number_json(screen.scale);
  out["width"] = number_json(screen.width);
  out["x"] = number_json(screen.x);
  out["y"] = number_json(screen.y);
  return out;
}

json::Value places_to_json(std::span<const SlotPlace> places) {
  json::Value out = json::Value::array();
  for (const SlotPlace& p : places) {
    json::Value o = json::Value::object();
    if (p.arrangement) o["arrangement"] = screen_list_json(*p.arrangement);
    o["at"] = number_json(p.at);
    if (p.dx) o["dx"] = number_json(*p.dx);
    if (p.dy) o["dy"] = number_json(*p.dy);
    o["height"] = number_json(p.height);
    o["layout"] = p.layout;
    o["maximized"] = p.maximized;
    o["scale"] = number_json(p.scale);
    if (p.screen) o["screen"] = screen_desc_to_json(*p.screen);
    o["width"] = number_json(p.width);
    o["x"] = number_json(p.x);
    o["y"] = number_json(p.y);
    out.push_back(std::move(o));
  }
  return out;
}

std::string slots_document_text(const SlotsSnapshot& snapshot) {
  json::Value doc = json::Value::object();
  doc["imported"] = snapshot.imported;
  // Left out when empty; the reader then leaves its list empty, so nothing is lost.
  if (!snapshot.seen.empty()) {
    json::Value seen = json::Value::array();
    for (const auto& set : snapshot.seen) seen.push_back(screen_list_json(set));
    doc["seen"] = std::move(seen);
  }
  json::Value slots = json::Value::object();
  for (const auto& [slot, places] : snapshot.slots)
    if (!places.empty()) slots[std::to_string(slot)] = places_to_json(places);
  doc["slots"] = std::move(slots);
  doc["version"] = 1;
  return json::canonical(doc);
}

}  // namespace zr::window_slots
