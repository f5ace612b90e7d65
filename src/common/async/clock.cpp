/*
 * Provides two sources of time behind one interface: the steady clock with Asio's timer, and a
 * clock moved only by advance(). In both, a wait yields true once its deadline is reached and
 * false if its timer was cancelled, and a cancel also ends that timer's later waits. The manual
 * clock and its timers share one mutex-guarded State: wait_until() parks a waiter there, and
 * advance() or cancel() takes it out and posts the result after unlocking.
 */
#include "common/async/clock.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "common/async/detail/waiter.h"

namespace zr::async {
namespace {

class RealTimer final : public Timer {
 public:
  explicit RealTimer(const boost::asio::any_io_executor& ex) : timer_(ex) {}

  TimePoint now() const override { return SteadyClock::now(); }

  boost::asio::awaitable<bool> wait_until(TimePoint deadline) override {
    // With the error redirected into ec, a cancelled wait returns false instead of throwing.
    boost::system::error_code ec;
    auto token = boost::asio::redirect_error(boost::asio::use_awaitable, ec);
    co_await boost::asio::async_initiate<decltype(token), void(boost::system::error_code)>(
        [this, deadline](auto handler) {
          // The Asio timer is not safe across threads; cancel() may come from
          // any thread, so both sides touch it only under m_.
          std::lock_guard lock(m_);
          timer_.expires_at(deadline);
          timer_.async_wait(std::move(handler));
          // A cancel() that came before this wait had nothing pending to stop, so the flag ends
          // the wait just started; this has to follow async_wait to have an effect.
          if (cancelled_) timer_.cancel();
        },
        token);
    co_return !ec;
  }

  void cancel() override {
    std::lock_guard lock(m_);
    cancelled_ = true;
    timer_.cancel();
  }

 private:
  std::mutex m_;
  boost::asio::steady_timer timer_;
  bool cancelled_ = false;
};

class RealClock final : public Clock {
 public:
  TimePoint now() const override { return SteadyClock::now(); }
  std::unique_ptr<Timer> make_timer(boost::asio::any_io_executor ex) override {
    return std::make_unique<RealTimer>(std::move(ex));
  }
};

}  // namespace

Clock& real_clock() {
  static auto* clock = new RealClock();  // never destroyed: timers may outlive
                                         // static destruction order
  return *clock;
}

struct ManualClock::State {
  using Key = std::pair<TimePoint, std::uint64_t>;
  struct Parked {
    std::uint64_t timer;
    detail::WaiterPtr<bool> waiter;
  };

  mutable std::mutex m;
  TimePoint now{std::chrono::hours(1)};
  // Second half of the key: waits with equal deadlines stay separate entries and wake in the order
  // they were parked.
  std::uint64_t next_seq = 0;
  std::uint64_t next_timer = 0;
  std::size_t timers_made = 0;
  std::map<Key, Parked> parked;
  std::vector<std::uint64_t> cancelled;

  bool is_cancelled(std::uint64_t timer) const {
    for (auto id : cancelled) {
      if (id == timer) return true;
    }
    return false;
  }
};

namespace {

class ManualTimer final : public Timer {
 public:
  ManualTimer(std::shared_ptr<ManualClock::State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
  // cancel() takes the mutex itself, so the lock here comes after it. The id is then erased to
  // keep the cancelled list from growing with each destroyed timer.
  ~ManualTimer() override {
    cancel();
    std::lock_guard lock(state_->m);
    std::erase(state_->cancelled, id_);
  }

  TimePoint now() const override {
    std::lock_guard lock(state_->m);
    return state_->now;
  }

  boost::asio::awaitable<bool> wait_until(TimePoint deadline) override {
    // The test and the parking share one lock, so neither advance() nor cancel() can slip between
    // them and leave the waiter asleep. Cancellation outranks a deadline already reached.
    auto park = [st = state_, id = id_, deadline](detail::WaiterPtr<bool> w) {
      std::unique_lock lock(st->m);
      if (st->is_cancelled(id) || deadline <= st->now) {
        const bool reached = !st->is_cancelled(id);
        lock.unlock();
        w->post(reached);
        return;
      }
      st->parked.emplace(ManualClock::State::Key{deadline, st->next_seq++},
                         ManualClock::State::Parked{id, std::move(w)});
    };
    auto result = co_await detail::suspend_with<bool>(std::move(park));
    co_return result;
  }

  void cancel() override {
    std::vector<detail::WaiterPtr<bool>> woken;
    {
      std::lock_guard lock(state_->m);
      if (!state_->is_cancelled(id_)) state_->cancelled.push_back(id_);
      for (auto it = state_->parked.begin(); it != state_->parked.end();) {
        if (it->second.timer == id_) {
          woken.push_back(std::move(it->second.waiter));
          it = state_->parked.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& w : woken) w->post(false);
  }

 private:
  std::shared_ptr<ManualClock::State> state_;
  std::uint64_t id_;
};

}  // namespace

ManualClock::ManualClock() : state_(std::make_shared<State>()) {}
// Timers hold the State too, so it outlives the clock while one of them remains.
ManualClock::~ManualClock() = default;

TimePoint ManualClock::now() const {
  std::lock_guard lock(state_->m);
  return state_->now;
}

std::unique_ptr<Timer> ManualClock::make_timer(boost::asio::any_io_executor) {
  std::lock_guard lock(state_->m);
  ++state_->timers_made;
  return std::make_unique<ManualTimer>(state_, state_->next_timer++);
}

void ManualClock::advance(Duration d) {
  std::vector<detail::WaiterPtr<bool>> due;
  {
    std::lock_guard lock(state_->m);
    state_->now += d;
    // The map is sorted by deadline, so the loop stops at the first one still ahead: with waits
    // due in 2 s and 5 s, advancing by 3 s wakes the first and leaves the second 2 s away.
    while (!state_->parked.empty() && state_->parked.begin()->first.first <= state_->now) {
      due.push_back(std::move(state_->parked.begin()->second.waiter));
      state_->parked.erase(state_->parked.begin());
    }
  }
  for (auto& w : due) w->post(true);
}

std::size_t ManualClock::timers_made() const {
  std::lock_guard lock(state_->m);
  return state_->timers_made;
}

std::optional<TimePoint> ManualClock::next_deadline() const {
  std::lock_guard lock(state_->m);
  if (state_->parked.empty()) return std::nullopt;
  return state_->parked.begin()->first.first;
}

}  // namespace zr::async
