#pragma once
// An awaitable counting semaphore: a fixed number of permits, handed out
// first come, first served. A request that finds a free permit but others
// already queued waits behind them, so no latecomer overtakes a waiter.

#include <cstddef>
#include <memory>

#include "common/async/awaitable.h"

namespace zr::async {

namespace detail {
class SemaphoreState;
}

class AsyncSemaphore {
 public:
  // Holds one permit until destroyed or released. It may be moved to, and
  // released on, any thread; it keeps the semaphore's state alive.
  class Permit {
   public:
    Permit() = default;
    Permit(Permit&& other) noexcept;
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit();

    bool owns() const noexcept { return state_ != nullptr; }
    void release() noexcept;

   private:
    friend class detail::SemaphoreState;
    explicit Permit(std::shared_ptr<detail::SemaphoreState> state) noexcept;
    std::shared_ptr<detail::SemaphoreState> state_;
  };

  explicit AsyncSemaphore(std::size_t permits);
  AsyncSemaphore(const AsyncSemaphore&) = delete;
  AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;
  ~AsyncSemaphore();

  // A woken waiter is resumed on its own executor, never inline in the
  // releasing thread.
  boost::asio::awaitable<Permit> acquire();

  // Permits free right now; for tests and diagnostics.
  std::size_t available() const;

 private:
  std::shared_ptr<detail::SemaphoreState> state_;
};

}  // namespace zr::async
