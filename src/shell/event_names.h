#pragma once
// How the back end names an event meant for one window. Pages listen for
// these names, so every sender builds them here.

#include <string>
#include <string_view>

namespace zr::shell {

// event + "//" + label, e.g. "stream-data//main".
inline std::string window_event_name(std::string_view event, std::string_view label) {
  std::string name;
  name.reserve(event.size() + 2 + label.size());
  name.append(event).append("//").append(label);
  return name;
}

}  // namespace zr::shell
