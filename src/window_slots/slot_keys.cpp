#include "window_slots/slot_keys.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace zr::window_slots {

namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes the UTF-8 sequence that starts at `pos` (which must be inside the
// text). A byte that does not start a complete, shortest-form sequence of a
// scalar value decodes as U+FFFD on its own and the next byte starts afresh.
Decoded decode_at(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) lo = 0xA0;  // shorter form exists
    if (b0 == 0xED) hi = 0x9F;  // surrogates are not scalar values
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return {kReplacement, 1};
  }
  if (pos + length > s.size()) return {kReplacement, 1};
  const unsigned char b1 = byte(pos + 1);
  if (b1 < lo || b1 > hi) return {kReplacement, 1};
  char32_t cp = b0 & (0xFF >> (length + 1));
  cp = (cp << 6) | (b1 & 0x3F);
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_continuation(byte(pos + i))) return {kReplacement, 1};
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  return {cp, length};
}

// Yields the UTF-16 code units of a UTF-8 text one at a time.
class Utf16Units {
 public:
  explicit Utf16Units(std::string_view s) : s_(s) {}

  std::optional<char16_t> next() {
    if (has_low_surrogate_) {
      const char16_t unit = low_surrogate_;
      has_low_surrogate_ = false;
      return unit;
    }
    if (pos_ >= s_.size()) return std::nullopt;
    const Decoded d = decode_at(s_, pos_);
    pos_ += d.length;
    if (d.code_point < 0x10000) return static_cast<char16_t>(d.code_point);
    const char32_t v = d.code_point - 0x10000;
    low_surrogate_ = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    has_low_surrogate_ = true;
    return static_cast<char16_t>(0xD800 + (v >> 10));
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
  // A flag and a unit rather than an optional: GCC 12 at -O2 wrongly reports
  // the optional's value as maybe uninitialised.
  char16_t low_surrogate_ = 0;
  bool has_low_surrogate_ = false;
};

std::string scale_text(double scale) {
  if (scale == 0) return "0";  // both zeros; a plain conversion would write "-0"
  // The shortest round-trip digits, then written out in positional form the
  // way the page's Number#toString does once its exponent is expanded. A
  // fixed-format conversion agrees below 2^53 but prints the exact binary
  // value above it (1.25e23 as 124999999999999997902848), which the page
  // never does.
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, scale, std::chars_format::scientific);
  if (ec != std::errc()) return "0";
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e = sci.find('e');
  if (e == std::string_view::npos) return std::string(sci);  // inf or nan; callers never pass them
  std::string_view mantissa = sci.substr(0, e);
  int exponent = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  std::string text;
  if (mantissa.front() == '-') {
    text = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits(mantissa.substr(0, 1));
  if (mantissa.size() > 2) digits += mantissa.substr(2);  // skip the point
  // Digits d1 d2 ... stand for d1.d2... x 10^exponent; the point goes after
  // `whole` digits.
  const long whole = 1L + exponent;
  const auto count = static_cast<long>(digits.size());
  if (whole <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-whole), '0') + digits;
  } else if (whole >= count) {
    text += digits + std::string(static_cast<std::size_t>(whole - count), '0');
  } else {
    text += digits.substr(0, static_cast<std::size_t>(whole)) + "." + digits.substr(static_cast<std::size_t>(whole));
  }
  return text;
}

template <class Screen>
std::string item_key(const Screen& s) {
  return s.name.value_or("") + ":" + screen_signature(s.width, s.height, s.scale);
}

template <class Screen>
std::string key_of(std::span<const Screen> screens) {
  std::vector<std::string> items;
  items.reserve(screens.size());
  for (const Screen& s : screens) items.push_back(item_key(s));
  items = sort_by_utf16(std::move(items));
  std::string key;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) key += '|';
    key += items[i];
  }
  return key;
}

LayoutItem split_item(std::string_view item) {
  const std::size_t colon = item.rfind(':');
  if (colon != std::string_view::npos) {
    return {std::string(item.substr(0, colon)), std::string(item.substr(colon + 1))};
  }
  if (item.empty()) return {};
  // No colon: the split point is the first character, which is dropped whole
  // so that the signature stays valid UTF-8.
  return {std::string(), std::string(item.substr(decode_at(item, 0).length))};
}

}  // namespace

