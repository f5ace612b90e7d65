/*
 * Hands out the shared mutex of a scope, creating it under the table's lock so that two
 * simultaneous first callers get the same one.
 */
#include "streams/locks.h"

namespace zr::streams {

std::shared_ptr<async::AsyncMutex> ScopeLocks::lock_for(std::string_view scope) {
  return locks_.with([scope](auto& map) {
    auto [it, created] = map.try_emplace(std::string(scope));
    if (created) it->second = std::make_shared<async::AsyncMutex>();
    return it->second;
  });
}

std::size_t ScopeLocks::size() const {
  return locks_.with([](const auto& map) { return map.size(); });
}

}  // namespace zr::streams
