#pragma once
// The one judge of whether bytes are text: well-formed UTF-8, shortest forms
// only, no surrogates, nothing past U+10FFFF.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zr {

// The well-formed character at the start of `s` (not empty): its length in
// bytes with its code point in `cp`, or 0 when none begins there. Allocates
// nothing and takes no lock, so a signal handler may call it too.
inline std::size_t utf8_char_at(std::string_view s, std::uint32_t& cp) noexcept {
  const auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  std::size_t len = 0;
  if ((b & 0xE0) == 0xC0) {
    len = 2;
    cp = b & 0x1Fu;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3;
    cp = b & 0x0Fu;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4;
    cp = b & 0x07u;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3Fu);
  }
  constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

inline bool is_valid_utf8(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    std::uint32_t cp = 0;
    const std::size_t len = utf8_char_at(s.substr(i), cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// The text with every byte that begins no well-formed character replaced by
// U+FFFD, so names from outside can always be keyed, sorted and written.
inline std::string repair_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::uint32_t cp = 0;
    const std::size_t len = utf8_char_at(s.substr(i), cp);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace zr
