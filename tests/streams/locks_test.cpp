/*
 * Tests that ScopeLocks gives one shared mutex per scope name and keeps the entry itself, so that
 * later work on a scope locks the same mutex as earlier work.
 */
#include "streams/locks.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>

namespace {

namespace asio = boost::asio;
using zr::streams::ScopeLocks;

TEST(ScopeLock, GivesOneMutexPerScopeAndKeepsItAfterTheScopesWorkEnds) {
  ScopeLocks locks;
  const auto scope_lock = [&locks](std::string_view scope) { return locks.lock_for(scope); };
  const auto size_before = locks.size();
  auto first = scope_lock("main");
  EXPECT_EQ(scope_lock("main"), first);
  EXPECT_NE(scope_lock("Main"), first) << "scopes are compared byte for byte";

  // A weak pointer does not keep the mutex alive, so after first is reset only the table's own
  // entry can.
  std::weak_ptr<zr::async::AsyncMutex> kept = first;
  asio::io_context io;
  bool worked = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto mutex = scope_lock("main");
        auto guard = co_await mutex->lock();
        worked = true;
      },
      asio::detached);
  io.run();
  ASSERT_TRUE(worked);
  first.reset();

  EXPECT_FALSE(kept.expired()) << "the entry outlives every user's handle";
  EXPECT_EQ(scope_lock("main"), kept.lock());
  // The two new entries are main and Main; repeated lookups added none.
  EXPECT_EQ(locks.size(), size_before + 2);
}

}  // namespace
