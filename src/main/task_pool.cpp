// The stand-in runtime of the asynchronous commands: a fixed Asio thread pool.

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "main/dispatcher.h"

namespace zr::cmd {

namespace {

class ThreadPoolRuntime final : public TaskRuntime {
 public:
  explicit ThreadPoolRuntime(std::size_t threads) : pool_(threads) {}

  // Tasks not yet started are destroyed unrun; their calls' replies reject.
  ~ThreadPoolRuntime() override {
    pool_.stop();
    pool_.join();
  }

  void spawn(std::function<void()> task) override {
    boost::asio::post(pool_, [task = std::move(task)] {
      // An exception leaving a worker would end the process.
      try {
        task();
      } catch (...) {
      }
    });
  }

 private:
  boost::asio::thread_pool pool_;
};

}  // namespace

std::unique_ptr<TaskRuntime> make_thread_pool_runtime(std::size_t threads) {
  return std::make_unique<ThreadPoolRuntime>(threads == 0 ? 1 : threads);
}

}  // namespace zr::cmd
