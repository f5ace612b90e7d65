/*
 * Keeps the reader count, the writer flag and the queue of parked coroutines under one short
 * mutex, in a state object shared by the lock and its guards. A request either enters at once or
 * parks; a guard's release then admits whoever is next and posts each a ready-made Guard. Access
 * is therefore booked before the waiter resumes, and no newcomer can slip in between.
 */
#include "common/async/rw_lock.h"

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "common/async/detail/waiter.h"

namespace zr::async {
namespace detail {

class RwLockState : public std::enable_shared_from_this<RwLockState> {
 public:
  using Guard = AsyncRwLock::Guard;

  // Takes access at once when nobody is queued and the lock is free for this
  // kind of request; otherwise queues behind everybody already waiting.
  boost::asio::awaitable<Guard> acquire(bool exclusive) {
    {
      std::lock_guard lock(m_);
      if (queue_.empty() && can_enter(exclusive)) {
        enter(exclusive);
        co_return Guard(shared_from_this(), exclusive);
      }
    }
    auto park = [self = shared_from_this(), exclusive](WaiterPtr<Guard> w) {
      std::unique_lock lock(self->m_);
      if (self->queue_.empty() && self->can_enter(exclusive)) {
        // Released between the first look and parking.
        self->enter(exclusive);
        // Unlocked first because a Guard dropped while posting would call release(), which takes
        // m_ again.
        lock.unlock();
        w->post(Guard(self, exclusive));
        return;
      }
      self->queue_.push_back(Pending{exclusive, std::move(w)});
    };
    auto result = co_await suspend_with<Guard>(std::move(park));
    co_return result;
  }

  void release(bool exclusive) noexcept {
    std::vector<Pending> granted;
    {
      std::lock_guard lock(m_);
      if (exclusive) {
        writer_ = false;
      } else {
        --readers_;
      }
      // Admits the longest run from the head that can share the lock. With shared, shared,
      // exclusive, shared queued when a writer leaves, the first two enter, readers_ becomes 2 and
      // the exclusive request stops the loop; the last one stays behind it.
      while (!queue_.empty() && can_enter(queue_.front().exclusive)) {
        enter(queue_.front().exclusive);
        granted.push_back(std::move(queue_.front()));
        queue_.pop_front();
        if (granted.back().exclusive) break;
      }
    }
    for (auto& p : granted) p.waiter->post(Guard(shared_from_this(), p.exclusive));
  }

 private:
  struct Pending {
    bool exclusive;
    WaiterPtr<Guard> waiter;
  };

  bool can_enter(bool exclusive) const { return exclusive ? (!writer_ && readers_ == 0) : !writer_; }
  void enter(bool exclusive) {
    if (exclusive) {
      writer_ = true;
    } else {
      ++readers_;
    }
  }

  std::mutex m_;
  std::deque<Pending> queue_;
  // Counts granted shared guards, including those posted but not yet received. It is 0 whenever
  // writer_ is true.
  unsigned readers_ = 0;
  bool writer_ = false;
};

}  // namespace detail

AsyncRwLock::Guard::Guard(std::shared_ptr<detail::RwLockState> state, bool exclusive) noexcept
    : state_(std::move(state)), exclusive_(exclusive) {}

AsyncRwLock::Guard::Guard(Guard&& other) noexcept : state_(std::move(other.state_)), exclusive_(other.exclusive_) {}

AsyncRwLock::Guard& AsyncRwLock::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    exclusive_ = other.exclusive_;
  }
  return *this;
}

AsyncRwLock::Guard::~Guard() { release(); }

void AsyncRwLock::Guard::release() noexcept {
  // Emptying state_ first makes a second release, or the destructor after a release, do nothing.
  if (auto state = std::move(state_)) state->release(exclusive_);
}

AsyncRwLock::AsyncRwLock() : state_(std::make_shared<detail::RwLockState>()) {}
AsyncRwLock::~AsyncRwLock() = default;

boost::asio::awaitable<AsyncRwLock::Guard> AsyncRwLock::shared() { return state_->acquire(false); }
boost::asio::awaitable<AsyncRwLock::Guard> AsyncRwLock::exclusive() { return state_->acquire(true); }

}  // namespace zr::async
