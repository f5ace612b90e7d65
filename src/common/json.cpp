#include "common/json.h"

#include <nlohmann/json.hpp>

namespace zr::json {
namespace {

// Rejects deep nesting before the tree is built, so a hostile frame cannot
// exhaust the stack of the recursive parser.
bool depth_within(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"')
      in_string = true;
    else if (c == '{' || c == '[') {
      if (++depth > max_depth) return false;
    } else if (c == '}' || c == ']') {
      if (depth > 0) --depth;
    }
  }
  return true;
}

}  // namespace

Result<Value> parse_strict(std::string_view text, std::size_t max_depth) {
  if (!depth_within(text, max_depth)) return fail(std::string(kNestedTooDeeply));
  Value v = Value::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                         /*ignore_comments=*/false);
  if (v.is_discarded()) return fail("invalid json");
  return v;
}

std::string canonical(const Value& v) {
  // nlohmann's default object is a std::map<std::string, ...>: keys already
  // iterate in byte order, and dump() with no indent writes no white space.
  return v.dump(-1, ' ', /*ensure_ascii=*/false, Value::error_handler_t::replace);
}

std::string compact(const Value& v) { return canonical(v); }

}  // namespace zr::json
