// Unicode white space and the wallet-address form.
#include "secrets_bundle/secrets_bundle.h"

namespace zr::secrets {

namespace {

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  // The range stops at U+200A: the zero-width space U+200B lacks the property and counts as text.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

struct CodePoint {
  char32_t value;
  std::size_t length;
};

// Lenient: a byte that does not start a well-formed sequence stands for
// itself and is never white space.
CodePoint decode_at(std::string_view s, std::size_t i) {
  // Callers keep i below s.size(), so this read and the subtraction below stay in range.
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 1) return {b, 1};
  if (len == 0 || s.size() - i < len) return {0xFFFD, 1};
  // Keeps the lead byte's payload bits. For C2 A0 the mask is 0x1F, leaving 2; the next byte's six
  // bits make it 0xA0, the no-break space.
  char32_t cp = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    // Advancing by a single byte lets decoding resume at the very next one, which may start a
    // character of its own.
    if ((c & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, len};
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  // begin == text.size() means no visible character yet. For " ab " begin becomes 1 and end 3,
  // giving "ab"; white space inside stays. The result views the caller's text.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint cp = decode_at(text, i);
    if (!is_white_space(cp.value)) {
      if (begin == text.size()) begin = i;
      end = i + cp.length;
    }
    i += cp.length;
  }
  if (begin == text.size()) return {};
  return text.substr(begin, end - begin);
}

bool contains_white_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint cp = decode_at(text, i);
    if (is_white_space(cp.value)) return true;
    i += cp.length;
  }
  return false;
}

std::optional<std::string> normalize_address(std::string_view text) {
  const std::string_view t = trim_white_space(text);
  // Counted in bytes: two for the prefix and 40 digits. The size test comes first, so t[0] and
  // t[1] exist.
  if (t.size() != 42 || t[0] != '0' || (t[1] != 'x' && t[1] != 'X')) return std::nullopt;
  std::string out = "0x";
  for (const char c : t.substr(2)) {
    if (c >= '0' && c <= '9')
      out.push_back(c);
    else if (c >= 'a' && c <= 'f')
      out.push_back(c);
    else if (c >= 'A' && c <= 'F')
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    else
      return std::nullopt;
  }
  return out;
}

}  // namespace zr::secrets
