#pragma once
// Records of how a run ends that the thread knowing the fact writes itself,
// straight to the journal file (never through the queue: the process may be
// about to end), and the two page commands that ask for them.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "commands/command_table.h"

namespace zr::journal {

inline constexpr std::size_t kIntentReasonCap = 64;  // bytes, cut on a character boundary

// The reason as recorded: at most 64 bytes, never half a character.
std::string intent_reason(std::string_view reason);

// {"k":"intent","reason":…}, stamped and appended at once.
void record_intent(std::string_view reason);

// The intent "updater-install", then the reporter child stopped.
void prepare_updater_install(const std::function<void()>& stop_reporter);

// The run's end, as the event loop reports it.
enum class RunEvent { ExitRequested, Exit, Other };

// EXIT_REQUESTED and EXIT_RECORDED, clear at start.
struct RunFlags {
  std::atomic<bool> exit_requested{false};
  std::atomic<bool> exit_recorded{false};
};
RunFlags& RUN_FLAGS();

// Saves the window slots at once; whether a save succeeded.
using FlushSlots = std::function<bool()>;

// Exit requested: the flag, then the slots saved. Exit: the slots saved,
// then one exit record, "clean" after a request and "session-end" without
// one, written straight to the file; a second exit writes nothing.
void on_run_event(RunEvent event, const FlushSlots& flush_slots_save, RunFlags& flags = RUN_FLAGS());

inline constexpr std::chrono::seconds kNoWindowAfter{12};

// The watchdog thread's body: after 12 s without the application's setup,
// {"k":"nowindow","after":12} is written straight to the file.
void no_window_watchdog(const std::function<void(std::chrono::milliseconds)>& sleep,
                        const std::atomic<bool>& setup_ran);

struct LifecycleRowsDeps {
  std::function<void()> stop_reporter;  // the reporter child's terminate unless a test says otherwise
};
// record_shutdown_intent (stats windows answered null) and
// prepare_updater_install (main window only: it stops the reporter).
cmd::RowList lifecycle_rows(LifecycleRowsDeps deps = {});

}  // namespace zr::journal
