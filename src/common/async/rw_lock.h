#pragma once
// An awaitable read/write lock with strict first-come, first-served order.
//
// Requests are served in arrival order: a waiting exclusive request blocks
// every shared request that arrives after it, and consecutive shared requests
// at the head of the queue enter together. There is no time limit and no
// reentrancy (a holder that asks again waits for itself). A woken waiter is
// resumed on its own executor, never inline in the releasing thread.

#include <memory>

#include "common/async/awaitable.h"

namespace zr::async {

namespace detail {
class RwLockState;
}

class AsyncRwLock {
 public:
  // Holds shared or exclusive access until destroyed or released. It may be
  // moved to, and released on, any thread; it keeps the lock's state alive.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard();

    bool owns() const noexcept { return state_ != nullptr; }
    bool exclusive() const noexcept { return exclusive_; }
    void release() noexcept;

   private:
    friend class detail::RwLockState;
    Guard(std::shared_ptr<detail::RwLockState> state, bool exclusive) noexcept;
    std::shared_ptr<detail::RwLockState> state_;
    bool exclusive_ = false;
  };

  AsyncRwLock();
  AsyncRwLock(const AsyncRwLock&) = delete;
  AsyncRwLock& operator=(const AsyncRwLock&) = delete;
  ~AsyncRwLock();

  boost::asio::awaitable<Guard> shared();
  boost::asio::awaitable<Guard> exclusive();

 private:
  std::shared_ptr<detail::RwLockState> state_;
};

}  // namespace zr::async
