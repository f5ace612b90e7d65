#pragma once
// Helpers for driving coroutines in tests without sleeping.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <utility>

#include "common/async/awaitable.h"

namespace zr::async::testing {

// Starts f() (a callable giving an awaitable) on ex; f is kept alive until
// its coroutine ends.
template <class Executor, class F>
void start(Executor&& ex, F&& f) {
  boost::asio::co_spawn(std::forward<Executor>(ex), std::forward<F>(f), boost::asio::detached);
}

// Runs every handler that is ready, one at a time, until none is left.
inline void drain(boost::asio::io_context& io) {
  io.restart();
  while (io.poll_one() != 0) {
  }
}

}  // namespace zr::async::testing
