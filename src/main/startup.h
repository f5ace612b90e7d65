#pragma once
// The start-up sequence: everything between the process entry and the event
// loop, in a fixed order. Each step goes through StartupHost, so tests can
// watch the order and make any step fail.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zr::app {

inline constexpr std::string_view kCrashReporterSwitch = "--crash-reporter-server";
inline constexpr std::size_t kContextThreadStack = 8u * 1024u * 1024u;

// True for an argument that begins with the whole switch; an argument that is
// not valid UTF-8 never matches.
bool is_crash_reporter_server_arg(std::string_view arg);
bool has_crash_reporter_server_arg(std::span<const char* const> args);

// The crash-report client and its out-of-process reporter. The stand-in does
// nothing; its reporter "starts" and, in server mode, returns at once.
class CrashReporting {
 public:
  virtual ~CrashReporting() = default;
  virtual void set_up_client() = 0;
  // In server mode this serves the parent's reports and returns when done.
  virtual Status start_reporter(bool server_mode) = 0;
  virtual void find_reporter_child() = 0;
  // Ends a half-started child (exit code 1, waiting at most 5 s).
  virtual void end_reporter_child() = 0;
};

class StartupHost {
 public:
  virtual ~StartupHost() = default;
  virtual Status remove_env(const char* name) = 0;
  virtual CrashReporting& crash_reporting() = 0;
  virtual void set_clocks() = 0;
  virtual void open_journal() = 0;  // channel, fatal handler, main thread id, "pm-crash"
  virtual Status keep_awake() = 0;
  virtual Status raise_priority() = 0;
  virtual Status opt_out_of_throttling() = 0;
  virtual Status start_no_window_watchdog() = 0;
  virtual void register_schemes() = 0;   // zvsound, then zvimg
  virtual void register_plugins() = 0;   // shell, HTTP, OS, process, file system, updater
  virtual void register_states() = 0;    // SignerState, then WindowSlots
  virtual void register_handlers() = 0;  // setup hook, commands, window events
  // Runs `body` on a new thread with the given stack and waits for it; fails
  // only when the thread cannot be created.
  virtual Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body) = 0;
  virtual Status build_context() = 0;  // on the context thread
  virtual int run_event_loop() = 0;    // builds the application and runs it
  virtual void warn(std::string_view line) = 0;
  [[noreturn]] virtual void fatal(std::string message) = 0;
};

// Runs the sequence; returns the process exit code.
int run_startup(std::span<const char* const> args, StartupHost& host);

}  // namespace zr::app
