#include "common/async/await_task_stop.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <mutex>

#include "common/async/detail/waiter.h"

namespace zr::async {
namespace {

// The first of "the task ended" and "the limit passed" decides.
struct StopRace {
  std::mutex m;
  bool decided = false;
  bool ended = false;
  detail::WaiterPtr<bool> waiter;

  void decide(bool task_ended) {
    detail::WaiterPtr<bool> w;
    {
      std::lock_guard lock(m);
      if (decided) return;
      decided = true;
      ended = task_ended;
      w = std::move(waiter);
    }
    if (w) w->post(task_ended);
  }

  void park(detail::WaiterPtr<bool> w) {
    std::unique_lock lock(m);
    if (!decided) {
      waiter = std::move(w);
      return;
    }
    const bool e = ended;
    lock.unlock();
    w->post(e);
  }
};

boost::asio::awaitable<void> watch_limit(std::shared_ptr<StopRace> race, std::shared_ptr<Timer> timer,
                                         TimePoint deadline) {
  if (!co_await timer->wait_until(deadline)) co_return;
  // Let whatever became ready at the same moment run first, so that a task
  // ending on the very tick of the limit counts as ended.
  const auto ex = co_await boost::asio::this_coro::executor;
  auto yield = boost::asio::post(ex, boost::asio::use_awaitable);
  co_await std::move(yield);
  race->decide(false);
}

}  // namespace

boost::asio::awaitable<void> await_task_stop(TaskHandle handle, Duration limit, Clock& clock) {
  if (!handle.valid() || handle.done()) co_return;

  const auto ex = co_await boost::asio::this_coro::executor;
  auto race = std::make_shared<StopRace>();
  std::shared_ptr<Timer> timer = clock.make_timer(ex);
  boost::asio::co_spawn(ex, watch_limit(race, timer, timer->now() + limit), boost::asio::detached);
  const auto end_id = handle.on_end([race](TaskOutcome) { race->decide(true); });

  auto park = [race](detail::WaiterPtr<bool> w) { race->park(std::move(w)); };
  const bool ended = co_await detail::suspend_with<bool>(std::move(park));
  if (ended) {
    timer->cancel();
  } else {
    handle.forget_end(end_id);
    handle.abort();
  }
}

}  // namespace zr::async
