#pragma once
// What the sign-in page's Paste button may be given: the clipboard's text only
// when it is a private key. The reading of the clipboard itself is elsewhere;
// this is the check between the read and the answer.

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "common/secret_string.h"

namespace zr::clipboard_paste {

inline constexpr std::string_view kRestricted =
    "The clipboard is read here only for the Paste button on the sign-in page.";
inline constexpr std::string_view kUnreadable = "The clipboard could not be read.";
inline constexpr std::string_view kNotAKey = "The clipboard does not hold a private key.";

// A key with its "0x" and some space around it fits easily; anything longer
// is not looked at.
inline constexpr std::size_t kMaxPasteUtf16Units = 1025;

// Length of the text in UTF-16 code units, as the page would count it; bytes
// that are not UTF-8 count one each.
std::size_t utf16_units(std::string_view text) noexcept;

// Optional "0x" or "0X", then exactly 64 hex digits.
bool is_private_key_shape(std::string_view text) noexcept;

// The clipboard text up to its first NUL, untrimmed, when it is a key once the
// space around it is taken off; nullopt when nothing but space is left; the
// refusal kNotAKey otherwise. The refusal never repeats the text.
Result<std::optional<SecretString>> check_pasted_text(std::string_view text);

}  // namespace zr::clipboard_paste
