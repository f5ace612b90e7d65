#pragma once
// Runs a coroutine on an executor and waits for its value on the calling
// thread. For the bodies of asynchronous commands, which answer by return:
// the executor must never be the pool that runs such bodies, or the waits
// could take every one of its threads.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <future>
#include <memory>
#include <optional>

#include "common/async/awaitable.h"

namespace zr::streams {

namespace detail {
template <class T>
boost::asio::awaitable<void> fulfil(std::shared_ptr<std::promise<T>> promise, boost::asio::awaitable<T> work) {
  T value = co_await std::move(work);
  promise->set_value(std::move(value));
}
}  // namespace detail

// None when the work ended without a value (it threw, or the executor
// dropped it unrun).
template <class T>
std::optional<T> block_on(const boost::asio::any_io_executor& ex, boost::asio::awaitable<T> work) {
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> result = promise->get_future();
  boost::asio::co_spawn(ex, detail::fulfil(std::move(promise), std::move(work)), boost::asio::detached);
  try {
    return result.get();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace zr::streams
