/*
 * Checks that the coroutine semaphore hands out permits in arrival order, does not lose one whose
 * waiter is destroyed, and stays within its limit across threads. As with a guard, owning a
 * `Permit` object is what holds the place, and destroying it gives the place back. The ordering
 * tests drain the io_context after each step before they compare holders.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "async_primitives/async_support.h"
#include "common/async/semaphore.h"

namespace {

namespace asio = boost::asio;
using zr::async::AsyncSemaphore;
using zr::async::testing::drain;
using zr::async::testing::start;

// Joins the holders by commas in the map's key order, whatever order they came in.
std::string names(const std::map<std::string, AsyncSemaphore::Permit>& held) {
  std::string out;
  for (const auto& [who, permit] : held) out += (out.empty() ? "" : ",") + who;
  return out;
}

// '+' asks for a permit as `who`, '-' gives back what `who` holds; `holders`
// is who holds a permit once every ready handler ran.
TEST(AsyncSemaphore, HandsPermitsOutInArrivalOrder) {
  struct Step {
    char op;
    const char* who;
    const char* holders;
  };
  struct Sequence {
    const char* name;
    std::size_t permits;
    std::vector<Step> steps;
  };
  // In the second row the waiters arrive as d, b, c, so being served in that order cannot be
  // mistaken for alphabetical order.
  const std::vector<Sequence> table = {
      {"two enter at once, the third waits",
       2,
       {{'+', "a", "a"}, {'+', "b", "a,b"}, {'+', "c", "a,b"}, {'-', "b", "a,c"}, {'-', "a", "c"}}},
      {"waiters enter in the order they came",
       1,
       {{'+', "a", "a"},
        {'+', "d", "a"},
        {'+', "b", "a"},
        {'+', "c", "a"},
        {'-', "a", "d"},
        {'-', "d", "b"},
        {'-', "b", "c"}}},
      {"a freed permit goes to the waiter, not to a newcomer",
       1,
       {{'+', "a", "a"}, {'+', "b", "a"}, {'-', "a", "b"}, {'+', "c", "b"}, {'-', "b", "c"}}},
  };
  for (const auto& seq : table) {
    SCOPED_TRACE(seq.name);
    asio::io_context io;
    AsyncSemaphore sem(seq.permits);
    std::map<std::string, AsyncSemaphore::Permit> held;
    for (const auto& step : seq.steps) {
      const std::string who = step.who;
      if (step.op == '+') {
        // The name enters the map after the permit is granted, so parked askers do not show up.
        start(io, [&sem, &held, who]() -> asio::awaitable<void> { held.emplace(who, co_await sem.acquire()); });
      } else {
        held.erase(who);
      }
      drain(io);
      EXPECT_EQ(names(held), step.holders) << "after " << step.op << who;
    }
    // Gives back what the row left held; the full count must then be available again.
    held.clear();
    drain(io);
    EXPECT_EQ(sem.available(), seq.permits);
  }
}

TEST(AsyncSemaphore, PermitPassesOnWhenAGrantedWaiterIsDestroyedBeforeItRuns) {
  asio::io_context io;
  AsyncSemaphore sem(1);
  std::optional<AsyncSemaphore::Permit> holder;
  bool lost_ran = false;
  bool next_in = false;
  start(io, [&]() -> asio::awaitable<void> { holder = co_await sem.acquire(); });
  drain(io);
  auto doomed = std::make_unique<asio::io_context>();
  start(*doomed, [&]() -> asio::awaitable<void> {
    auto p = co_await sem.acquire();
    lost_ran = true;
  });
  // Parks this waiter ahead of the next one, so the released permit goes to it first.
  drain(*doomed);
  start(io, [&]() -> asio::awaitable<void> {
    auto p = co_await sem.acquire();
    next_in = true;
  });
  drain(io);
  holder.reset();
  // Destroys the granted waiter before it could resume; its permit has to go back for the next one
  // to enter.
  doomed.reset();
  drain(io);
  EXPECT_FALSE(lost_ran);
  EXPECT_TRUE(next_in);
}

TEST(AsyncSemaphore, NeverLetsMoreThanItsPermitsInAcrossThreads) {
  asio::thread_pool pool(4);
  AsyncSemaphore sem(2);
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::atomic<int> finished{0};
  constexpr int kWorkers = 8;
  for (int w = 0; w < kWorkers; ++w) {
    start(pool, [&]() -> asio::awaitable<void> {
      for (int i = 0; i < 100; ++i) {
        auto permit = co_await sem.acquire();
        const int now = inside.fetch_add(1) + 1;
        int seen = most.load();
        // Raises the recorded maximum. A failed exchange reloads `seen`, so the loop ends when
        // this count is stored or another thread has stored one at least as high.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Gives up the thread while keeping the permit, so that other workers get a chance to
        // overlap.
        co_await asio::post(pool.get_executor(), asio::use_awaitable);
        inside.fetch_sub(1);
      }
      ++finished;
    });
  }
  pool.join();
  EXPECT_EQ(finished.load(), kWorkers);
  EXPECT_LE(most.load(), 2);
  // Both permits are back, so no round kept or lost one.
  EXPECT_EQ(sem.available(), 2U);
}

}  // namespace
