/*
 * Runs a task's body inside a coroutine that turns its ending into an outcome, and keeps all that
 * the task and its handles share in one TaskState. Guarded waits register a cancel there, abort()
 * sets the flag and calls those cancels, and finish() fixes the outcome and then tells the
 * listeners. A single mutex orders these steps, so a hand-off, an abort and the end never overlap.
 */
#include "common/async/task.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <mutex>
#include <vector>

#include "common/async/detail/waiter.h"

namespace zr::async {
namespace detail {

class TaskState {
 public:
  explicit TaskState(boost::asio::any_io_executor ex) : ex_(std::move(ex)) {}

  const boost::asio::any_io_executor& executor() const { return ex_; }

  bool aborted() const {
    std::lock_guard lock(m_);
    return aborted_;
  }

  std::optional<TaskOutcome> outcome() const {
    std::lock_guard lock(m_);
    return outcome_;
  }

  // call runs with m_ held, so fn must not use anything that locks this state again, such as
  // alive() or check(): the mutex is not recursive.
  bool run_if_alive(void (*call)(void*), void* fn) {
    std::lock_guard lock(m_);
    if (aborted_) return false;
    call(fn);
    return true;
  }

  std::optional<std::uint64_t> add_cancel(std::function<void()> cancel) {
    std::lock_guard lock(m_);
    // Refusing here closes the gap in which an abort has already run its cancels and a new wait
    // would never be woken.
    if (aborted_) return std::nullopt;
    const auto id = next_id_++;
    cancels_.emplace_back(id, std::move(cancel));
    return id;
  }

  // Blocks while abort() is running the cancels, which is what keeps a resumed wait from leaving
  // too early.
  void remove_cancel(std::uint64_t id) {
    std::lock_guard lock(m_);
    std::erase_if(cancels_, [id](const auto& c) { return c.first == id; });
  }

  void abort() {
    std::lock_guard lock(m_);
    if (aborted_ || outcome_) return;
    aborted_ = true;
    // Run under the lock: a wait that has just resumed must not destroy what
    // the cancel touches (its timer, its channel) while we are in it.
    for (auto& c : cancels_) c.second();
    cancels_.clear();
  }

  std::uint64_t on_end(std::function<void(TaskOutcome)> fn) {
    std::unique_lock lock(m_);
    // A listener that comes after the end runs at once, outside the lock, and gets 0. Real ids
    // start at 1, so forget_end(0) removes nothing.
    if (outcome_) {
      const auto o = *outcome_;
      lock.unlock();
      fn(o);
      return 0;
    }
    const auto id = next_id_++;
    on_end_.emplace_back(id, std::move(fn));
    return id;
  }

  // Has no effect once finish() has taken the list: the callback may still run, or be running,
  // after this returns.
  void forget_end(std::uint64_t id) {
    std::lock_guard lock(m_);
    std::erase_if(on_end_, [id](const auto& c) { return c.first == id; });
  }

  void finish(TaskOutcome o) noexcept {
    std::vector<std::pair<std::uint64_t, std::function<void(TaskOutcome)>>> callbacks;
    {
      std::lock_guard lock(m_);
      // An abort requested before the end wins over however the body ended.
      outcome_ = aborted_ ? TaskOutcome::aborted : o;
      o = *outcome_;
      callbacks.swap(on_end_);
      cancels_.clear();
    }
    // Called without the lock, so a listener may query the task or add another listener. One that
    // throws ends the process, since finish() is noexcept.
    for (auto& c : callbacks) c.second(o);
  }

 private:
  mutable std::mutex m_;
  boost::asio::any_io_executor ex_;
  bool aborted_ = false;
  std::optional<TaskOutcome> outcome_;
  std::uint64_t next_id_ = 1;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> cancels_;
  std::vector<std::pair<std::uint64_t, std::function<void(TaskOutcome)>>> on_end_;
};

}  // namespace detail

namespace {

// body is a by-value parameter so that it lives in the coroutine frame for as long as the
// coroutine it creates.
boost::asio::awaitable<void> run_task(std::shared_ptr<detail::TaskState> state,
                                      std::function<boost::asio::awaitable<void>(TaskContext)> body) {
  TaskOutcome outcome = TaskOutcome::finished;
  try {
    // Built in its own statement: g++ 12 destroys non-awaitable temporaries of
    // a co_await expression twice.
    auto run = body(TaskContext(state));
    co_await std::move(run);
  } catch (const TaskAborted&) {
    outcome = TaskOutcome::aborted;
  } catch (...) {
    outcome = TaskOutcome::failed;
  }
  state->finish(outcome);
}

}  // namespace

boost::asio::any_io_executor TaskContext::executor() const { return state_->executor(); }
bool TaskContext::alive() const { return !state_->aborted(); }

void TaskContext::check() const {
  if (state_->aborted()) throw TaskAborted{};
}

bool TaskContext::run_if_alive(void (*call)(void*), void* fn) { return state_->run_if_alive(call, fn); }

TaskContext::Registration::Registration(TaskContext& ctx, std::function<void()> cancel) : ctx_(ctx) {
  id_ = ctx_.state_->add_cancel(std::move(cancel));
  // Throwing from the constructor means the destructor never runs, and nothing was registered to
  // remove.
  if (!id_) throw TaskAborted{};
}

void TaskContext::Registration::leave() {
  // Clearing id_ makes the destructor's call a no-op after guard() has already left.
  if (id_) ctx_.state_->remove_cancel(*std::exchange(id_, std::nullopt));
}

bool TaskHandle::done() const { return state_ && state_->outcome().has_value(); }
std::optional<TaskOutcome> TaskHandle::outcome() const { return state_ ? state_->outcome() : std::nullopt; }

void TaskHandle::abort() const {
  if (state_) state_->abort();
}

std::uint64_t TaskHandle::on_end(std::function<void(TaskOutcome)> fn) const { return state_->on_end(std::move(fn)); }

void TaskHandle::forget_end(std::uint64_t id) const {
  if (state_) state_->forget_end(id);
}

boost::asio::awaitable<TaskOutcome> TaskHandle::join() const {
  if (auto o = state_->outcome()) co_return *o;
  // If the task ends between the check above and this point, on_end() calls the listener at once,
  // so the join still completes. The waiter moves into a shared_ptr because std::function needs a
  // copyable callable.
  auto park = [state = state_](detail::WaiterPtr<TaskOutcome> w) {
    std::shared_ptr<detail::Waiter<TaskOutcome>> shared(std::move(w));
    state->on_end([shared](TaskOutcome o) { shared->post(o); });
  };
  auto result = co_await detail::suspend_with<TaskOutcome>(std::move(park));
  co_return result;
}

TaskHandle detail::spawn_task(boost::asio::any_io_executor ex,
                              std::function<boost::asio::awaitable<void>(TaskContext)> body) {
  auto state = std::make_shared<detail::TaskState>(ex);
  // Detached because the result travels through state; the body may already be running on ex
  // before the handle is returned.
  boost::asio::co_spawn(ex, run_task(state, std::move(body)), boost::asio::detached);
  return TaskHandle(std::move(state));
}

}  // namespace zr::async
