/*
 * Builds the command-table rows for the relayer keys and the auxiliary slot, pairing a command id
 * with its argument list, window rule and body. The deps' pointers are copied into the bodies, and
 * building the table neither locks nor reads the cache. When a row runs, its body makes a fresh
 * SecretsCommandContext from those pointers, picks the arguments out by name and hands over to the
 * matching function of relayer_commands.h.
 */
#include "secrets_bundle/relayer_rows.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace zr::secrets {

namespace {

// Adapts a (context, arguments) function to cmd::Body. `deps` is captured by value, so the struct
// itself may be a temporary; its pointers are followed on each call and must not be null by then.
template <class Fn>
cmd::Body body(RelayerRowsDeps deps, Fn fn) {
  return [deps, fn](const cmd::Call& call) -> cmd::Answer {
    const SecretsCommandContext ctx{*deps.cache, *deps.wallet};
    return fn(ctx, call.args);
  };
}

}  // namespace

cmd::RowList relayer_rows(RelayerRowsDeps deps) {
  using Id = cmd::CommandId;
  using Ctx = const SecretsCommandContext&;
  using Args = const cmd::Args&;
  using cmd::ArgType;
  using enum cmd::RuleKind;
  cmd::RowList rows;
  const auto row = [&rows](Id id, std::vector<cmd::ArgSpec> args, cmd::RuleKind rule, cmd::Body b) {
    rows.push_back(cmd::RowDef{.id = id, .args = std::move(args), .rule = rule, .body = std::move(b)});
  };
  // Both getters hand out API keys, so they take the signing rule: the main
  // and market windows that use them pass it, and a window showing any other
  // page does not.
  row(Id::relayer_key_set, {{"value", ArgType::Text}}, Main,
      body(deps, [](Ctx c, Args a) { return secrets::relayer_key_set(c, a.text("value")); }));
  row(Id::relayer_key_get, {}, Signing, body(deps, [](Ctx c, Args) { return secrets::relayer_key_get(c); }));
  row(Id::relayer_key_clear, {}, Main, body(deps, [](Ctx c, Args) { return secrets::relayer_key_clear(c); }));
  row(Id::relayer_wallet_key_get, {{"address", ArgType::Text}}, Signing,
      body(deps, [](Ctx c, Args a) { return secrets::relayer_wallet_key_get(c, a.text("address")); }));
  // The names given to a.text() repeat those in the row's argument list; change both together.
  row(Id::relayer_wallet_key_set, {{"address", ArgType::Text}, {"value", ArgType::Text}}, Main,
      body(deps, [](Ctx c, Args a) { return secrets::relayer_wallet_key_set(c, a.text("address"), a.text("value")); }));
  row(Id::relayer_wallet_key_clear, {{"address", ArgType::Text}}, Main,
      body(deps, [](Ctx c, Args a) { return secrets::relayer_wallet_key_clear(c, a.text("address")); }));
  row(Id::relayer_wallet_key_adopt, {{"address", ArgType::Text}}, Main,
      body(deps, [](Ctx c, Args a) { return secrets::relayer_wallet_key_adopt(c, a.text("address")); }));
  row(Id::aux_slot_set, {{"value", ArgType::Text}}, Main,
      body(deps, [](Ctx c, Args a) { return secrets::aux_slot_set(c, a.text("value")); }));
  row(Id::aux_slot_status, {}, Main, body(deps, [](Ctx c, Args) { return secrets::aux_slot_status(c); }));
  row(Id::aux_slot_clear, {}, Main, body(deps, [](Ctx c, Args) { return secrets::aux_slot_clear(c); }));
  return rows;
}

}  // namespace zr::secrets
