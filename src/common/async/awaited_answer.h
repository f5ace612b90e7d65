#pragma once
// One answer handed from the thread that computes it (typically the main
// loop) to a thread that waits for it a bounded time. Shared by both through
// a shared_ptr, so an answer that comes after the waiter gave up is harmless.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace zr::async {

template <class T>
class AwaitedAnswer {
 public:
  void answer(T value) {
    std::lock_guard lock(m_);
    value_ = std::move(value);
    done_.notify_all();
  }

  // The answer, or nothing when none came within `limit`.
  std::optional<T> await(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_);
    if (!done_.wait_for(lock, limit, [&] { return value_.has_value(); })) return std::nullopt;
    return std::move(value_);
  }

 private:
  std::mutex m_;
  std::condition_variable done_;
  std::optional<T> value_;
};

}  // namespace zr::async
