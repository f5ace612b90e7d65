// Properties: compare_utf16 is a total order on any three texts (reflexive,
// antisymmetric, transitive), even on bytes that are not UTF-8, and
// split_layout_key cuts a key at every "|" and each item at its last ":".
// The input is split at its first two zero bytes into the three texts; the
// first is also split as a key. A comparator that read past a truncated
// UTF-8 sequence, or ordered a surrogate pair by code point instead of by
// code unit inconsistently, would break the order and with it the slot file's
// sorted keys.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "window_slots/slot_keys.h"

namespace {

using zr::window_slots::compare_utf16;

std::weak_ordering reversed(std::weak_ordering o) {
  if (o < 0) return std::weak_ordering::greater;
  if (o > 0) return std::weak_ordering::less;
  return std::weak_ordering::equivalent;
}

void check_key(std::string_view key) {
  const auto items = zr::window_slots::split_layout_key(key);
  if (key.empty()) {
    FUZZ_CHECK(items.empty(), "an empty key has no items");
    return;
  }
  std::vector<std::string_view> raw;
  for (std::size_t from = 0;;) {
    const auto bar = key.find('|', from);
    raw.push_back(key.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from));
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }
  FUZZ_CHECK(items.size() == raw.size(), "one item per | plus one");
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i].find(':') == std::string_view::npos) continue;
    FUZZ_CHECK(items[i].name + ":" + items[i].signature == raw[i], "an item is its name, a colon and its signature");
    FUZZ_CHECK(items[i].signature.find(':') == std::string::npos, "an item is cut at its last colon");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> texts;
  std::size_t start = 0;
  for (int i = 0; i < 2; ++i) {
    const auto cut = input.find('\0', start);
    if (cut == std::string_view::npos) break;
    texts.push_back(input.substr(start, cut - start));
    start = cut + 1;
  }
  texts.push_back(input.substr(start));
  while (texts.size() < 3) texts.push_back(texts.back());
  const std::string_view a = texts[0], b = texts[1], c = texts[2];

  check_key(a);

  for (auto x : {a, b, c}) FUZZ_CHECK(compare_utf16(x, x) == 0, "a text equals itself");
  FUZZ_CHECK(compare_utf16(a, b) == reversed(compare_utf16(b, a)), "antisymmetric for a, b");
  FUZZ_CHECK(compare_utf16(b, c) == reversed(compare_utf16(c, b)), "antisymmetric for b, c");
  FUZZ_CHECK(compare_utf16(a, c) == reversed(compare_utf16(c, a)), "antisymmetric for a, c");
  const std::string_view all[] = {a, b, c};
  for (auto x : all)
    for (auto y : all)
      for (auto z : all)
        if (compare_utf16(x, y) <= 0 && compare_utf16(y, z) <= 0) FUZZ_CHECK(compare_utf16(x, z) <= 0, "transitive");

  const auto sorted = zr::window_slots::sort_by_utf16({std::string(a), std::string(b), std::string(c)});
  for (std::size_t i = 1; i < sorted.size(); ++i)
    FUZZ_CHECK(compare_utf16(sorted[i - 1], sorted[i]) <= 0, "sorted texts are in order");
  return 0;
}
