// Runtimes of the asynchronous commands: a fixed Asio thread pool, and the
// application's shared runtime.

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "commands/dispatcher.h"
#include "common/async/runtime.h"

namespace zr::cmd {

namespace {

class ThreadPoolRuntime final : public TaskRuntime {
 public:
  explicit ThreadPoolRuntime(std::size_t threads) : pool_(std::make_unique<boost::asio::thread_pool>(threads)) {}

  // Tasks not yet started are destroyed unrun; their calls' replies reject.
  // Should the last owner let go inside one of the pool's own tasks, the pool
  // stops here and is joined on another thread once that task has returned.
  ~ThreadPoolRuntime() override {
    pool_->stop();
    if (pool_->get_executor().running_in_this_thread()) {
      async::destroy_on_another_thread(std::move(pool_));
      return;
    }
    pool_->join();
  }

  void spawn(std::function<void()> task) override {
    boost::asio::post(*pool_, [task = std::move(task)] {
      // An exception leaving a worker would end the process.
      try {
        task();
      } catch (...) {
      }
    });
  }

 private:
  std::unique_ptr<boost::asio::thread_pool> pool_;
};

class SharedRuntimeTasks final : public TaskRuntime {
 public:
  explicit SharedRuntimeTasks(async::Runtime& runtime) : runtime_(runtime) {}
  void spawn(std::function<void()> task) override { runtime_.post(std::move(task)); }

 private:
  async::Runtime& runtime_;
};

}  // namespace

std::shared_ptr<TaskRuntime> tasks_on(async::Runtime& runtime) { return std::make_shared<SharedRuntimeTasks>(runtime); }

std::unique_ptr<TaskRuntime> make_thread_pool_runtime(std::size_t threads) {
  return std::make_unique<ThreadPoolRuntime>(threads == 0 ? 1 : threads);
}

}  // namespace zr::cmd
