/*
 * Turns reward records from JSON into checked entries, merges lists of them and formats their
 * amounts. parse_reward_entry brings type, time and hash into one form, and reward_entry_key
 * builds an entry's identity from those fields and the size. merge_reward_entries uses that key
 * both to drop duplicates and to break ties in the order, so a change to the normalising or to the
 * key changes which entries count as the same. The functions share no mutable state.
 */
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "common/unicode_space.h"
#include "rewards_ledger/rewards_ledger.h"

namespace zr::ledger {

namespace {

// Only lower-case letters pass, so callers lower the text first.
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Works on ASCII letters alone and ignores the locale; the bytes of other UTF-8 characters pass
// through unchanged.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Whether the decimal text (no sign, grammar already checked) lies above
// the range of a double rather than below it, from where its first non-zero
// digit stands.
bool overflows(std::string_view s) {
  const std::size_t e = s.find_first_of("eE");
  const std::string_view mantissa = s.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = s.substr(e + 1);
    const bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    // The cap keeps a very long exponent from overflowing the integer while leaving it far beyond
    // the range of a double.
    for (const char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
    if (negative) exponent = -exponent;
  }
  const std::size_t dot = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) return false;  // zero
  // `place` is the power of ten of the first non-zero digit, counted so that 0.1 has place 0.
  // "12.5e400" has place 2, and 2 + 400 is positive, so it is too large. "0.001e-400" has place
  // -2, and -402 means too small.
  const long long place = first < dot ? static_cast<long long>(dot - first) : -static_cast<long long>(first - dot) + 1;
  return place + exponent > 0;
}

// The whole text is: sign? (digits (. digits?)? | . digits) ([eE] sign?
// digits)?
bool is_decimal(std::string_view s) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return i - start;
  };
  std::size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // Digits may stand on either side of the point, so "5." and ".5" pass, but a lone "." has none
  // and fails.
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

std::optional<double> number_from_text(std::string_view text) {
  std::string_view s = trim_unicode_white_space(text);
  bool negative = false;
  // The sign is taken off by hand because from_chars does not accept a leading plus. A second sign
  // then fails the grammar check.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  double v = 0;
  const std::string word = ascii_lower(s);
  if (word == "inf" || word == "infinity") {
    v = std::numeric_limits<double>::infinity();
  } else if (word == "nan") {
    v = std::numeric_limits<double>::quiet_NaN();
  } else {
    if (!is_decimal(s)) return std::nullopt;
    // On a range error from_chars leaves `v` untouched and does not tell which end was passed, so
    // overflows decides between infinity and zero.
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc::result_out_of_range)
      v = overflows(s) ? std::numeric_limits<double>::infinity() : 0.0;
    else if (ec != std::errc() || ptr != s.data() + s.size())
      return std::nullopt;
  }
  return negative ? -v : v;
}

constexpr std::string_view kTypes[] = {"REWARD", "MAKER_REBATE", "TAKER_REBATE", "REFERRAL_REWARD"};

// The returned pointer refers into `object` and is valid only while that value lives unchanged.
// Null means the key is absent; a JSON null still gives a pointer.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> normalize_wallet(std::string_view text) {
  const std::string wallet = ascii_lower(trim_unicode_white_space(text));
  // The length is the prefix "0x" plus 40 hex digits. Lowering came first, so "0X" and mixed-case
  // digits are accepted.
  if (wallet.size() != 42 || !wallet.starts_with("0x")) return std::nullopt;
  if (!std::all_of(wallet.begin() + 2, wallet.end(), is_hex)) return std::nullopt;
  return wallet;
}

// Booleans, null, arrays and objects give nothing. Text may yield an infinity or NaN, so callers
// must check that the result is finite.
std::optional<double> value_as_number(const nlohmann::json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return number_from_text(value.get_ref<const std::string&>());
  return std::nullopt;
}

