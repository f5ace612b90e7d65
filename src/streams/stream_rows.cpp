/*
 * Builds the command rows that connect window calls to the stream code. Each row names its
 * arguments and its caller rule, and its body decodes the arguments, calls one stream function and
 * turns the result into an answer. Subscribe and the two stops are coroutines, so their bodies
 * start the work on the given executor and block until it ends; the other bodies call plain
 * functions directly. The session rows need only the registry and are built apart from the rest.
 */
#include "streams/stream_rows.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "commands/window_rules.h"
#include "streams/auth_session.h"
#include "streams/block_on.h"
#include "streams/debug_state.h"
#include "streams/relays.h"
#include "streams/stop.h"
#include "streams/subscription.h"
#include "streams/synthetic.h"

namespace zr::streams {
namespace {

using cmd::Answer;
using cmd::Call;
using cmd::CommandId;

// Folds three outcomes into one answer: no result at all from block_on becomes "<name> failed", a
// refusal keeps its own error text, and a success becomes a JSON string.
Answer text_answer(std::optional<Result<std::string>> r, std::string_view name) {
  if (!r) return fail(std::string(name) + " failed");
  if (!*r) return fail(std::move(*r).error());
  return json::Value(std::move(**r));
}

// Turns the main-window rule into a plain flag. A refusal here does not end the command, because
// the stream functions still let another window act on its own scope.
bool caller_is_main(const Call& call) { return static_cast<bool>(call.rules.require_main_window(call.caller)); }

// An absent argument stays absent, while an empty string becomes an empty secret. The difference
// matters later: only absent credentials are filled in from the stored session.
std::optional<SecretString> secret_arg(const Call& call, std::string_view key) {
  auto v = call.args.optional_text(key);
  return v ? std::optional<SecretString>(SecretString(*v)) : std::nullopt;
}

std::optional<std::string> text_arg(const Call& call, std::string_view key) {
  auto v = call.args.optional_text(key);
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

SubscribeRequest subscribe_request(const Call& call) {
  SubscribeRequest r;
  // Only a missing scope falls back to the caller's label; an empty string that was passed stays
  // "", which is a scope of its own.
  r.scope = text_arg(call, "scope").value_or(call.caller.label);
  r.asset_ids = call.args.texts("assetIds");
  r.condition_ids = call.args.texts("conditionIds");
  r.api_key = secret_arg(call, "apiKey");
  r.api_secret = secret_arg(call, "apiSecret");
  r.api_passphrase = secret_arg(call, "apiPassphrase");
  r.funder_address = text_arg(call, "funderAddress");
  r.market_stream_url = text_arg(call, "marketStreamUrl");
  r.user_stream_url = text_arg(call, "userStreamUrl");
  r.custom_feature_enabled = call.args.optional_boolean("customFeatureEnabled").value_or(true);
  return r;
}

Answer session_answer(Result<std::string> r) {
  if (!r) return fail(std::move(r).error());
  return json::Value(std::move(r).value());
}

}  // namespace

cmd::RowList stream_rows(StreamRowsDeps deps) {
  using cmd::ArgSpec;
  using cmd::ArgType;
  using cmd::RunMode;
  using enum cmd::RuleKind;
  constexpr ArgSpec kScope{"scope", ArgType::OptionalText, cmd::ArgDefault::CallerLabel};
  // The bodies below capture this shared pointer by value, so the rows themselves keep the manager
  // alive.
  auto m = deps.manager;
  auto ex = deps.executor;
  cmd::RowList rows;

  rows.push_back(cmd::RowDef{
      .id = CommandId::subscribe_ridivedaza_stream,
      .args = {kScope,
               {"assetIds", ArgType::TextList},
               {"conditionIds", ArgType::TextList},
               {"apiKey", ArgType::OptionalText},
               {"apiSecret", ArgType::OptionalText},
               {"apiPassphrase", ArgType::OptionalText},
               {"funderAddress", ArgType::OptionalText},
               {"marketStreamUrl", ArgType::OptionalText},
               {"userStreamUrl", ArgType::OptionalText},
               {"customFeatureEnabled", ArgType::OptionalBoolean, cmd::ArgDefault::True}},
      .rule = Signing,
      .run = RunMode::Task,
      .body =
          [m, ex](const Call& call) {
            // The coroutine takes the label and the request by value, so it owns them while it
            // runs on the executor. This thread waits in block_on meanwhile; if both shared one
            // pool, waiting bodies could occupy every thread that the work needs.
            auto work =
                update_stream_subscription(*m, call.caller.label, caller_is_main(call), subscribe_request(call));
            return text_answer(block_on(ex, std::move(work)), call.name());
          },
  });
  rows.push_back(cmd::RowDef{
      .id = CommandId::stop_stream,
      .args = {kScope},
      .rule = NotStats,
      .run = RunMode::Task,
      .body =
          [m, ex](const Call& call) {
            // Uses the same fallback as subscribe_request, so a window that names no scope stops
            // the very entry its own subscribe call made.
            auto work = stop_stream(*m, call.caller.label, caller_is_main(call),
                                    text_arg(call, "scope").value_or(call.caller.label));
            return text_answer(block_on(ex, std::move(work)), call.name());
          },
  });
  rows.push_back(cmd::RowDef{
      .id = CommandId::stop_all_streams,
      .args = {},
      .rule = NotStats,
      .run = RunMode::Task,
      .body =
          [m, ex](const Call& call) {
            // The row's rule alone does not demand the main window; the flag passed here lets
            // stop_all_streams decide that.
            auto work = stop_all_streams(*m, caller_is_main(call));
            return text_answer(block_on(ex, std::move(work)), call.name());
          },
  });
  rows.push_back(cmd::RowDef{
      .id = CommandId::debug_ridivedaza_subscription_state,
      .args = {},
      .rule = NotStatsThenMain,
      .body = [m](const Call&) -> Answer { return debug_subscription_state(m->registry); },
  });
  rows.push_back(cmd::RowDef{
      .id = CommandId::emit_ridivedaza_stream_data,
      .args = {{"payload", ArgType::Text}},
      .rule = Signing,
      .body = [m](const Call& call) -> Answer {
        // Called directly, without block_on, because nothing in it awaits; it asks for
        // window_labels, which belongs to the main thread.
        auto r = emit_ridivedaza_stream_data(m->windows, call.args.text("payload"));
        if (!r) return fail(std::move(r).error());
        return json::Value(std::move(r).value());
      },
  });
  // The relays answer a refused caller with a value instead of the refusal.
  rows.push_back(cmd::RowDef{
      .id = CommandId::emit_to_window_if_open,
      .args = {{"label", ArgType::Text}, {"event", ArgType::Text}, {"payload", ArgType::Value}},
      .rule = SigningElseFalse,
      .body = [m](const Call& call) -> Answer {
        return json::Value(emit_to_window_if_open(m->windows, call.args.text("label"), call.args.text("event"),
                                                  call.args.value("payload")));
      },
  });
  rows.push_back(cmd::RowDef{
      .id = CommandId::emit_livescores_sync,
      .args = {{"payload", ArgType::Value}},
      .rule = SigningElseNull,
      .body = [m](const Call& call) -> Answer {
        emit_livescores_sync(m->windows, call.args.value("payload"));
        // A relayed payload answers null, the same value a refused caller gets, so the answer does
        // not tell the two apart.
        return json::Value(nullptr);
      },
  });
  return rows;
}

cmd::RowList stream_session_rows(GuardedRegistry* registry) {
  using cmd::ArgType;
  cmd::RowList rows;
  rows.push_back(cmd::RowDef{
      .id = CommandId::set_ridivedaza_auth_session,
      .args = {{"apiKey", ArgType::Text}, {"apiSecret", ArgType::Text}, {"apiPassphrase", ArgType::Text}},
      .rule = cmd::RuleKind::Main,
      .body = [registry](const Call& call) -> Answer {
        // The three texts share one type, so the compiler would not notice a swapped order here.
        return session_answer(set_ridivedaza_auth_session(
            *registry, call.args.text("apiKey"), call.args.text("apiSecret"), call.args.text("apiPassphrase")));
      },
  });
  rows.push_back(cmd::RowDef{
      .id = CommandId::clear_ridivedaza_auth_session,
      .args = {},
      .rule = cmd::RuleKind::NotStats,
      .body = [registry](const Call&) -> Answer { return session_answer(clear_ridivedaza_auth_session(*registry)); },
  });
  return rows;
}

}  // namespace zr::streams
