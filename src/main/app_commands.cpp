#include "main/app_commands.h"

#include <nlohmann/json.hpp>

#include <iostream>

#include "commands/window_rules.h"
#include "custom_sounds/sound_rows.h"
#include "platform/platform.h"
#include "rewards_ledger/ledger_rows.h"
#include "secrets_bundle/relayer_rows.h"
#include "signer/signer_rows.h"
#include "streams/auth_session.h"
#include "streams/registry.h"

namespace zr::app {

namespace {

void warn_unless(const Status& st) {
  if (!st) std::cerr << "[WARN] " << st.error() << "\n";
}

// The two stream-session bodies ask for the dispatcher's rules this way.
class StreamRules final : public streams::WindowRules {
 public:
  explicit StreamRules(const rules::WindowRules& rules) : rules_(rules) {}
  Status require_main_window(const shell::Caller& caller) const override { return rules_.require_main_window(caller); }
  Status refuse_stats_window(const shell::Caller& caller) const override { return rules::require_not_stats(caller); }

 private:
  const rules::WindowRules& rules_;
};

cmd::Answer text_answer(Result<std::string> r) {
  if (!r) return fail(std::move(r).error());
  return json::Value(std::move(r).value());
}

void register_stream_session_rows(cmd::CommandTable& table) {
  warn_unless(table.set_body(cmd::CommandId::set_ridivedaza_auth_session, [](const cmd::Call& call) {
    const StreamRules rules(call.rules);
    return text_answer(streams::set_ridivedaza_auth_session(rules, streams::STREAM_REGISTRY(), call.caller,
                                                            call.args.text("apiKey"), call.args.text("apiSecret"),
                                                            call.args.text("apiPassphrase")));
  }));
  warn_unless(table.set_body(cmd::CommandId::clear_ridivedaza_auth_session, [](const cmd::Call& call) {
    const StreamRules rules(call.rules);
    return text_answer(streams::clear_ridivedaza_auth_session(rules, streams::STREAM_REGISTRY(), call.caller));
  }));
}

}  // namespace

cmd::CommandTable command_table(const CommandDeps& deps) {
  cmd::CommandTable table = cmd::command_table_rows();
  signer::SignerRowsDeps signer_deps;
  signer_deps.state = deps.states.signer;
  signer_deps.cache = &deps.secrets;
  signer_deps.legacy_store = deps.legacy_store;
  signer::register_signer_rows(table, std::move(signer_deps));
  secrets::register_relayer_rows(table, deps.secrets, deps.wallet);
  register_stream_session_rows(table);
  sounds::register_custom_sound_rows(table, sounds::SOUND_INDEX());
  ledger::LedgerRowsDeps ledger_deps;
  ledger_deps.app_data_dir = [] { return platform::make_linux_platform()->app_data_dir(); };
  ledger::register_rewards_ledger_rows(table, std::move(ledger_deps));
  if (deps.streams.manager) streams::register_stream_rows(table, deps.streams);
  return table;
}

}  // namespace zr::app
