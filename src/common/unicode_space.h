#pragma once
// White space as Unicode defines it (the White_Space property), for trimming
// texts that come from windows or the exchange: credentials, ids, addresses.

#include <string_view>

namespace zr {

bool is_unicode_white_space(char32_t c) noexcept;

// The text without the White_Space characters at both of its ends; characters
// inside stay. Bytes that are not UTF-8 count as ordinary characters.
std::string_view trim_unicode_white_space(std::string_view text) noexcept;

// For a pasted private key: White_Space without U+0085 (a key followed by
// it is refused, as a stray control character), plus U+FEFF, the byte-order
// mark that editors put in front of copied text.
bool is_pasted_key_space(char32_t c) noexcept;
std::string_view trim_pasted_key_space(std::string_view text) noexcept;

// Empty once trimmed.
inline bool is_blank(std::string_view text) noexcept { return trim_unicode_white_space(text).empty(); }

}  // namespace zr
