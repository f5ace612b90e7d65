/*
 * Builds the command table from rows that pair a rule, which may answer by itself, with a body
 * that reads the shared state.
 */
#include "main/command_rows.h"

#include <iostream>
#include <nlohmann/json.hpp>

#include "main/window_rules.h"

namespace zr::app {

cmd::CommandTable command_rows(const ManagedStates& states) {
  cmd::CommandTable table;
  cmd::Row signer_is_loaded;
  signer_is_loaded.rule = [](const cmd::Call& call) -> std::optional<cmd::Answer> {
    if (rules::is_stats_window(call.caller.label)) return cmd::Answer(json::Value(false));
    return std::nullopt;
  };
  // Capturing the shared_ptr by value keeps the signer state alive for as long as the row exists.
  signer_is_loaded.body = [signer = states.signer](const cmd::Call&) -> cmd::Answer {
    std::lock_guard lock(signer->mu);
    return json::Value(signer->key != nullptr);
  };
  // A refused row is only reported, and the table is still returned.
  if (auto st = table.set(cmd::CommandId::signer_is_loaded, std::move(signer_is_loaded)); !st)
    std::cerr << "[WARN] " << st.error() << "\n";
  return table;
}

}  // namespace zr::app
