#pragma once
// Who listens for which event, per window. Events reach a window only for
// names it registered through the event plugin's `listen`.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace zr::plugins {

class EventRegistry {
 public:
  std::uint64_t listen(std::string_view label, std::string_view event);
  void unlisten(std::string_view label, std::string_view event, std::uint64_t id);
  bool has(std::string_view label, std::string_view event) const;
  void drop(std::string_view label);

 private:
  mutable std::mutex mu_;
  std::uint64_t next_ = 1;
  std::map<std::string, std::map<std::string, std::set<std::uint64_t>, std::less<>>, std::less<>> by_label_;
};

}  // namespace zr::plugins
