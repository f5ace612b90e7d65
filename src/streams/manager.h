#pragma once
// What the stream commands work with: the registry and locks, the window side
// of the shell, and the way a channel task is started. The application builds
// one over its shell and runtime; tests build one over a fake shell and fake
// tasks.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/async/await_task_stop.h"
#include "common/async/clock.h"
#include "common/async/task.h"
#include "streams/locks.h"
#include "streams/registry.h"
#include "streams/window_port.h"

namespace zr::streams {

// Everything a new channel task is handed.
struct ChannelTaskRequest {
  std::string scope;
  std::string url;
  SubscribeCell subscribe_text;  // sent after every (re)connect
  std::string channel;           // "market" or "user"
  ControlReceiver control;
};

// Starts the task on the runtime and hands back its handle at once.
using SpawnChannelTask = std::function<async::TaskHandle(ChannelTaskRequest)>;

struct StreamManager {
  GuardedRegistry& registry;
  StreamWindows& windows;
  SpawnChannelTask spawn;
  async::AsyncRwLock& gate;
  ScopeLocks& scope_locks;
  // How long a stopped task may take before it is aborted.
  async::Duration stop_limit = async::kTaskStopLimit;
  async::Clock& clock = async::real_clock();
};

// The refusals of a window that reaches beyond its own streams.
inline constexpr std::string_view kOwnStreamsOnly = "Restricted: a window may only control its own streams";

// Passes when the caller is the main window or `scope` is its own label.
inline bool controls_scope(std::string_view caller_label, bool caller_is_main, std::string_view scope) {
  return caller_is_main || scope == caller_label;
}

// The shell refuses an event name holding anything but letters, digits, '-',
// '/', ':' and '_'.
bool shell_accepts_event_name(std::string_view name) noexcept;

}  // namespace zr::streams
