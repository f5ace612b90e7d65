#pragma once
// The journal thread ("pm-crash"): the one consumer of the journal queue and
// the writer of the records about the process as a whole: the environment at
// its start, heartbeats every 60 s (every 5 s for a minute after a window
// event) with process counters and the main thread's lag, newly loaded
// modules, and the size checks of the journal.
//
// The native crash writer's inputs are the journal path as a NUL-terminated
// byte string and the session id, both put in static storage before any
// handler is installed. A Linux path needs no conversion: the path forms of
// other systems (device and share prefixes) have no counterpart here.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app_state/process_state.h"
#include "crash_report/environment.h"
#include "crash_report/journal.h"

namespace zr::journal {

// Window-lifecycle records built so far; a change starts the fast heartbeats.
std::atomic<std::uint64_t>& WINDOW_EVENT_COUNT();

// What the journal thread needs of the running application: posting a task
// to the main thread (false when refused) and the number of its windows.
struct AppHandle {
  std::function<bool(std::function<void()>)> post_to_main;
  std::function<std::size_t()> window_count;
};
app::OnceCell<AppHandle>& APP_HANDLE();

// The main-thread lag probe's state, shared with the main thread.
struct LagProbe {
  std::atomic<std::uint64_t> posted_ms{0};
  std::atomic<bool> pending{false};
  std::atomic<bool> ever_posted{false};
  std::atomic<std::uint64_t> last_lag_ms{0};
};
LagProbe& LAG_PROBE();

// The task the main thread runs: the lag is now minus the posting time.
void main_thread_probe(LagProbe& probe, std::uint64_t now_ms);

inline constexpr auto kIdleInterval = std::chrono::seconds(60);
inline constexpr auto kBoostInterval = std::chrono::seconds(5);
inline constexpr auto kBoostLength = std::chrono::seconds(60);

enum class Wait { Got, TimedOut, Closed };  // Closed: every sender is gone

struct JournalThreadDeps {
  using TimePoint = std::chrono::steady_clock::time_point;
  std::function<TimePoint()> now;
  // Waits for a record until the deadline (a blocking wait, never a poll).
  std::function<Wait(TimePoint deadline, Record& out)> receive;
  // Milliseconds since the process start, none without one.
  std::function<std::optional<std::uint64_t>()> ms_since_start;
  std::function<std::optional<std::uint64_t>()> wall_ms;
  std::optional<std::filesystem::path> path;  // the published journal path
  std::function<bool(const std::filesystem::path&)> trim;
  std::function<void(Record)> append;  // a stamped record
  std::function<void(Record&)> stamp;
  std::function<std::string()> session_id;
  EnvironmentSources environment;  // its write and on_modules are set here
  const platform::ProcessCounterSource* counters = nullptr;
  std::atomic<std::uint64_t>* window_events = nullptr;
  LagProbe* probe = nullptr;
  std::function<std::optional<AppHandle>()> app;
  // The native crash writer: its inputs, its module table, its handlers.
  std::function<bool(const std::string& path, const std::string& sid)> prepare_native;
  std::function<void(const std::vector<ModuleImage>&)> module_table;
  std::function<void()> install_crash_handlers;
  std::function<void()> keep_crash_handlers;
};

// The process's own: the queue, the real clocks, counters and handlers.
JournalThreadDeps real_journal_thread_deps(std::shared_ptr<Queue> queue);

class JournalLoop {
 public:
  JournalLoop(JournalThreadDeps deps, std::string version);
  // The start: trim, prepare and install the crash handlers, write "env",
  // set the loop state.
  void start();
  // One turn of the loop; false once the queue reports no senders.
  bool turn();

 private:
  void heartbeat();
  void after_trim_check();
  Record heartbeat_record();
  Record lag_value();

  JournalThreadDeps deps_;
  std::string version_;
  KnownModules known_;
  std::uint64_t last_window_events_ = 0;
  JournalThreadDeps::TimePoint next_heartbeat_{};
  std::optional<JournalThreadDeps::TimePoint> boost_until_;
  std::size_t queued_since_check_ = 0;
  bool prepared_ = false;  // this loop published the native writer's inputs
};

// The thread body: start, then turns until the queue has no senders.
// `web_version` is the web engine's "major.minor.micro", when known.
void journal_thread(std::shared_ptr<Queue> queue, std::string version, std::optional<std::string> web_version);
void journal_thread(JournalThreadDeps deps, std::string version);

}  // namespace zr::journal
