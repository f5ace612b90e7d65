/*
 * Judges clipboard text in steps: cut at the first NUL, limit the length, trim, then test the
 * shape. Blank text is a success without a value, so callers can tell it from a refusal.
 */
#include "clipboard_paste/paste_check.h"

#include <string>

#include "common/unicode_space.h"

namespace zr::clipboard_paste {
namespace {

bool is_hex_digit(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::size_t utf16_units(std::string_view text) noexcept {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80             ? 1
                         : (lead & 0xE0) == 0xC0 ? 2
                         : (lead & 0xF0) == 0xE0 ? 3
                         : (lead & 0xF8) == 0xF0 ? 4
                                                 : 1;
    // The bounds test comes first, so the loop never reads past the end.
    bool whole = i + length <= text.size();
    for (std::size_t k = 1; whole && k < length; ++k) whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    // A broken sequence advances one byte: E2 82 at the end counts 2, while the whole E2 82 AC
    // counts 1.
    if (!whole) length = 1;
    // Characters beyond the first plane take a surrogate pair.
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

bool is_private_key_shape(std::string_view text) noexcept {
  // With the prefix a key is 66 bytes long, without it 64.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.size() != 64) return false;
  for (char c : text)
    if (!is_hex_digit(c)) return false;
  return true;
}

Result<std::optional<SecretString>> check_pasted_text(std::string_view text) {
  if (auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  // Measured before trimming, so 1026 spaces are refused and not reported as blank.
  if (utf16_units(text) > kMaxPasteUtf16Units) return fail(std::string(kNotAKey));
  const std::string_view trimmed = trim_pasted_key_space(text);
  if (trimmed.empty()) return std::optional<SecretString>{};
  if (!is_private_key_shape(trimmed)) return fail(std::string(kNotAKey));
  return std::optional<SecretString>{SecretString(text)};
}

}  // namespace zr::clipboard_paste
