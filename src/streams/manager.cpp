/*
 * Checks event names against fixed ASCII ranges, so the answer does not depend on the locale.
 */
#include "streams/manager.h"

#include <algorithm>

namespace zr::streams {

bool shell_accepts_event_name(std::string_view name) noexcept {
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

}  // namespace zr::streams
