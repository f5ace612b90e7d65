#include "common/unicode_space.h"

#include <cstddef>

namespace zr {
namespace {

unsigned char byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Every White_Space character is at most three bytes long in UTF-8, so only
// one- to three-byte sequences need decoding here; anything else is simply not
// white space.
char32_t decode(std::string_view s, std::size_t at, std::size_t& length) {
  unsigned char b0 = byte_at(s, at);
  length = 1;
  if (b0 < 0x80) return b0;
  if ((b0 & 0xE0) == 0xC0 && at + 1 < s.size() && is_continuation(byte_at(s, at + 1))) {
    length = 2;
    return (char32_t{b0 & 0x1Fu} << 6) | (byte_at(s, at + 1) & 0x3Fu);
  }
  if ((b0 & 0xF0) == 0xE0 && at + 2 < s.size() && is_continuation(byte_at(s, at + 1)) &&
      is_continuation(byte_at(s, at + 2))) {
    length = 3;
    return (char32_t{b0 & 0x0Fu} << 12) | (char32_t{byte_at(s, at + 1) & 0x3Fu} << 6) | (byte_at(s, at + 2) & 0x3Fu);
  }
  return 0xFFFD;  // not white space
}

using SpaceTest = bool (*)(char32_t) noexcept;

// Length of the white-space character that ends at `end`, or 0.
std::size_t trailing_space(std::string_view s, std::size_t end, SpaceTest is_space) {
  std::size_t start = end;
  // Step back over at most two continuation bytes to the lead byte.
  while (start > 0 && end - start < 3) {
    --start;
    if (!is_continuation(byte_at(s, start))) break;
  }
  for (std::size_t from = start; from < end; ++from) {
    std::size_t length = 0;
    char32_t c = decode(s, from, length);
    if (from + length == end) return is_space(c) ? length : 0;
  }
  return 0;
}

}  // namespace

bool is_unicode_white_space(char32_t c) noexcept {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

std::string_view trim(std::string_view text, SpaceTest is_space) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!is_space(decode(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t length = trailing_space(text, end, is_space);
    if (length == 0 || end - length < begin) break;
    end -= length;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) noexcept { return trim(text, is_unicode_white_space); }

bool is_pasted_key_space(char32_t c) noexcept { return c == 0xFEFF || (c != 0x85 && is_unicode_white_space(c)); }

std::string_view trim_pasted_key_space(std::string_view text) noexcept { return trim(text, is_pasted_key_space); }

}  // namespace zr
