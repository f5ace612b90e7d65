#pragma once
// White space as Unicode defines it (the White_Space property), for trimming
// texts that come from windows or the exchange: credentials, ids, addresses.

#include <string_view>

namespace zr {

bool is_unicode_white_space(char32_t c) noexcept;

// The text without the White_Space characters at both of its ends; characters
// inside stay. Bytes that are not UTF-8 count as ordinary characters.
std::string_view trim_unicode_white_space(std::string_view text) noexcept;

// Empty once trimmed.
inline bool is_blank(std::string_view text) noexcept { return trim_unicode_white_space(text).empty(); }

}  // namespace zr
