#pragma once
// Time for the async code comes from a Clock, so that tests can move it by hand
// instead of sleeping: real_clock() is the steady clock, ManualClock only moves
// when told to.

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include "common/async/awaitable.h"

namespace zr::async {

using SteadyClock = std::chrono::steady_clock;
using Duration = SteadyClock::duration;
using TimePoint = SteadyClock::time_point;

class Timer {
 public:
  virtual ~Timer() = default;

  virtual TimePoint now() const = 0;
  // Completes with true once the clock has reached the deadline, with false
  // when the timer is cancelled.
  virtual boost::asio::awaitable<bool> wait_until(TimePoint deadline) = 0;
  boost::asio::awaitable<bool> wait_for(Duration d) { return wait_until(now() + d); }
  // Ends the wait in progress and every later one with false. Safe from any
  // thread, also before a wait has begun.
  virtual void cancel() = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;

  virtual TimePoint now() const = 0;
  // The timer resumes its waiters on `ex`.
  virtual std::unique_ptr<Timer> make_timer(boost::asio::any_io_executor ex) = 0;
};

// The process's steady clock. Never destroyed.
Clock& real_clock();

class ManualClock final : public Clock {
 public:
  ManualClock();
  ~ManualClock() override;

  TimePoint now() const override;
  std::unique_ptr<Timer> make_timer(boost::asio::any_io_executor ex) override;

  // Moves the time on and posts the waiters whose deadline has come, earliest
  // deadline first and, for equal deadlines, in the order they began to wait.
  void advance(Duration d);
  std::size_t timers_made() const;
  // The earliest deadline a timer is waiting for, if any is waiting.
  std::optional<TimePoint> next_deadline() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zr::async
