#pragma once
// A mutex that, in debug builds, notes the thread holding it, so code that
// must never be entered with it held can say so and be checked.

#include <atomic>
#include <mutex>
#include <thread>

namespace zr {

class NotedMutex {
 public:
  void lock() {
    mu_.lock();
    note(std::this_thread::get_id());
  }
  bool try_lock() {
    if (!mu_.try_lock()) return false;
    note(std::this_thread::get_id());
    return true;
  }
  void unlock() {
    note(std::thread::id());
    mu_.unlock();
  }
  // Whether the calling thread holds the mutex; always false when the build
  // notes no holder (NDEBUG).
  bool held_by_this_thread() const {
#ifdef NDEBUG
    return false;
#else
    return holder_.load(std::memory_order_relaxed) == std::this_thread::get_id();
#endif
  }

 private:
  void note([[maybe_unused]] std::thread::id id) {
#ifndef NDEBUG
    holder_.store(id, std::memory_order_relaxed);
#endif
  }

  std::mutex mu_;
#ifndef NDEBUG
  std::atomic<std::thread::id> holder_{};
#endif
};

}  // namespace zr
