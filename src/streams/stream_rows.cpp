#include "streams/stream_rows.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <utility>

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

void warn_unless(const Status& st) {
  if (!st) std::cerr << "[WARN] " << st.error() << "\n";
}

Answer text_answer(std::optional<Result<std::string>> r, std::string_view name) {
  if (!r) return fail(std::string(name) + " failed");
  if (!*r) return fail(std::move(*r).error());
  return json::Value(std::move(**r));
}

bool caller_is_main(const Call& call) { return static_cast<bool>(call.rules.require_main_window(call.caller)); }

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

// The relays answer a refused caller with a value instead of the refusal.
void set_relay_row(cmd::CommandTable& table, CommandId id, std::vector<cmd::ArgSpec> args, json::Value refused,
                   cmd::Body body) {
  cmd::Row row;
  row.args = std::move(args);
  row.rule = [refused = std::move(refused)](const Call& call) -> std::optional<Answer> {
    if (!call.rules.require_signing_window(call.caller)) return Answer(refused);
    return std::nullopt;
  };
  row.run = cmd::RunMode::Main;
  row.body = std::move(body);
  warn_unless(table.set(id, std::move(row)));
}

}  // namespace

void register_stream_rows(cmd::CommandTable& table, StreamRowsDeps deps) {
  auto m = deps.manager;
  auto ex = deps.executor;

  warn_unless(table.set_body(CommandId::subscribe_ridivedaza_stream, [m, ex](const Call& call) {
    auto work = update_stream_subscription(*m, call.caller.label, caller_is_main(call), subscribe_request(call));
    return text_answer(block_on(ex, std::move(work)), call.name());
  }));
  warn_unless(table.set_body(CommandId::stop_stream, [m, ex](const Call& call) {
    auto work = stop_stream(*m, call.caller.label, caller_is_main(call),
                            text_arg(call, "scope").value_or(call.caller.label));
    return text_answer(block_on(ex, std::move(work)), call.name());
  }));
  warn_unless(table.set_body(CommandId::stop_all_streams, [m, ex](const Call& call) {
    auto work = stop_all_streams(*m, caller_is_main(call));
    return text_answer(block_on(ex, std::move(work)), call.name());
  }));
  warn_unless(table.set_body(CommandId::debug_ridivedaza_subscription_state, [m](const Call& call) -> Answer {
    if (auto st = call.rules.require_main_window(call.caller); !st) return fail(st.error());
    return debug_subscription_state(m->registry);
  }));
  warn_unless(table.set_body(CommandId::emit_ridivedaza_stream_data, [m](const Call& call) -> Answer {
    auto r = emit_ridivedaza_stream_data(m->windows, call.args.text("payload"));
    if (!r) return fail(std::move(r).error());
    return json::Value(std::move(r).value());
  }));
  set_relay_row(table, CommandId::emit_to_window_if_open,
                {{"label", cmd::ArgType::Text}, {"event", cmd::ArgType::Text}, {"payload", cmd::ArgType::Value}},
                json::Value(false), [m](const Call& call) -> Answer {
                  return json::Value(emit_to_window_if_open(m->windows, call.args.text("label"),
                                                            call.args.text("event"), call.args.value("payload")));
                });
  set_relay_row(table, CommandId::emit_livescores_sync, {{"payload", cmd::ArgType::Value}}, json::Value(nullptr),
                [m](const Call& call) -> Answer {
                  emit_livescores_sync(m->windows, call.args.value("payload"));
                  return json::Value(nullptr);
                });
}

}  // namespace zr::streams
