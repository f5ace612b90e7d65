/*
 * Sends a task its Stop message, hands the task to await_task_stop and checks when that call
 * returns and whether the body ran to its end. Time comes from a ManualClock moved by advance(),
 * and handlers run only inside drain(), so the test fixes each step. The order matters: the task
 * must be parked in recv before Stop is sent, and each advance needs a drain for its effect to
 * show.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "async_primitives/async_support.h"
#include "common/async/await_task_stop.h"

namespace {

namespace asio = boost::asio;
using std::chrono::milliseconds;
using std::chrono::seconds;
using zr::async::await_task_stop;
using zr::async::kTaskStopLimit;
using zr::async::ManualClock;
using zr::async::spawn_task;
using zr::async::TaskContext;
using zr::async::TaskHandle;
using zr::async::UnboundedChannel;
using zr::async::testing::drain;

struct Stop {};
using Control = std::variant<std::string, Stop>;

// What a task does once it has been told to stop.
enum class Reaction { ends, ignores, ends_at_the_limit };

struct Case {
  const char* name;
  Reaction reaction;
  zr::async::Duration returns_after;  // manual time from the call to its return
  bool aborted;
};

TEST(AwaitTaskStop, WaitsForTheEndOrTheLimitWhicheverComesFirst) {
  const std::vector<Case> table = {
      {"a task that ends on Stop", Reaction::ends, milliseconds(0), false},
      {"a task that ignores Stop", Reaction::ignores, kTaskStopLimit, true},
      {"a task ending on the tick of the limit", Reaction::ends_at_the_limit, kTaskStopLimit, false},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    ManualClock clock;
    auto [tx, rx] = UnboundedChannel<Control>::make();
    bool ran_to_end = false;
    auto body = [&, rx = std::move(rx)](TaskContext ctx) mutable -> asio::awaitable<void> {
      auto timer = clock.make_timer(ctx.executor());
      for (;;) {
        auto msg = co_await ctx.recv(rx);
        if (!msg || !std::holds_alternative<Stop>(*msg)) continue;
        if (c.reaction == Reaction::ends) break;
        // Ignoring Stop means an hour's wait, cut short by the limit. ends_at_the_limit makes the
        // task's own timer due on the very tick of the limit, where the task's end must win over
        // the abort.
        const auto d = c.reaction == Reaction::ignores ? seconds(3600) : kTaskStopLimit;
        auto wait = ctx.guard(timer->wait_for(d), [&timer] { timer->cancel(); });
        co_await std::move(wait);
        break;
      }
      // An abort during the guarded wait unwinds the coroutine at the co_await above, so this line
      // is not reached and the flag tells an aborted task from a finished one.
      ran_to_end = true;
    };
    auto handle = spawn_task(io.get_executor(), std::move(body));
    drain(io);

    // Told to stop, then waited for at once: the task is still running.
    ASSERT_TRUE(tx.send(Stop{}));
    bool returned = false;
    zr::async::testing::start(io, [&, h = std::move(handle)]() mutable -> asio::awaitable<void> {
      co_await await_task_stop(std::move(h), kTaskStopLimit, clock);
      returned = true;
    });
    drain(io);
    if (c.returns_after > zr::async::Duration::zero()) {
      // Stops one millisecond short to catch an early return; the two steps add up to exactly
      // returns_after.
      clock.advance(c.returns_after - milliseconds(1));
      drain(io);
      EXPECT_FALSE(returned) << "returned before the limit";
      clock.advance(milliseconds(1));
      drain(io);
    }
    EXPECT_TRUE(returned);
    EXPECT_EQ(ran_to_end, !c.aborted);
  }
}

TEST(AwaitTaskStop, AnEndedTaskCostsNoTimer) {
  asio::io_context io;
  ManualClock clock;
  auto handle = spawn_task(io.get_executor(), [](TaskContext) -> asio::awaitable<void> { co_return; });
  drain(io);
  bool returned = false;
  zr::async::testing::start(io, [&, h = std::move(handle)]() mutable -> asio::awaitable<void> {
    co_await await_task_stop(std::move(h), kTaskStopLimit, clock);
    returned = true;
  });
  drain(io);
  EXPECT_TRUE(returned);
  // An ended task must be noticed before a timer is made for the limit.
  EXPECT_EQ(clock.timers_made(), 0u);
}

}  // namespace