double round_half_up(double v) { return std::floor(v + 0.5); }

std::int64_t rounded_int64(double v) {
  using Limits = std::numeric_limits<std::int64_t>;
  const double r = round_half_up(v);
  if (std::isnan(r)) return 0;
  // 2^63 is exact in a double; anything at or above it does not fit.
  if (r >= 9223372036854775808.0) return Limits::max();
  if (r <= -9223372036854775808.0) return Limits::min();
  return static_cast<std::int64_t>(r);
}

std::string screen_signature(double width, double height, double scale) {
  return std::to_string(rounded_int64(width)) + "x" + std::to_string(rounded_int64(height)) + "@" + scale_text(scale);
}

std::string screen_item_key(const ScreenInfo& screen) { return item_key(screen); }
std::string screen_item_key(const ScreenDesc& screen) { return item_key(screen); }

std::string current_layout_key(std::span<const ScreenInfo> screens) { return key_of(screens); }
std::string layout_key(std::span<const ScreenDesc> screens) { return key_of(screens); }

std::weak_ordering compare_utf16(std::string_view a, std::string_view b) {
  Utf16Units ua(a);
  Utf16Units ub(b);
  for (;;) {
    const std::optional<char16_t> x = ua.next();
    const std::optional<char16_t> y = ub.next();
    if (!x || !y) return x.has_value() <=> y.has_value();  // the shorter text is smaller
    if (*x != *y) return *x <=> *y;
  }
}

std::vector<std::string> sort_by_utf16(std::vector<std::string> texts) {
  std::stable_sort(texts.begin(), texts.end(),
                   [](const std::string& a, const std::string& b) { return compare_utf16(a, b) < 0; });
  return texts;
}

std::vector<LayoutItem> split_layout_key(std::string_view key) {
  std::vector<LayoutItem> items;
  if (key.empty()) return items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = key.find('|', start);
    items.push_back(split_item(key.substr(start, bar == std::string_view::npos ? key.npos : bar - start)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return items;
}

std::vector<std::string> layout_names(std::string_view key) {
  std::vector<std::string> names;
  for (LayoutItem& item : split_layout_key(key)) names.push_back(std::move(item.name));
  return names;
}

PartnerPairs partner_pairs_from_layout_keys(std::span<const std::string> keys) {
  PartnerPairs pairs;
  for (const std::string& key : keys) {
    std::vector<std::string> kept;
    for (std::string& name : layout_names(key)) {
      if (!name.empty() && std::find(kept.begin(), kept.end(), name) == kept.end()) kept.push_back(std::move(name));
    }
    for (const std::string& a : kept) {
      for (const std::string& b : kept) {
        if (a != b) pairs.emplace(a, b);
      }
    }
  }
  return pairs;
}

bool names_seen_together(const std::optional<PartnerPairs>& pairs, std::string_view a, std::string_view b) {
  return pairs && pairs->contains({std::string(a), std::string(b)});
}

LayoutVerdict settle_screen_key(LayoutWatch& watch, std::string_view key, std::uint64_t now_ms) {
  if (!watch.candidate_key) {
    if (!watch.stable_key) {
      watch.stable_key = std::string(key);
      return LayoutVerdict::Unchanged;
    }
    if (*watch.stable_key == key) return LayoutVerdict::Unchanged;
  } else if (*watch.candidate_key == key) {
    // A clock read earlier than the candidate counts as no time passed, not
    // as an unsigned wrap that would settle at once.
    const std::uint64_t waited = now_ms > watch.candidate_since_ms ? now_ms - watch.candidate_since_ms : 0;
    if (waited < kLayoutSettleMs) return LayoutVerdict::Pending;
    watch.stable_key = std::move(*watch.candidate_key);
    watch.candidate_key.reset();
    watch.candidate_since_ms = 0;
    return LayoutVerdict::Changed;
  }
  watch.candidate_key = std::string(key);
  watch.candidate_since_ms = now_ms;
  return LayoutVerdict::Pending;
}

}  // namespace zr::window_slots
