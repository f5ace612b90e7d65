#include "commands/command_table.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

#include "commands/window_rules.h"

namespace zr::cmd {

namespace {

using enum ArgType;
using enum CommandId;

struct Shape {
  std::vector<ArgSpec> args;  // in read order
  RuleKind rule = RuleKind::NotStats;
  RunMode run = RunMode::Main;
  std::string_view own_window_refusal = {};  // OwnWindow rows
};

constexpr ArgSpec kScope{"scope", OptionalText, ArgDefault::CallerLabel};
constexpr ArgSpec kOwnLabel{"label", OptionalText, ArgDefault::CallerLabel};
constexpr ArgSpec kLabel{"label", Text};

using Shapes = std::array<Shape, kCommandCount>;

Shapes make_shapes() {
  Shapes s;
  const auto row = [&s](CommandId id, std::vector<ArgSpec> args, RuleKind rule, RunMode run = RunMode::Main,
                        std::string_view own = {}) {
    s[static_cast<std::size_t>(id)] = Shape{std::move(args), rule, run, own};
  };
  using enum RuleKind;
  constexpr RunMode kTask = RunMode::Task;
  constexpr RunMode kOnMain = RunMode::Main;

  // Streams.
  row(subscribe_ridivedaza_stream,
      {kScope,
       {"assetIds", TextList},
       {"conditionIds", TextList},
       {"apiKey", OptionalText},
       {"apiSecret", OptionalText},
       {"apiPassphrase", OptionalText},
       {"funderAddress", OptionalText},
       {"marketStreamUrl", OptionalText},
       {"userStreamUrl", OptionalText},
       {"customFeatureEnabled", OptionalBoolean, ArgDefault::True}},
      Signing, kTask);
  row(stop_stream, {kScope}, NotStats, kTask);
  row(stop_all_streams, {}, NotStats, kTask);
  row(emit_ridivedaza_stream_data, {{"payload", Text}}, Signing);
  row(debug_ridivedaza_subscription_state, {}, NotStats);
  row(set_ridivedaza_auth_session, {{"apiKey", Text}, {"apiSecret", Text}, {"apiPassphrase", Text}}, RuleKind::Main);
  row(clear_ridivedaza_auth_session, {}, NotStats);
  row(emit_livescores_sync, {{"payload", Value}}, Signing);
  row(emit_to_window_if_open, {kLabel, {"event", Text}, {"payload", Value}}, Signing);

  // Signer, keychain and session.
  row(signer_load, {{"privateKey", Text}}, RuleKind::Main);
  row(signer_load_from_keychain, {}, RuleKind::Main);
  row(signer_is_loaded, {}, StatsFalse);
  row(signer_address, {}, NotStats);
  row(signer_clear, {}, RuleKind::Main);
  row(signer_sign_hash, {{"digestHex", Text}}, Signing);
  row(signer_sign_personal_message, {{"messageHex", Text}}, Signing);
  row(signer_sign_stats, {}, NotStats);
  row(signer_preview_address, {{"privateKey", Text}}, RuleKind::Main);
  row(keychain_save_pk, {{"privateKey", Text}}, RuleKind::Main);
  row(keychain_pk_address, {}, RuleKind::Main);
  row(keychain_clear_pk, {}, RuleKind::Main);
  row(zentavrill_session_set, {{"token", Text}}, RuleKind::Main);
  row(zentavrill_session_get, {}, RuleKind::Main);
  row(zentavrill_session_clear, {}, RuleKind::Main);
  row(zentavrill_refresh_cookie_clear, {}, RuleKind::Main);

  // Relayer keys and the auxiliary slot. Both getters hand out API keys, so
  // they take the signing rule: the main and market windows that use them
  // pass it, and a window showing any other page does not.
  row(relayer_key_set, {{"value", Text}}, RuleKind::Main);
  row(relayer_key_get, {}, Signing);
  row(relayer_key_clear, {}, RuleKind::Main);
  row(relayer_wallet_key_get, {{"address", Text}}, Signing);
  row(relayer_wallet_key_set, {{"address", Text}, {"value", Text}}, RuleKind::Main);
  row(relayer_wallet_key_clear, {{"address", Text}}, RuleKind::Main);
  row(relayer_wallet_key_adopt, {{"address", Text}}, RuleKind::Main);
  row(aux_slot_set, {{"value", Text}}, RuleKind::Main);
  row(aux_slot_status, {}, RuleKind::Main);
  row(aux_slot_clear, {}, RuleKind::Main);

  // Web requests and the clipboard.
  row(net_request, {{"method", Text}, {"url", Text}, {"body", OptionalText}}, Signing, kTask);
  row(zentavrill_api_request,
      {{"method", Text},
       {"url", Text},
       {"headers", Record},
       {"body", OptionalText},
       {"includeRefreshCookie", OptionalBoolean}},
      RuleKind::Main, kTask);
  row(clipboard_read_for_paste, {{"clear", Boolean}}, RuleKind::Main, kTask);

  // Window slots.
  row(window_slot_claim, {kLabel, {"inheritFrom", OptionalText}}, NotStats);
  row(window_slot_release, {kLabel}, NotStats);
  row(window_slot_places, {{"slot", U32}}, NotStats);
  row(window_slot_import, {{"places", Value}}, NotStats);
  row(window_slot_hint, {kOwnLabel, {"panelLogical", Number}, {"collapsed", Boolean}}, OwnWindow, kOnMain,
      "a window describes only itself");
  row(window_slot_record, {kOwnLabel, {"placed", OptionalBoolean}}, OwnWindow, kOnMain, "a window records only itself");
  row(window_slot_unopened, {kLabel}, NotStats);
  row(window_slot_sorting, {kOwnLabel, {"begin", Boolean}}, OwnWindow, kOnMain, "a window sorts only itself");
  row(window_slot_opening, {kLabel}, NotStats);
  row(window_slot_opener_move, {kLabel, {"x", Number}, {"y", Number}}, NotStats);
  row(window_slot_placing, {kOwnLabel}, OwnWindow, kOnMain, "a window places only itself");
  row(window_slot_reveal, {kOwnLabel}, NotStats);
  row(window_slot_await_shown, {kLabel, {"timeoutMs", Integer}}, NotStats, kTask);

  // Custom sounds, rewards ledger.
  row(custom_sound_put, {{"name", Text}, {"bytes", ByteList}}, MainOrMarket);
  row(custom_sound_list, {}, MainOrMarketElseEmptyList);
  row(custom_sound_delete, {{"id", Text}}, MainOrMarket);
  row(rewards_ledger_read, {{"wallet", Text}}, RuleKind::Main, kTask);
  row(rewards_ledger_merge, {{"wallet", Text}, {"entries", Value}}, RuleKind::Main, kTask);

  // Window lifecycle, telemetry, export.
  row(notify_window_opening, {kLabel}, StatsIgnored);
  row(notify_window_opened, {kLabel}, StatsIgnored);
  row(notify_window_open_failed, {kLabel}, StatsIgnored);
  row(notify_window_closing, {kLabel}, StatsIgnored);
  row(notify_window_closed, {kLabel}, StatsIgnored);
  row(record_shutdown_intent, {{"reason", Text}}, StatsIgnored);
  row(prepare_updater_install, {}, StatsIgnored);
  row(record_main_thread_stalls, {{"counts", Record}}, StatsIgnored);
  row(record_window_memory, {{"memory", Record}}, StatsIgnored);
  row(record_health_breadcrumb, {{"payload", Record}}, StatsIgnored);
  row(record_market_open, {{"phases", Record}}, StatsIgnored);
  row(record_egress_counters, {{"counts", Record}}, StatsIgnored);
  row(export_crash_report, {}, NotStats, kTask);
  return s;
}

const Shapes& shapes() {
  static const Shapes s = make_shapes();
  return s;
}

const Shape& shape(CommandId id) { return shapes()[static_cast<std::size_t>(id)]; }

std::optional<Answer> own_window(const Call& call, std::string_view refusal) {
  if (auto refused = rule_not_stats(call)) return refused;
  const auto label = call.args.optional_text("label");
  if (label && *label != call.caller.label) return Answer(fail(std::string(refusal)));
  return std::nullopt;
}

Rule rule_for(const Shape& s) {
  switch (s.rule) {
    case RuleKind::Main: return rule_main;
    case RuleKind::Signing: return rule_signing;
    case RuleKind::NotStats: return rule_not_stats;
    case RuleKind::StatsIgnored: return rule_stats_ignored;
    case RuleKind::MainOrMarket: return rule_main_or_market;
    case RuleKind::MainOrMarketElseEmptyList:
      return [](const Call& call) -> std::optional<Answer> {
        if (rule_main_or_market(call)) return Answer(json::Value::array());
        return std::nullopt;
      };
    case RuleKind::StatsFalse:
      return [](const Call& call) -> std::optional<Answer> {
        if (rules::is_stats_window(call.caller.label)) return Answer(json::Value(false));
        return std::nullopt;
      };
    case RuleKind::OwnWindow:
      return [refusal = s.own_window_refusal](const Call& call) { return own_window(call, refusal); };
  }
  return rule_not_stats;
}

}  // namespace

std::string unavailable_text(CommandId id) { return std::string(command_name(id)) + ": not available in this build"; }

RuleKind rule_kind(CommandId id) noexcept { return shape(id).rule; }

CommandTable command_table_rows() {
  CommandTable table;
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    const auto id = static_cast<CommandId>(i);
    const Shape& s = shape(id);
    Row row;
    row.args = s.args;
    row.rule = rule_for(s);
    row.run = s.run;
    row.body = [id](const Call&) -> Answer { return fail(unavailable_text(id)); };
    // Cannot fail: the row has a rule and a body.
    (void)table.set(id, std::move(row));
  }
  return table;
}

}  // namespace zr::cmd
