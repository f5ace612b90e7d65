#pragma once
// The shared runtime of the asynchronous commands and the stream tasks: an
// io_context run by a small pool of threads, plus a separate blocking pool for
// file work, clipboard reads and other calls that may sit in the kernel.
//
// Nothing is started until the first piece of work arrives (or executor() is
// asked for), so a session that never runs an asynchronous command never
// starts the threads. Every piece of work is caught at its boundary: an
// exception ends that piece only, never a worker thread or the process.

#include <boost/asio/any_io_executor.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

#include "common/async/awaitable.h"
#include "common/async/task.h"

namespace zr::async {

// Runs on every runtime thread before its first piece of work (an io thread
// as it starts, a blocking thread before each task): a crash handler's
// per-thread set-up. The hook must be cheap to call again on the same thread.
void set_thread_start_hook(void (*hook)());

class Runtime {
 public:
  struct Options {
    std::size_t io_threads = 2;
    std::size_t blocking_threads = 2;
    // Called on the creating thread each time the pools start (once per
    // runtime); tests count it.
    std::function<void()> on_start;
  };

  Runtime();
  explicit Runtime(Options options);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Stops both pools and joins their threads. Work not yet started is
  // destroyed unrun, so what it owns (a call's reply) is released. On one of
  // the runtime's own threads (its last owner let go inside its own work) the
  // pools stop here and are joined and destroyed on another thread, since a
  // thread cannot join itself.
  ~Runtime();

  // Starts the pools when they have not started yet. Any thread.
  boost::asio::any_io_executor executor();
  boost::asio::any_io_executor blocking_executor();

  // Runs fn on an io thread.
  void post(std::function<void()> fn);
  // Runs fn on the blocking pool.
  void post_blocking(std::function<void()> fn);
  // Starts a coroutine task on the io threads (see task.h).
  TaskHandle spawn(std::function<boost::asio::awaitable<void>(TaskContext)> body);

  bool started() const noexcept;

 private:
  struct Pools;
  Pools& pools();

  Options options_;
  struct State;
  std::unique_ptr<State> state_;
};

// Destroys `owned` on a new, detached thread: for a pool whose last owner lets
// go on one of the pool's own threads, which can neither join itself nor free
// the pool it still runs in. Should no thread start, the pool is left to the
// process's end rather than destroyed under its own thread.
template <class T>
void destroy_on_another_thread(std::unique_ptr<T> owned) noexcept {
  T* raw = owned.release();
  try {
    std::thread([raw] { delete raw; }).detach();
  } catch (...) {
  }
}

}  // namespace zr::async
