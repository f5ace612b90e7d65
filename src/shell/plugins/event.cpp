#include "shell/plugins/event.h"

namespace zr::plugins {

std::uint64_t EventRegistry::listen(std::string_view label, std::string_view event) {
  std::lock_guard lock(mu_);
  const auto id = next_++;
  by_label_[std::string(label)][std::string(event)].insert(id);
  return id;
}

void EventRegistry::unlisten(std::string_view label, std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mu_);
  const auto window = by_label_.find(label);
  if (window == by_label_.end()) return;
  const auto ids = window->second.find(event);
  if (ids == window->second.end()) return;
  ids->second.erase(id);
  if (ids->second.empty()) window->second.erase(ids);
}

bool EventRegistry::has(std::string_view label, std::string_view event) const {
  std::lock_guard lock(mu_);
  const auto window = by_label_.find(label);
  return window != by_label_.end() && window->second.find(event) != window->second.end();
}

void EventRegistry::drop(std::string_view label) {
  std::lock_guard lock(mu_);
  if (auto window = by_label_.find(label); window != by_label_.end()) by_label_.erase(window);
}

}  // namespace zr::plugins
