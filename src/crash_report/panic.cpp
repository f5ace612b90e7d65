/*
 * Turns a fatal error into a JSON record, stamps it and appends it on the failing thread,
 * swallowing its own failures.
 */
#include "crash_report/panic.h"

#include <nlohmann/json.hpp>

#include "crash_report/journal.h"

namespace zr::journal {

nlohmann::json panic_record(const app::FatalInfo& info) {
  nlohmann::json r = nlohmann::json::object();
  r["at"] = info.file + ":" + std::to_string(info.line);
  r["k"] = "panic";
  r["msg"] = info.message ? nlohmann::json(*info.message) : nlohmann::json(nullptr);
  return r;
}

void record_panic(const app::FatalInfo& info) {
  thread_local bool writing = false;
  if (writing) return;
  writing = true;
  try {
    auto record = panic_record(info);
    stamp_journal_record(record);
    append_journal_record(std::move(record));
  } catch (...) {
    // Nothing may stop the error from reaching the handlers before this one.
  }
  // Also reached after an exception; left true, the flag would silence this thread's later
  // records.
  writing = false;
}

}  // namespace zr::journal
