#include "secrets_bundle/relayer_rows.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace zr::secrets {

namespace {

// The dispatcher's rules, as these bodies ask for them.
class CallRules final : public WindowRules {
 public:
  explicit CallRules(const rules::WindowRules& rules) : rules_(rules) {}
  Status require_main_window(const shell::Caller& caller) const override { return rules_.require_main_window(caller); }
  Status require_signing_window(const shell::Caller& caller) const override {
    return rules_.require_signing_window(caller);
  }

 private:
  const rules::WindowRules& rules_;
};

template <class Fn>
cmd::Body body(RelayerRowsDeps deps, Fn fn) {
  return [deps, fn](const cmd::Call& call) -> cmd::Answer {
    const CallRules rules(call.rules);
    const SecretsCommandContext ctx{*deps.cache, rules, *deps.wallet};
    return fn(ctx, call.caller, call.args);
  };
}

}  // namespace

cmd::RowList relayer_rows(RelayerRowsDeps deps) {
  using Id = cmd::CommandId;
  using Ctx = const SecretsCommandContext&;
  using Who = const shell::Caller&;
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
      body(deps, [](Ctx c, Who w, Args a) { return secrets::relayer_key_set(c, w, a.text("value")); }));
  row(Id::relayer_key_get, {}, Signing, body(deps, [](Ctx c, Who w, Args) { return secrets::relayer_key_get(c, w); }));
  row(Id::relayer_key_clear, {}, Main, body(deps, [](Ctx c, Who w, Args) { return secrets::relayer_key_clear(c, w); }));
  row(Id::relayer_wallet_key_get, {{"address", ArgType::Text}}, Signing,
      body(deps, [](Ctx c, Who w, Args a) { return secrets::relayer_wallet_key_get(c, w, a.text("address")); }));
  row(Id::relayer_wallet_key_set, {{"address", ArgType::Text}, {"value", ArgType::Text}}, Main,
      body(deps, [](Ctx c, Who w, Args a) {
        return secrets::relayer_wallet_key_set(c, w, a.text("address"), a.text("value"));
      }));
  row(Id::relayer_wallet_key_clear, {{"address", ArgType::Text}}, Main,
      body(deps, [](Ctx c, Who w, Args a) { return secrets::relayer_wallet_key_clear(c, w, a.text("address")); }));
  row(Id::relayer_wallet_key_adopt, {{"address", ArgType::Text}}, Main,
      body(deps, [](Ctx c, Who w, Args a) { return secrets::relayer_wallet_key_adopt(c, w, a.text("address")); }));
  row(Id::aux_slot_set, {{"value", ArgType::Text}}, Main,
      body(deps, [](Ctx c, Who w, Args a) { return secrets::aux_slot_set(c, w, a.text("value")); }));
  row(Id::aux_slot_status, {}, Main, body(deps, [](Ctx c, Who w, Args) { return secrets::aux_slot_status(c, w); }));
  row(Id::aux_slot_clear, {}, Main, body(deps, [](Ctx c, Who w, Args) { return secrets::aux_slot_clear(c, w); }));
  return rows;
}

}  // namespace zr::secrets
