#pragma once
// Waits a bounded time for a task that has been told to stop.

#include <chrono>

#include "common/async/clock.h"
#include "common/async/task.h"

namespace zr::async {

inline constexpr Duration kTaskStopLimit = std::chrono::seconds(3);

// Takes the handle over. A task that has already ended costs no wait and no
// timer. Otherwise waits for the task's end or the limit; when both are ready
// at the same moment the end counts. At the limit the task is aborted and the
// handle dropped without waiting for the abort to take effect. The outcome is
// discarded; nothing is logged or emitted.
boost::asio::awaitable<void> await_task_stop(TaskHandle handle, Duration limit = kTaskStopLimit,
                                             Clock& clock = real_clock());

}  // namespace zr::async
