#pragma once
// Tasks: coroutines started with spawn_task and watched through a TaskHandle.
//
// No exception leaves a task: its top catches everything and records the
// outcome. Dropping a handle detaches the task; it runs on.
//
// An abort holds, although Asio cannot cancel an arbitrary await: the task's
// waits go through TaskContext::guard(), which registers how to wake them
// (close a socket, cancel a timer, wake a channel wait) and ends the coroutine
// when it resumes after an abort. Every hand-off to the outside (an event to a
// window, a registry write) goes through TaskContext::if_alive(), which runs it
// under the same small lock that abort() takes: once abort() has returned the
// task hands over nothing more, and a hand-off in progress finishes before
// abort() returns. Never call abort() of the same task from inside if_alive().

#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "common/async/awaitable.h"
#include "common/async/channel.h"

namespace zr::async {

enum class TaskOutcome { finished, failed, aborted };

namespace detail {
class TaskState;
}

// Thrown inside a task by its guarded waits once it has been aborted; caught
// at the task's top, which records the task as aborted.
struct TaskAborted {};

class TaskContext {
 public:
  explicit TaskContext(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}

  boost::asio::any_io_executor executor() const;
  // False once abort() was called. Only a hint: use if_alive() for hand-offs.
  bool alive() const;
  // Throws TaskAborted when the task has been aborted.
  void check() const;

  // Runs fn under the abort lock when the task has not been aborted; says
  // whether it ran. Keep fn short; it must not wait.
  template <class F>
  bool if_alive(F&& fn) {
    auto call = [](void* f) { (*static_cast<std::remove_reference_t<F>*>(f))(); };
    return run_if_alive(call, &fn);
  }

  // Awaits op with `cancel` registered as the way to wake it on abort; ends
  // the task (TaskAborted) when it was aborted before or during the wait.
  template <class T>
  boost::asio::awaitable<T> guard(boost::asio::awaitable<T> op, std::function<void()> cancel) {
    Registration reg(*this, std::move(cancel));
    if constexpr (std::is_void_v<T>) {
      // NOLINTNEXTLINE(bugprone-use-after-move): clang 14 counts the coroutine's parameter copy as a use
      co_await std::move(op);
      reg.leave();
      check();
    } else {
      T value = co_await std::move(op);
      reg.leave();
      check();
      co_return value;
    }
  }

  // A channel receive that an abort wakes.
  template <class Rx>
  auto recv(Rx& rx) -> decltype(rx.recv()) {
    return guard(rx.recv(), [&rx] { rx.cancel_waits(); });
  }

 private:
  class Registration {
   public:
    Registration(TaskContext& ctx, std::function<void()> cancel);
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { leave(); }
    void leave();

   private:
    TaskContext& ctx_;
    std::optional<std::uint64_t> id_;
  };

  bool run_if_alive(void (*call)(void*), void* fn);

  std::shared_ptr<detail::TaskState> state_;
};

class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}
  TaskHandle(TaskHandle&&) noexcept = default;
  TaskHandle& operator=(TaskHandle&&) noexcept = default;
  TaskHandle(const TaskHandle&) = delete;
  TaskHandle& operator=(const TaskHandle&) = delete;
  ~TaskHandle() = default;  // detaches

  bool valid() const noexcept { return state_ != nullptr; }
  bool done() const;
  // The outcome once ended.
  std::optional<TaskOutcome> outcome() const;
  boost::asio::awaitable<TaskOutcome> join() const;
  // Marks the task aborted and wakes its guarded wait. Defined on a finished
  // task and when repeated (both do nothing more).
  void abort() const;

  // Calls fn(outcome) once the task ends (at once when it has ended); gives an
  // id for forget_end(). fn runs on the ending thread and must not wait.
  std::uint64_t on_end(std::function<void(TaskOutcome)> fn) const;
  void forget_end(std::uint64_t id) const;

 private:
  std::shared_ptr<detail::TaskState> state_;
};

namespace detail {
TaskHandle spawn_task(boost::asio::any_io_executor ex, std::function<boost::asio::awaitable<void>(TaskContext)> body);
}

// Starts body(ctx) on ex. The body may be move-only (a task that owns its
// channel's receiver); it is kept alive until the task ends.
template <class Body>
TaskHandle spawn_task(boost::asio::any_io_executor ex, Body body) {
  auto kept = std::make_shared<Body>(std::move(body));
  return detail::spawn_task(std::move(ex), [kept](TaskContext ctx) { return (*kept)(std::move(ctx)); });
}

}  // namespace zr::async
