/*
 * Holds the process-wide values in function-local statics, each built at its first use and handed
 * out by reference, beside two small readers of clock and thread id.
 */
#include "app_state/process_state.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace zr::app {

OnceCell<std::chrono::steady_clock::time_point>& PROCESS_START() {
  static OnceCell<std::chrono::steady_clock::time_point> cell;
  return cell;
}

OnceCell<std::uint64_t>& PROCESS_START_WALL_MS() {
  static OnceCell<std::uint64_t> cell;
  return cell;
}

// While this is zero, fatal() takes the calling thread for the main one and ends the process.
std::atomic<std::uint32_t>& MAIN_THREAD_ID() {
  static std::atomic<std::uint32_t> id{0};
  return id;
}

std::atomic<bool>& APP_SETUP_RAN() {
  static std::atomic<bool> ran{false};
  return ran;
}

std::atomic<std::uint32_t>& REPORTER_CHILD_PID() {
  static std::atomic<std::uint32_t> pid{0};
  return pid;
}

std::optional<std::uint64_t> wall_ms_since_epoch(std::chrono::system_clock::time_point now) {
  const auto since = now.time_since_epoch();
  // The unsigned cast below would turn a negative count into a huge time.
  if (since.count() < 0) return std::nullopt;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::uint32_t current_os_thread_id() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

}  // namespace zr::app
