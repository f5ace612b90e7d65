#include "streams/locks.h"

namespace zr::streams {

// Both live for the whole process: stop tasks may still run during exit.
async::AsyncRwLock& STREAM_GATE() {
  static auto* gate = new async::AsyncRwLock();
  return *gate;
}

ScopeLocks& SCOPE_LOCKS() {
  static auto* locks = new ScopeLocks();
  return *locks;
}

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

std::shared_ptr<async::AsyncMutex> scope_lock(std::string_view scope) { return SCOPE_LOCKS().lock_for(scope); }

}  // namespace zr::streams
