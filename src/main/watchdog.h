#pragma once
// Notices a start-up that never reaches the application's setup: after 12 s
// without the setup hook, one record goes to the journal.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace zr::app {

inline constexpr std::chrono::seconds kNoWindowAfter{12};
inline constexpr std::string_view kNoWindowRecord = R"({"after":12,"k":"nowindow"})";

using Sleeper = std::function<void(std::chrono::milliseconds)>;
using RecordSink = std::function<void(std::string record_json)>;

// The watchdog thread's body: sleeps, then queues the record unless setup ran.
void no_window_watchdog(const Sleeper& sleep, const std::atomic<bool>& setup_ran, const RecordSink& queue);

}  // namespace zr::app
