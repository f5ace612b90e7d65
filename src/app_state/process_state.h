#pragma once
// Process-wide values that start-up sets once and other parts read.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace zr::app {

// A value set at most once; later attempts are ignored. Readers see either
// nothing or the finished value.
template <class T>
class OnceCell {
 public:
  bool set(T value) {
    std::lock_guard lock(mu_);
    if (value_) return false;
    value_ = std::move(value);
    return true;
  }
  std::optional<T> get() const {
    std::lock_guard lock(mu_);
    return value_;
  }

 private:
  mutable std::mutex mu_;
  std::optional<T> value_;
};

OnceCell<std::chrono::steady_clock::time_point>& PROCESS_START();
OnceCell<std::uint64_t>& PROCESS_START_WALL_MS();
std::atomic<std::uint32_t>& MAIN_THREAD_ID();
std::atomic<bool>& APP_SETUP_RAN();
std::atomic<std::uint32_t>& REPORTER_CHILD_PID();

// Milliseconds since the Unix epoch for a wall-clock reading; none before it.
std::optional<std::uint64_t> wall_ms_since_epoch(std::chrono::system_clock::time_point now);

// The operating-system id of the calling thread.
std::uint32_t current_os_thread_id();

}  // namespace zr::app
