/*
 * Builds the pools on first use under a call_once and wraps each plain function posted to them, so
 * that the thread hook runs first and exceptions stay inside. Coroutine tasks go to the io
 * executor without that wrapper. Teardown is stop, join, destroy, in that order; on a pool thread
 * only the stop happens in place.
 */
#include "common/async/runtime.h"

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <mutex>
#include <thread>
#include <vector>

namespace zr::async {

namespace {

std::atomic<void (*)()> g_thread_start_hook{nullptr};

// Called outside the try blocks, in a noexcept lambda or at the top of a thread, so a hook that
// throws ends the process.
void run_thread_start_hook() {
  if (auto hook = g_thread_start_hook.load(std::memory_order_acquire)) hook();
}

// An exception leaving a handler would unwind the worker thread and end the
// process; it ends only this piece of work.
std::function<void()> caught(std::function<void()> fn) {
  return [fn = std::move(fn)]() noexcept {
    run_thread_start_hook();
    try {
      if (fn) fn();
    } catch (...) {
    }
  };
}

}  // namespace

void set_thread_start_hook(void (*hook)()) { g_thread_start_hook.store(hook, std::memory_order_release); }

struct Runtime::Pools {
  explicit Pools(const Options& o)
      : io(static_cast<int>(o.io_threads)), work(boost::asio::make_work_guard(io)), blocking(o.blocking_threads) {
    // The threads start only here, once io and its work guard exist; without the guard, run()
    // would return on an empty queue and the thread would end.
    threads.reserve(o.io_threads);
    for (std::size_t i = 0; i < o.io_threads; ++i)
      threads.emplace_back([this] {
        run_thread_start_hook();
        // run() returns after stop(); a handler cannot throw past caught().
        for (;;) {
          try {
            io.run();
            return;
          } catch (...) {
          }
        }
      });
  }

  ~Pools() {
    stop();
    for (auto& t : threads) t.join();
    blocking.join();
  }

  // Nothing more starts; what runs finishes.
  void stop() {
    // May run twice, from ~Runtime on a pool thread and again from ~Pools; the repeat changes
    // nothing. Handlers still queued in io are destroyed with it.
    work.reset();
    io.stop();
    blocking.stop();
  }

  bool runs_this_thread() {
    return io.get_executor().running_in_this_thread() || blocking.get_executor().running_in_this_thread();
  }

  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
  boost::asio::thread_pool blocking;
  std::vector<std::thread> threads;
};

struct Runtime::State {
  std::once_flag once;
  std::unique_ptr<Pools> pools;
  std::atomic<bool> started{false};
};

Runtime::Runtime() : Runtime(Options{}) {}

Runtime::Runtime(Options options) : options_(std::move(options)), state_(std::make_unique<State>()) {
  // With zero threads, work would be accepted and never run.
  if (options_.io_threads == 0) options_.io_threads = 1;
  if (options_.blocking_threads == 0) options_.blocking_threads = 1;
}

Runtime::~Runtime() {
  auto& pools = state_->pools;
  if (pools && pools->runs_this_thread()) {
    pools->stop();
    destroy_on_another_thread(std::move(pools));
  }
}

Runtime::Pools& Runtime::pools() {
  // Racing callers wait here until on_start has returned too, so on_start must not ask this
  // runtime for an executor: it would wait for itself.
  std::call_once(state_->once, [this] {
    state_->pools = std::make_unique<Pools>(options_);
    state_->started.store(true, std::memory_order_release);
    if (options_.on_start) options_.on_start();
  });
  return *state_->pools;
}

boost::asio::any_io_executor Runtime::executor() { return pools().io.get_executor(); }

boost::asio::any_io_executor Runtime::blocking_executor() { return pools().blocking.get_executor(); }

void Runtime::post(std::function<void()> fn) { boost::asio::post(pools().io, caught(std::move(fn))); }

void Runtime::post_blocking(std::function<void()> fn) { boost::asio::post(pools().blocking, caught(std::move(fn))); }

TaskHandle Runtime::spawn(std::function<boost::asio::awaitable<void>(TaskContext)> body) {
  return spawn_task(executor(), std::move(body));
}

bool Runtime::started() const noexcept { return state_->started.load(std::memory_order_acquire); }

}  // namespace zr::async
