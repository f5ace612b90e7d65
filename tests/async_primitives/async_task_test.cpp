/*
 * Follows a spawned task through its life: how the end of its body becomes an outcome, what an
 * abort does before, during and after a wait, and what a dropped handle changes. All but the last
 * test run on an io_context that moves only inside drain(), so a task stands still between drains
 * and can be inspected there. An abort ends a task at a wait made through its TaskContext by
 * unwinding the coroutine, which lets its locals go. The last test uses a thread pool to race
 * abort() against a running task.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "async_primitives/async_support.h"
#include "common/async/clock.h"
#include "common/async/mutex.h"
#include "common/async/task.h"

namespace {

namespace asio = boost::asio;
using std::chrono::seconds;
using zr::async::AsyncMutex;
using zr::async::ManualClock;
using zr::async::spawn_task;
using zr::async::TaskContext;
using zr::async::TaskHandle;
using zr::async::TaskOutcome;
using zr::async::UnboundedChannel;
using zr::async::testing::drain;
using zr::async::testing::start;

// Puts the rest of the coroutine at the back of ex's queue. The wait does not go through
// ctx.guard, so the loop that uses it checks for an abort itself, through if_alive.
asio::awaitable<void> yield_to(const asio::any_io_executor& ex) {
  auto op = asio::post(ex, asio::use_awaitable);
  co_await std::move(op);
}

TEST(Task, EndsWithTheOutcomeOfItsBodyAndReleasesWhatItHeld) {
  struct Case {
    const char* name;
    std::function<asio::awaitable<void>(TaskContext, AsyncMutex&, ManualClock&)> body;
    bool abort_while_waiting;
    TaskOutcome expected;
  };
  const std::vector<Case> table = {
      {"returns", [](TaskContext, AsyncMutex& m, ManualClock&) -> asio::awaitable<void> { auto g = co_await m.lock(); },
       false, TaskOutcome::finished},
      {"throws while holding the mutex",
       [](TaskContext, AsyncMutex& m, ManualClock&) -> asio::awaitable<void> {
         auto g = co_await m.lock();
         throw std::runtime_error("boom");
       },
       false, TaskOutcome::failed},
      {"aborted in a guarded timer wait while holding the mutex",
       [](TaskContext ctx, AsyncMutex& m, ManualClock& clock) -> asio::awaitable<void> {
         auto g = co_await m.lock();
         auto timer = clock.make_timer(ctx.executor());
         auto wait = ctx.guard(timer->wait_for(seconds(60)), [&timer] { timer->cancel(); });
         co_await std::move(wait);
         ADD_FAILURE() << "ran on after the abort";
       },
       true, TaskOutcome::aborted},
  };

  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    AsyncMutex mutex;
    ManualClock clock;
    auto handle = spawn_task(io.get_executor(), [&](TaskContext ctx) { return c.body(ctx, mutex, clock); });
    drain(io);
    if (c.abort_while_waiting) {
      EXPECT_FALSE(handle.done());
      std::thread([&handle] { handle.abort(); }).join();
      drain(io);
    }
    ASSERT_TRUE(handle.done());
    EXPECT_EQ(handle.outcome(), c.expected);

    // Stays empty if the join never completes, which then compares unequal to the expected outcome
    // instead of hanging the test.
    std::optional<TaskOutcome> joined;
    bool relocked = false;
    start(io, [&]() -> asio::awaitable<void> {
      joined = co_await handle.join();
      // With the mutex still held by the task this would stay suspended, drain() would run out of
      // handlers and relocked would stay false.
      auto g = co_await mutex.lock();
      relocked = true;
    });
    drain(io);
    EXPECT_EQ(joined, c.expected);
    EXPECT_TRUE(relocked) << "the task's guard was released by unwinding";
  }
}

TEST(Task, AbortIsHarmlessOnAFinishedTaskAndWhenRepeated) {
  asio::io_context io;
  auto finished = spawn_task(io.get_executor(), [](TaskContext) -> asio::awaitable<void> { co_return; });
  drain(io);
  finished.abort();
  EXPECT_EQ(finished.outcome(), TaskOutcome::finished);

  auto [tx, rx] = UnboundedChannel<int>::make();
  // rx is captured by reference and stays owned by the test, so unwinding the task does not close
  // the channel and the send at the end can succeed.
  auto waiting = spawn_task(io.get_executor(), [&rx = rx](TaskContext ctx) -> asio::awaitable<void> {
    [[maybe_unused]] auto got = co_await ctx.recv(rx);
    ADD_FAILURE() << "ran on after the abort";
  });
  drain(io);
  waiting.abort();
  waiting.abort();
  drain(io);
  EXPECT_EQ(waiting.outcome(), TaskOutcome::aborted);
  EXPECT_TRUE(tx.send(1)) << "the receiver still exists; only its wait was woken";
}

TEST(Task, AbortBeforeAGuardedWaitBeginsEndsTheTaskAtThatWait) {
  asio::io_context io;
  auto [tx, rx] = UnboundedChannel<int>::make();
  bool reached_wait = false;
  auto handle = spawn_task(io.get_executor(), [&rx = rx, &reached_wait](TaskContext ctx) -> asio::awaitable<void> {
    reached_wait = true;
    [[maybe_unused]] auto got = co_await ctx.recv(rx);
    ADD_FAILURE() << "waited although aborted";
  });
  handle.abort();  // the body has not started yet
  drain(io);
  // An early abort does not keep the body from starting; it makes the first guarded wait end the
  // task.
  EXPECT_TRUE(reached_wait);
  EXPECT_EQ(handle.outcome(), TaskOutcome::aborted);
}

TEST(Task, DroppingTheHandleLeavesTheTaskRunning) {
  asio::io_context io;
  auto [tx, rx] = UnboundedChannel<int>::make();
  std::vector<int> seen;
  spawn_task(io.get_executor(), [&rx = rx, &seen](TaskContext ctx) -> asio::awaitable<void> {
    while (auto v = co_await ctx.recv(rx)) seen.push_back(*v);
  });
  drain(io);
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx.send(2));
  drain(io);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_TRUE(tx.is_open());
}

// A task that hands something over in a loop, aborted from another thread:
// nothing reaches the emitter once abort() has returned.
TEST(Task, NothingIsHandedOverAfterAbortReturns) {
  asio::thread_pool pool(3);
  for (int round = 0; round < 1000; ++round) {
    std::atomic<int> emitted{0};
    std::atomic<bool> first{false};
    auto handle = spawn_task(pool.get_executor(), [&](TaskContext ctx) -> asio::awaitable<void> {
      for (;;) {
        // The check and the callback must act as one step against abort(): a callback already
        // begun has to end before abort() returns, or the count could still grow from, say, 5 to 6
        // after at_abort was read.
        if (!ctx.if_alive([&] {
              emitted.fetch_add(1, std::memory_order_relaxed);
              first.store(true);
            })) {
          // The body returns normally here, yet the outcome awaited below is aborted, not
          // finished.
          co_return;
        }
        co_await yield_to(ctx.executor());
      }
    });
    while (!first.load()) std::this_thread::yield();
    handle.abort();
    const int at_abort = emitted.load();

    std::promise<TaskOutcome> ended;
    // The task may already have ended by now, so a late registration has to be called back too.
    // Waiting for it also keeps emitted and first alive while the task still uses them.
    handle.on_end([&ended](TaskOutcome o) { ended.set_value(o); });
    EXPECT_EQ(ended.get_future().get(), TaskOutcome::aborted);
    ASSERT_EQ(emitted.load(), at_abort) << "round " << round;
  }
  pool.join();
}

}  // namespace