// A bad type, size or timestamp rejects the entry. A missing or malformed hash does not: the entry
// is kept with the hash field as it was initialised.
std::optional<RewardEntry> parse_reward_entry(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  RewardEntry entry;

  const auto* type = member(value, "type");
  if (!type || !type->is_string()) return std::nullopt;
  entry.type = ascii_upper(trim_unicode_white_space(type->get_ref<const std::string&>()));
  if (std::find(std::begin(kTypes), std::end(kTypes), entry.type) == std::end(kTypes)) return std::nullopt;

  const auto* size = member(value, "usdcSize");
  const auto usdc = size ? value_as_number(*size) : std::nullopt;
  // Only the magnitude is limited, so a negative size within the bound is accepted.
  if (!usdc || !std::isfinite(*usdc) || std::fabs(*usdc) > kMaxUsdcSize) return std::nullopt;
  entry.usdcSize = *usdc;

  const auto* time = member(value, "timestamp");
  const auto seconds = time ? value_as_number(*time) : std::nullopt;
  // Writing the test as a negated comparison also turns NaN away. These checks must precede the
  // integer cast, which is undefined for values that do not fit.
  if (!seconds || !std::isfinite(*seconds) || !(*seconds > 0)) return std::nullopt;
  // 2^63 is the first double past the largest 64-bit value.
  entry.timestamp = *seconds >= 9223372036854775808.0 ? std::numeric_limits<std::int64_t>::max()
                                                      : static_cast<std::int64_t>(*seconds);
  // A time of 1700000000000 is taken as milliseconds and becomes 1700000000, while 1700000000 is
  // below the limit and stays as it is.
  if (entry.timestamp >= 10'000'000'000) entry.timestamp /= 1000;  // milliseconds

  if (const auto* hash = member(value, "transactionHash"); hash && hash->is_string()) {
    std::string h = ascii_lower(trim_unicode_white_space(hash->get_ref<const std::string&>()));
    if (h.size() >= 3 && h.size() <= 130 && h.starts_with("0x") && std::all_of(h.begin() + 2, h.end(), is_hex))
      entry.transactionHash = std::move(h);
  }
  return entry;
}

std::string reward_entry_key(const RewardEntry& entry) {
  char buf[64];
  // Six fixed decimals make sizes that round to the same text share a key, so 1.5 and 1.5000001
  // both give "1.500000".
  const auto res = std::to_chars(buf, buf + sizeof buf, entry.usdcSize, std::chars_format::fixed, 6);
  std::string key = entry.transactionHash;
  key.append("|").append(entry.type).append("|").append(buf, res.ptr).append("|");
  key += std::to_string(entry.timestamp);
  return key;
}

std::vector<RewardEntry> merge_reward_entries(const std::vector<RewardEntry>& stored,
                                              const std::vector<RewardEntry>& incoming, std::int64_t now) {
  const std::int64_t lower = now - kWindowBackSeconds, upper = now + kWindowAheadSeconds;
  std::unordered_set<std::string> seen;
  // These pointers refer into the two input lists, which must not change during the merge. Only
  // the entries that survive are copied, at the end.
  std::vector<std::pair<std::string, const RewardEntry*>> taken;
  // Stored entries are visited first, so when both lists hold the same key the stored copy is
  // kept. Both ends of the time window are inclusive.
  for (const auto* list : {&stored, &incoming}) {
    for (const auto& entry : *list) {
      if (entry.timestamp < lower || entry.timestamp > upper) continue;
      std::string key = reward_entry_key(entry);
      if (!seen.insert(key).second) continue;
      taken.emplace_back(std::move(key), &entry);
    }
  }
  // Keys are unique here, so the order is total.
  std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) {
    if (a.second->timestamp != b.second->timestamp) return a.second->timestamp > b.second->timestamp;
    return a.first > b.first;  // unsigned bytes; a proper prefix is smaller
  });
  // The cut must follow the sort: with the newest first, it drops the oldest entries.
  if (taken.size() > kMaxEntries) taken.resize(kMaxEntries);
  std::vector<RewardEntry> out;
  out.reserve(taken.size());
  for (const auto& [key, entry] : taken) out.push_back(*entry);
  return out;
}

std::string format_usdc_size(double v) {
  char buf[400];
  // Zero is excluded so that it takes the fixed form and comes out as "0.0" rather than with an
  // exponent.
  if (v != 0 && std::fabs(v) < 0.00001) {
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string text(buf, res.ptr);
    // The exponent bare: "1e-07" reads "1e-7".
    const std::size_t e = text.find('e');
    // Values in this branch are below 0.00001, so the exponent is negative and its sign is
    // present. For "1.5e-10" the index lands on "1" and nothing is erased; the loop's bound keeps
    // at least one digit.
    std::size_t digits = e + 2;  // past "e-"
    while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
    return text;
  }
  // Without a precision to_chars writes the shortest digits that read back as the same double. A
  // whole number has no point then, so 12 gets ".0" added and becomes "12.0".
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string text(buf, res.ptr);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace zr::ledger
