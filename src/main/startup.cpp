#include "main/startup.h"

#include "common/utf8.h"

namespace zr::app {

bool is_crash_reporter_server_arg(std::string_view arg) {
  return arg.substr(0, kCrashReporterSwitch.size()) == kCrashReporterSwitch && is_valid_utf8(arg);
}

bool has_crash_reporter_server_arg(std::span<const char* const> args) {
  for (const char* a : args)
    if (a && is_crash_reporter_server_arg(a)) return true;
  return false;
}

int run_startup(std::span<const char* const> args, StartupHost& host) {
  // 1. A parent's extra engine arguments never reach our web views.
  if (auto st = host.remove_env("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"); !st)
    host.fatal("cannot remove WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: " + st.error());

  // 2. Mode.
  const bool server_mode = has_crash_reporter_server_arg(args);

  // 3-5. Crash reporting exists before anything else can fail.
  CrashReporting& crash = host.crash_reporting();
  crash.set_up_client();
  if (auto st = crash.start_reporter(server_mode); st) {
    crash.find_reporter_child();
    if (server_mode) return 0;
  } else {
    host.warn("[WARN] native crash reporter unavailable: " + st.error());
    if (server_mode) return 0;
    crash.find_reporter_child();
    crash.end_reporter_child();
  }

  // 6-7. Clocks, then the journal and its fatal handler before any thread starts.
  host.set_clocks();
  host.open_journal();

  // 8. Power and priority: each may fail alone.
  if (!host.keep_awake()) host.warn("[WARN] SetThreadExecutionState failed");
  if (!host.raise_priority()) host.warn("[WARN] SetPriorityClass failed");
  if (!host.opt_out_of_throttling())
    host.warn("[WARN] SetProcessInformation (PowerThrottling) failed - not critical, maybe Win7/8");

  // 9. A start-up that never reaches the setup hook leaves a record.
  if (auto st = host.start_no_window_watchdog(); !st) host.fatal("cannot start the no-window watchdog: " + st.error());

  // 10. The application builder, in registration order.
  host.register_schemes();
  host.register_plugins();
  host.register_states();
  host.register_handlers();

  // 11. The application context is built on a thread with a large stack.
  Status built = fail("not built");
  auto spawned = host.run_on_thread_with_stack(kContextThreadStack, [&] { built = host.build_context(); });
  if (!spawned) host.fatal("unable to create thread with 8MiB stack");
  if (!built) {
    host.warn("the generated application context failed during creation: " + built.error());
    return 101;
  }

  // 12. The event loop owns the main thread from here on.
  return host.run_event_loop();
}

}  // namespace zr::app
