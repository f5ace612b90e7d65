#pragma once
// A shell with windows by label and a channel task that records the control
// texts it receives, for the stream command tests.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/async/clock.h"
#include "common/async/runtime.h"
#include "streams/block_on.h"
#include "streams/manager.h"

namespace zr::streams::testing {

struct Emitted {
  std::string label;
  std::string name;
  std::string payload;
};

class FakeWindows final : public StreamWindows {
 public:
  void open(const std::string& label);
  void destroy(const std::string& label);
  void set_closing(const std::string& label, bool closing);
  std::vector<Emitted> emitted() const;

  bool window_open(std::string_view label) const override;
  bool is_window_closing(std::string_view label) const override;
  void forget_closing_window(std::string_view label) override;
  bool has_web_window(std::string_view label) const override;
  std::vector<std::string> window_labels() const override;
  void emit(std::string_view label, std::string event_name, std::string payload_json) override;

 private:
  mutable std::mutex m_;
  std::set<std::string, std::less<>> open_;
  std::set<std::string, std::less<>> closing_;
  std::vector<Emitted> emitted_;
};

// One started channel task, as the fake saw it.
struct FakeTask {
  std::string scope;
  std::string channel;
  std::string url;
  std::string first_subscribe;
  SubscribeCell cell;
  std::atomic<bool> got_stop{false};
  std::atomic<bool> ended{false};
  std::optional<async::TaskOutcome> outcome;  // under the spawner's mutex
  std::vector<std::string> sent;              // under the spawner's mutex
};

class FakeTasks {
 public:
  explicit FakeTasks(boost::asio::any_io_executor ex) : ex_(std::move(ex)) {}
  // Tasks started from now on ignore Stop until aborted.
  void set_stubborn(bool stubborn) { stubborn_ = stubborn; }
  SpawnChannelTask spawner();
  std::vector<std::shared_ptr<FakeTask>> started() const;
  std::vector<std::string> sent(const FakeTask& task) const;
  std::optional<async::TaskOutcome> outcome(const FakeTask& task) const;
  std::string cell_text(const FakeTask& task) const;

 private:
  boost::asio::any_io_executor ex_;
  std::atomic<bool> stubborn_{false};
  mutable std::shared_ptr<std::mutex> m_ = std::make_shared<std::mutex>();
  std::vector<std::shared_ptr<FakeTask>> started_;
};

// Waits, polling, until `done` holds; false after 10 s. The limit is only
// reached when the test fails: a loaded machine can take seconds to run the
// runtime's threads, and a short limit made passing cases fail there.
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// A registry, locks, fake shell and fake tasks of their own per test.
struct StreamFixture {
  async::Runtime runtime;
  GuardedRegistry registry;
  async::AsyncRwLock gate;
  ScopeLocks locks;
  FakeWindows windows;
  FakeTasks tasks{runtime.executor()};
  // The stop limit passes only when a test moves this clock: a task that ends
  // on its Stop is waited for, however long a loaded machine takes to run it.
  async::ManualClock clock;
  StreamManager manager{registry, windows, tasks.spawner(), gate, locks, async::kTaskStopLimit, clock};

  // Once a stop wait has begun, moves the clock past its limit and gives the
  // deadline it waited for; moves the clock anyway when none began.
  std::optional<async::TimePoint> pass_stop_limit() {
    std::optional<async::TimePoint> deadline;
    (void)eventually([&] { return (deadline = clock.next_deadline()).has_value(); });
    clock.advance(manager.stop_limit);
    return deadline;
  }

  template <class T>
  T run(boost::asio::awaitable<T> work) {
    return block_on(runtime.executor(), std::move(work)).value();
  }
  void run(boost::asio::awaitable<void> work) { (void)run(done_after(std::move(work))); }

 private:
  static boost::asio::awaitable<bool> done_after(boost::asio::awaitable<void> work) {
    co_await std::move(work);
    co_return true;
  }
};

}  // namespace zr::streams::testing
