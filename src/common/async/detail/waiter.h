#pragma once
// The one way the async primitives park a coroutine: its completion handler is
// stored as a Waiter and later posted to the coroutine's own executor. Only the
// primitives' sources include this (it pulls in Asio's heavy parts).

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "common/async/awaitable.h"

namespace zr::async::detail {

template <class... Args>
class Waiter {
 public:
  virtual ~Waiter() = default;
  // Queues the resumption on the waiter's executor; never resumes it inline,
  // so callers may hold their own locks while posting.
  virtual void post(Args... args) = 0;
};

template <class... Args>
using WaiterPtr = std::unique_ptr<Waiter<Args...>>;

template <class Handler, class... Args>
class HandlerWaiter final : public Waiter<Args...> {
 public:
  explicit HandlerWaiter(Handler handler)
      : handler_(std::move(handler)),
        work_(boost::asio::prefer(boost::asio::get_associated_executor(handler_),
                                  boost::asio::execution::outstanding_work.tracked)) {}

  void post(Args... args) override {
    auto ex = boost::asio::get_associated_executor(handler_);
    // The values travel inside the posted function: if its executor is shut
    // down before it runs, they are destroyed with it (a lock guard passed this
    // way still releases its permit).
    boost::asio::post(ex, [h = std::move(handler_), a = std::tuple<Args...>(std::move(args)...)]() mutable {
      std::apply([&h](auto&&... v) { std::move(h)(std::move(v)...); }, std::move(a));
    });
  }

 private:
  Handler handler_;
  // Keeps the waiter's execution context from running out of work while the
  // waiter is parked outside it.
  std::decay_t<decltype(boost::asio::prefer(std::declval<boost::asio::associated_executor_t<Handler>>(),
                                            boost::asio::execution::outstanding_work.tracked))>
      work_;
};

// Suspends the calling coroutine and hands its Waiter to `park`, which must
// store it or post it. Resumes with the value the Waiter is posted with.
// Build `park` in a statement of its own: g++ 12 destroys the non-awaitable
// temporaries of a co_await expression twice (a captured shared_ptr would be
// released twice).
template <class Arg, class Park>
auto suspend_with(Park park) {
  using Signature = std::conditional_t<std::is_void_v<Arg>, void(), void(Arg)>;
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, Signature>(
      [park = std::move(park)](auto handler) mutable {
        if constexpr (std::is_void_v<Arg>) {
          park(WaiterPtr<>(new HandlerWaiter<decltype(handler)>(std::move(handler))));
        } else {
          park(WaiterPtr<Arg>(new HandlerWaiter<decltype(handler), Arg>(std::move(handler))));
        }
      },
      boost::asio::use_awaitable);
}

}  // namespace zr::async::detail
