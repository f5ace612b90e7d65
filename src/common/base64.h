#pragma once
// Standard base64 (RFC 4648, with padding): binary bodies carried in the
// text answers of back-end commands.

#include <string>
#include <string_view>

#include "common/result.h"

namespace zr {

std::string base64_encode(std::string_view bytes);
// Refuses a text whose length is not a multiple of 4, a character outside the
// alphabet, or padding anywhere but the end.
Result<std::string> base64_decode(std::string_view text);

}  // namespace zr
