/*
 * Counts free permits and queues parked coroutines under one short mutex, in a state object that
 * the semaphore and its permits share. Acquiring takes a free permit or parks; releasing a Permit
 * either hands it to the oldest waiter or raises the count.
 */
#include "common/async/semaphore.h"

#include <deque>
#include <mutex>
#include <utility>

#include "common/async/detail/waiter.h"

namespace zr::async {
namespace detail {

class SemaphoreState : public std::enable_shared_from_this<SemaphoreState> {
 public:
  using Permit = AsyncSemaphore::Permit;

  explicit SemaphoreState(std::size_t permits) : free_(permits) {}

  boost::asio::awaitable<Permit> acquire() {
    {
      std::lock_guard lock(m_);
      if (queue_.empty() && free_ > 0) {
        --free_;
        co_return Permit(shared_from_this());
      }
    }
    // The mutex is not held between the first look and this call, so the state is tested again
    // under the lock; otherwise a permit freed in that gap would leave this waiter parked beside
    // it.
    auto park = [self = shared_from_this()](WaiterPtr<Permit> w) {
      std::unique_lock lock(self->m_);
      if (self->queue_.empty() && self->free_ > 0) {
        // Released between the first look and parking.
        --self->free_;
        lock.unlock();
        w->post(Permit(self));
        return;
      }
      self->queue_.push_back(std::move(w));
    };
    auto permit = co_await suspend_with<Permit>(std::move(park));
    co_return permit;
  }

  void release() noexcept {
    WaiterPtr<Permit> next;
    {
      std::lock_guard lock(m_);
      // The count rises only when nobody waits. With 2 permits held and one request queued, the
      // first release leaves free_ at 0 and wakes the waiter; the second finds the queue empty and
      // makes it 1.
      if (queue_.empty()) {
        ++free_;
        return;
      }
      // The permit passes straight to the oldest waiter.
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    next->post(Permit(shared_from_this()));
  }

  std::size_t available() const {
    std::lock_guard lock(m_);
    return free_;
  }

 private:
  mutable std::mutex m_;
  std::deque<WaiterPtr<Permit>> queue_;
  // Is 0 whenever queue_ holds a waiter. A permit on its way to a woken waiter counts as taken.
  std::size_t free_;
};

}  // namespace detail

AsyncSemaphore::Permit::Permit(std::shared_ptr<detail::SemaphoreState> state) noexcept : state_(std::move(state)) {}

AsyncSemaphore::Permit::Permit(Permit&& other) noexcept : state_(std::move(other.state_)) {}

AsyncSemaphore::Permit& AsyncSemaphore::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

AsyncSemaphore::Permit::~Permit() { release(); }

void AsyncSemaphore::Permit::release() noexcept {
  if (auto state = std::move(state_)) state->release();
}

AsyncSemaphore::AsyncSemaphore(std::size_t permits) : state_(std::make_shared<detail::SemaphoreState>(permits)) {}
AsyncSemaphore::~AsyncSemaphore() = default;

boost::asio::awaitable<AsyncSemaphore::Permit> AsyncSemaphore::acquire() { return state_->acquire(); }

std::size_t AsyncSemaphore::available() const { return state_->available(); }

}  // namespace zr::async
