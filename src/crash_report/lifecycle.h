#pragma once
// Records of how a run ends that the thread knowing the fact writes itself,
// straight to the journal file (never through the queue: the process may be
// about to end), and the two page commands that ask for them.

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

struct LifecycleRowsDeps {
  std::function<void()> stop_reporter;  // the reporter child's terminate unless a test says otherwise
};
// record_shutdown_intent (stats windows answered null) and
// prepare_updater_install (main window only: it stops the reporter).
cmd::RowList lifecycle_rows(LifecycleRowsDeps deps = {});

}  // namespace zr::journal
