#pragma once
// An awaitable mutex: one permit, first come, first served. It is the
// exclusive side of AsyncRwLock and shares its guard.

#include "common/async/rw_lock.h"

namespace zr::async {

class AsyncMutex {
 public:
  using Guard = AsyncRwLock::Guard;

  boost::asio::awaitable<Guard> lock() { return lock_.exclusive(); }

 private:
  AsyncRwLock lock_;
};

}  // namespace zr::async
