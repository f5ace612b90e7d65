/*
 * Checks that the coroutine read-write lock and mutex grant in arrival order, resume a waiter on
 * its own executor, pass a lost grant on, and keep writers apart under real threads. The ordering
 * tests run on one io_context and drain it after each step, so who holds the lock is settled
 * before it is compared. Holding means owning a guard: dropping or releasing the guard is what
 * lets the next waiter in.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "async_primitives/async_support.h"
#include "common/async/mutex.h"
#include "common/async/rw_lock.h"

namespace {

namespace asio = boost::asio;
using zr::async::AsyncMutex;
using zr::async::AsyncRwLock;
using zr::async::testing::drain;
using zr::async::testing::start;

// '+' asks for the lock as `who` (exclusive or shared), '-' releases what
// `who` holds; `holders` is who holds the lock once every ready handler ran.
struct Step {
  char op;
  const char* who;
  // Matters for '+' alone; the '-' rows carry a filler value.
  bool exclusive;
  // Names in alphabetical order joined by commas, empty when nobody holds the lock.
  const char* holders;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

// The map's key order makes the text independent of the order in which the guards were granted.
std::string names(const std::map<std::string, AsyncRwLock::Guard>& held) {
  std::string out;
  for (const auto& [who, guard] : held) out += (out.empty() ? "" : ",") + who;
  return out;
}

TEST(AsyncRwLock, ServesRequestsInArrivalOrder) {
  constexpr bool X = true;
  constexpr bool S = false;
  // In the first row r1 reads, w queues, and r2 has to queue behind w although it could share with
  // r1. Releasing r1 then lets in w alone, and releasing w lets in r2. Without that rule a steady
  // stream of readers could hold a writer off for good.
  const std::vector<Sequence> table = {
      {"a writer waiting blocks a later reader",
       {{'+', "r1", S, "r1"}, {'+', "w", X, "r1"}, {'+', "r2", S, "r1"}, {'-', "r1", S, "w"}, {'-', "w", S, "r2"}}},
      {"readers arriving together enter together", {{'+', "r1", S, "r1"}, {'+', "r2", S, "r1,r2"}}},
      {"readers queued together behind a writer enter together",
       {{'+', "w", X, "w"}, {'+', "r1", S, "w"}, {'+', "r2", S, "w"}, {'-', "w", S, "r1,r2"}}},
      {"exclusive requests run one after the other",
       {{'+', "w1", X, "w1"},
        {'+', "w2", X, "w1"},
        {'+', "w3", X, "w1"},
        {'-', "w1", S, "w2"},
        {'-', "w2", S, "w3"},
        {'-', "w3", S, ""}}},
      {"a writer waits for two readers in flight and blocks a later reader",
       {{'+', "r1", S, "r1"},
        {'+', "r2", S, "r1,r2"},
        {'+', "w", X, "r1,r2"},
        {'+', "r3", S, "r1,r2"},
        {'-', "r1", S, "r2"},
        {'-', "r2", S, "w"},
        {'-', "w", S, "r3"}}},
      {"a reader after a writer and a reader waits for both",
       {{'+', "w", X, "w"},
        {'+', "r1", S, "w"},
        {'+', "x", X, "w"},
        {'+', "r2", S, "w"},
        {'-', "w", S, "r1"},
        {'-', "r1", S, "x"},
        {'-', "x", S, "r2"}}},
  };

  for (const auto& seq : table) {
    SCOPED_TRACE(seq.name);
    asio::io_context io;
    // Declared before `held`, so guards still in the map at the end of a row are released while
    // the lock exists.
    AsyncRwLock lock;
    std::map<std::string, AsyncRwLock::Guard> held;
    for (const auto& step : seq.steps) {
      const std::string who = step.who;
      if (step.op == '+') {
        start(io, [&lock, &held, who, exclusive = step.exclusive]() -> asio::awaitable<void> {
          // Not one await on a conditional expression: g++ 12 destroys
          // the chosen awaitable twice there.
          AsyncRwLock::Guard guard;
          if (exclusive) {
            guard = co_await lock.exclusive();
          } else {
            guard = co_await lock.shared();
          }
          // Reached once the lock is granted, so a waiter that is still parked is not in the map.
          held.emplace(who, std::move(guard));
        });
      } else {
        // Destroying the guard releases the lock.
        held.erase(who);
      }
      drain(io);
      EXPECT_EQ(names(held), step.holders) << "after " << step.op << who;
    }
  }
}

TEST(AsyncRwLock, WakesTheWaiterOnItsOwnExecutorNotInRelease) {
  asio::io_context io;
  AsyncMutex mutex;
  std::optional<AsyncMutex::Guard> first;
  bool second_in = false;
  start(io, [&]() -> asio::awaitable<void> { first = co_await mutex.lock(); });
  start(io, [&]() -> asio::awaitable<void> {
    auto g = co_await mutex.lock();
    second_in = true;
  });
  drain(io);
  ASSERT_TRUE(first && first->owns());
  ASSERT_FALSE(second_in);

  // The release happens on another thread while nobody runs `io`. The flag staying false after the
  // join shows that releasing does not run the waiter in place; its coroutine goes on when `io` is
  // drained.
  std::thread([&] { first->release(); }).join();
  EXPECT_FALSE(second_in);
  drain(io);
  EXPECT_TRUE(second_in);
}

TEST(AsyncRwLock, PermitPassesOnWhenAGrantedWaiterIsDestroyedBeforeItRuns) {
  asio::io_context io;
  AsyncMutex mutex;
  std::optional<AsyncMutex::Guard> holder;
  bool lost_ran = false;
  bool next_in = false;
  start(io, [&]() -> asio::awaitable<void> { holder = co_await mutex.lock(); });
  drain(io);

  // A context of its own, so this waiter's pending work can be destroyed without touching the
  // other coroutines.
  auto doomed = std::make_unique<asio::io_context>();
  start(*doomed, [&]() -> asio::awaitable<void> {
    auto g = co_await mutex.lock();
    lost_ran = true;
  });
  // Queues the doomed waiter before the next one is started, so it is first in line for the grant.
  drain(*doomed);
  start(io, [&]() -> asio::awaitable<void> {
    auto g = co_await mutex.lock();
    next_in = true;
  });
  drain(io);

  holder.reset();  // grants the doomed waiter: its resumption is posted
  doomed.reset();  // ... and destroyed unrun, with the guard it carried
  drain(io);
  // The lost waiter never ran its body, yet its grant did not vanish with it: the next waiter got
  // in.
  EXPECT_FALSE(lost_ran);
  EXPECT_TRUE(next_in);
}

TEST(AsyncRwLock, KeepsReadersAndWritersApartAcrossThreads) {
  asio::thread_pool pool(4);
  AsyncRwLock lock;
  int value = 0;  // written only under exclusive access
  // Raised and lowered by writers while they hold the lock, so any other value than 0 on entry is
  // an overlap.
  std::atomic<int> writers_inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> finished{0};
  constexpr int kWorkers = 8;
  constexpr int kRounds = 200;

  for (int w = 0; w < kWorkers; ++w) {
    start(pool, [&, w]() -> asio::awaitable<void> {
      for (int i = 0; i < kRounds; ++i) {
        // About a third of the rounds write, shifted by worker so that readers and writers mix.
        if ((i + w) % 3 == 0) {
          auto guard = co_await lock.exclusive();
          if (writers_inside.fetch_add(1) != 0) ++overlaps;
          // The value is read before the await and written after it, so two writers inside
          // together would lose an update and the final sum would fall short.
          const int seen = value;
          // Held across an await: the guard is released on whichever pool
          // thread resumes the coroutine.
          co_await asio::post(pool.get_executor(), asio::use_awaitable);
          value = seen + 1;
          writers_inside.fetch_sub(1);
        } else {
          auto guard = co_await lock.shared();
          if (writers_inside.load() != 0) ++overlaps;
          co_await asio::post(pool.get_executor(), asio::use_awaitable);
          // Checked again after the await, to catch a writer that came in while this reader held
          // the lock.
          if (writers_inside.load() != 0) ++overlaps;
        }
      }
      ++finished;
    });
  }
  pool.join();
  // Would be lower if a coroutine had been left waiting for a grant that never came.
  EXPECT_EQ(finished.load(), kWorkers);
  EXPECT_EQ(overlaps.load(), 0);
  // Counts the write rounds with the same test as the workers. Of 200 rounds a worker writes in
  // 67, or in 66 when its number leaves remainder 1 on division by 3, which makes 533 for the
  // eight.
  int expected_writes = 0;
  for (int w = 0; w < kWorkers; ++w) {
    for (int i = 0; i < kRounds; ++i) expected_writes += (i + w) % 3 == 0 ? 1 : 0;
  }
  EXPECT_EQ(value, expected_writes);
}

}  // namespace
