/*
 * Checks the unbounded channel between threads and coroutines, and that a `Guarded` cell survives
 * an exception. Senders are copyable handles, and the channel closes when the last one is gone, so
 * the tests drop them on purpose with `tx = {}`. `start` launches a coroutine on an io_context and
 * `drain` runs what is ready, which lets a test stop at a parked wait and look at the state
 * between two steps.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "async_primitives/async_support.h"
#include "common/async/channel.h"
#include "common/async/guarded.h"

namespace {

namespace asio = boost::asio;
using zr::async::Readiness;
using zr::async::UnboundedChannel;
using zr::async::testing::drain;
using zr::async::testing::start;

TEST(UnboundedChannel, KeepsEachSendersOrderAcrossThreads) {
  using Item = std::pair<int, int>;  // sender, sequence number
  auto [tx, rx] = UnboundedChannel<Item>::make();
  constexpr int kThreads = 4;
  constexpr int kEach = 2500;
  std::vector<Item> got;
  asio::io_context io;
  // An empty result from `recv` means closed and ends the loop. The receiver is held by reference,
  // so it has to outlive the coroutine.
  start(io, [&rx = rx, &got]() -> asio::awaitable<void> {
    while (auto item = co_await rx.recv()) got.push_back(*item);
  });

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([sender = tx, t]() mutable {
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(sender.send({t, i}));
    });
  }
  tx = {};  // the threads' copies are now the only senders
  std::thread runner([&io] { io.run(); });
  for (auto& th : threads) th.join();
  runner.join();  // ends once the last copy is dropped and the queue drained

  // `got` is filled on the runner thread, which has been joined, so it can be read without a lock.
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  // Senders may interleave freely, but each one's numbers must come as 0, 1, 2 and so on. Together
  // with the count of 4 * 2500 = 10000 this rules out lost and repeated items.
  for (const auto& [t, i] : got) EXPECT_EQ(i, next[t]++) << "sender " << t;
}

TEST(UnboundedChannel, ClosesWhenTheLastSenderGoesAfterTheQueueDrains) {
  asio::io_context io;
  auto [tx, rx] = UnboundedChannel<std::string>::make();
  auto copy = tx;
  std::vector<std::string> got;
  bool ended = false;
  start(io, [&rx = rx, &got, &ended]() -> asio::awaitable<void> {
    while (auto v = co_await rx.recv()) got.push_back(*v);
    ended = true;
  });
  // Parks the receiver on an empty queue, so the sends below have to wake it.
  drain(io);

  ASSERT_TRUE(tx.send("a"));
  ASSERT_TRUE(copy.send("b"));
  tx = {};
  drain(io);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(ended) << "one sender is left";

  ASSERT_TRUE(copy.send("c"));
  copy = {};  // closes with "c" still queued
  // No sender is left, but a value is: closed is reported once the queue is empty too.
  EXPECT_FALSE(rx.is_closed());
  drain(io);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(ended);
  EXPECT_TRUE(rx.is_closed());
}

TEST(UnboundedChannel, SendFailsAndIsOpenTurnsFalseOnceTheReceiverIsGone) {
  asio::io_context io;
  auto [tx, rx] = UnboundedChannel<int>::make();
  // The receiver lives in a coroutine, as it does in a channel task; the
  // sender outlives it, as a registry slot's does.
  start(io, [rx = std::move(rx)]() mutable -> asio::awaitable<void> {
    auto first = co_await rx.recv();
    EXPECT_EQ(first, 1);
  });
  drain(io);
  EXPECT_TRUE(tx.is_open());
  EXPECT_TRUE(tx.send(1));
  // The coroutine takes its one value and ends, and the receiver moved into it is destroyed along
  // with it.
  drain(io);

  EXPECT_FALSE(tx.is_open());
  EXPECT_FALSE(tx.send(2));
  EXPECT_FALSE(UnboundedChannel<int>::Sender().send(3)) << "a sender of no channel";
}

TEST(UnboundedChannel, ReadinessReportsValueThenClosedAndCancelWins) {
  asio::io_context io;
  auto [tx, rx] = UnboundedChannel<int>::make();
  std::vector<Readiness> seen;
  // `ready` reports and takes nothing, so each launch adds one entry to `seen` and leaves the
  // queue as it was.
  auto look = [&rx = rx, &seen]() -> asio::awaitable<void> { seen.push_back(co_await rx.ready()); };

  start(io, look);
  drain(io);
  EXPECT_TRUE(seen.empty()) << "nothing queued yet: the wait parks";
  EXPECT_FALSE(rx.try_recv().has_value());
  ASSERT_TRUE(tx.send(7));
  drain(io);
  tx = {};
  start(io, look);  // a value is still queued: ready, not closed
  drain(io);
  // Takes the value the last look left behind; with the sender already gone, the next look finds
  // the channel closed.
  EXPECT_EQ(rx.try_recv(), 7);
  start(io, look);
  drain(io);
  EXPECT_EQ(seen, (std::vector<Readiness>{Readiness::ready, Readiness::ready, Readiness::closed}));

  auto [tx2, rx2] = UnboundedChannel<int>::make();
  // The outer optional says whether `recv` has returned, the inner one whether it brought a value.
  std::optional<std::optional<int>> got;
  start(io, [&rx2 = rx2, &got]() -> asio::awaitable<void> { got = co_await rx2.recv(); });
  drain(io);
  // Cancels from another thread, which is joined at once; the waiting coroutine goes on in the
  // `drain` that follows.
  std::thread([&rx2 = rx2] { rx2.cancel_waits(); }).join();
  drain(io);
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->has_value()) << "a cancelled wait gives nothing";
  ASSERT_TRUE(tx2.send(1));
  start(io, [&rx2 = rx2, &got]() -> asio::awaitable<void> { got = co_await rx2.recv(); });
  drain(io);
  EXPECT_EQ(*got, 1) << "cancelling wakes waits; queued values can still be taken";
}

TEST(Guarded, StaysUsableAfterASectionThrew) {
  zr::async::Guarded<std::vector<int>> cell;
  cell.with([](auto& v) { v.push_back(1); });
  // The section throws after its push, so the 2 stays: nothing is rolled back.
  EXPECT_THROW(cell.with([](auto& v) {
    v.push_back(2);
    throw std::runtime_error("holder failed");
  }),
               std::runtime_error);
  // Used as the failed holder left it, without any error to clear.
  EXPECT_EQ(cell.with([](auto& v) { return v; }), (std::vector<int>{1, 2}));
  // Another thread would block here if the exception had left the cell locked.
  std::thread([&cell] { cell.with([](auto& v) { v.push_back(3); }); }).join();
  EXPECT_EQ(cell.with([](const auto& v) { return v.size(); }), 3u);
}

}  // namespace
