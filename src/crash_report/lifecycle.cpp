/*
 * Records how a run ends or fails to start properly: announced shutdowns, the exit itself, and a
 * setup that did not finish in time. These records bypass the queue and are stamped and appended
 * on the calling thread, so the write has been tried by the time each call returns. RunFlags
 * carries state from one run event to the next, and lifecycle_rows offers the two intent calls as
 * commands.
 */
#include "crash_report/lifecycle.h"

#include <nlohmann/json.hpp>

#include "common/utf8.h"
#include "crash_report/journal.h"
#include "crash_report/reporter.h"

namespace zr::journal {

std::string intent_reason(std::string_view reason) {
  std::size_t kept = 0;
  while (kept < reason.size()) {
    std::uint32_t cp = 0;
    std::size_t n = utf8_char_at(reason.substr(kept), cp);
    if (n == 0) n = 1;  // a stray byte counts alone; the writer replaces it
    // Cuts between characters, never inside one: with two bytes left under the cap, a three-byte
    // character is dropped whole and the result ends two bytes short.
    if (kept + n > kIntentReasonCap) break;
    kept += n;
  }
  return std::string(reason.substr(0, kept));
}

void record_intent(std::string_view reason) {
  Record record{{"k", "intent"}, {"reason", intent_reason(reason)}};
  stamp_journal_record(record);
  append_journal_record(std::move(record));
}

void prepare_updater_install(const std::function<void()>& stop_reporter) {
  // The intent is written before the reporter is stopped, so the journal already holds the reason
  // if stopping goes wrong.
  record_intent("updater-install");
  if (stop_reporter) stop_reporter();
}

RunFlags& RUN_FLAGS() {
  static RunFlags flags;
  return flags;
}

void on_run_event(RunEvent event, const FlushSlots& flush_slots_save, RunFlags& flags) {
  switch (event) {
    case RunEvent::ExitRequested:
      flags.exit_requested.store(true);
      if (flush_slots_save) flush_slots_save();
      return;
    case RunEvent::Exit: {
      if (flush_slots_save) flush_slots_save();
      // The reason depends on whether ExitRequested came first; an Exit without it is taken as the
      // end of the session.
      const char* reason = flags.exit_requested.load() ? "clean" : "session-end";
      // The exchange lets a single caller through, so a repeated Exit flushes the slots again but
      // adds no second record.
      if (flags.exit_recorded.exchange(true)) return;
      Record record{{"k", "exit"}, {"reason", reason}};
      stamp_journal_record(record);
      append_journal_record(std::move(record));
      return;
    }
    case RunEvent::Other:
      return;
  }
}

void no_window_watchdog(const std::function<void(std::chrono::milliseconds)>& sleep,
                        const std::atomic<bool>& setup_ran) {
  // Blocks its thread for the whole delay and looks at the flag once, so setup that finishes later
  // does not withdraw the record.
  sleep(std::chrono::duration_cast<std::chrono::milliseconds>(kNoWindowAfter));
  if (setup_ran.load()) return;
  Record record{{"k", "nowindow"}, {"after", kNoWindowAfter.count()}};
  stamp_journal_record(record);
  append_journal_record(std::move(record));
}

cmd::RowList lifecycle_rows(LifecycleRowsDeps deps) {
  // An empty dependency gets the real reporter stop, so the row never captures an empty function.
  if (!deps.stop_reporter) deps.stop_reporter = crash::terminate_crash_reporter_child;
  cmd::RowList rows;
  rows.push_back(cmd::RowDef{
      .id = cmd::CommandId::record_shutdown_intent,
      .args = {{"reason", cmd::ArgType::Text}},
      .rule = cmd::RuleKind::StatsIgnored,
      .body = [](const cmd::Call& call) -> cmd::Answer {
        record_intent(call.args.text("reason"));
        return json::Value();
      },
  });
  rows.push_back(cmd::RowDef{
      .id = cmd::CommandId::prepare_updater_install,
      .args = {},
      .rule = cmd::RuleKind::StatsIgnored,
      // Stats windows are answered null like the other telemetry rows; of
      // the rest only main may stop the reporter, so the body checks that
      // second rule itself.
      .body = [stop = deps.stop_reporter](const cmd::Call& call) -> cmd::Answer {
        // Checked before anything is written: a refused caller leaves no intent record and the
        // reporter keeps running.
        if (auto st = call.rules.require_main_window(call.caller); !st) return fail(st.error());
        prepare_updater_install(stop);
        return json::Value();
      },
  });
  return rows;
}

}  // namespace zr::journal
