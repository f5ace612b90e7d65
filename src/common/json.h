#pragma once
// JSON at the edges of the system. Outside input is read strictly (one value,
// nothing after it, bounded nesting) and what we write for hashing, signing or
// comparing is canonical (keys in byte order, no white space).

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zr::json {

using Value = nlohmann::json;

inline constexpr std::size_t kDefaultMaxDepth = 64;
// The nesting the exchange's stream frames may use; one level more is refused.
inline constexpr std::size_t kStreamMaxDepth = 127;

// Parses exactly one JSON value (white space around it allowed). Fails with a
// short reason on bad syntax, trailing data, nesting deeper than `max_depth`,
// a number too large for a double, or a \u escape that leaves a lone
// surrogate. A repeated member name keeps its last value.
Result<Value> parse_strict(std::string_view text, std::size_t max_depth = kDefaultMaxDepth);
// parse_strict's error for nesting deeper than `max_depth`.
inline constexpr std::string_view kNestedTooDeeply = "json nested too deeply";

// Object keys in byte order at every level, no white space, UTF-8 kept as is.
std::string canonical(const Value& v);

// Compact text in the value's own key order (nlohmann keeps keys sorted).
std::string compact(const Value& v);

}  // namespace zr::json
