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
  record_intent("updater-install");
  if (stop_reporter) stop_reporter();
}

cmd::RowList lifecycle_rows(LifecycleRowsDeps deps) {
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
        if (auto st = call.rules.require_main_window(call.caller); !st) return fail(st.error());
        prepare_updater_install(stop);
        return json::Value();
      },
  });
  return rows;
}

}  // namespace zr::journal
