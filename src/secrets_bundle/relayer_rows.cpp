#include "secrets_bundle/relayer_rows.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace zr::secrets {

namespace {

// The dispatcher's rules, as these bodies ask for them.
class CallRules final : public WindowRules {
 public:
  explicit CallRules(const rules::WindowRules& rules) : rules_(rules) {}
  Status require_main_window(const shell::Caller& caller) const override {
    return rules_.require_main_window(caller);
  }
  Status require_signing_window(const shell::Caller& caller) const override {
    return rules_.require_signing_window(caller);
  }

 private:
  const rules::WindowRules& rules_;
};

template <class Fn>
cmd::Body body(SecretsCache& cache, const SignedInWallet& wallet, Fn fn) {
  return [&cache, &wallet, fn](const cmd::Call& call) -> cmd::Answer {
    const CallRules rules(call.rules);
    const SecretsCommandContext ctx{cache, rules, wallet};
    return fn(ctx, call.caller, call.args);
  };
}

}  // namespace

void register_relayer_rows(cmd::CommandTable& table, SecretsCache& cache, const SignedInWallet& wallet) {
  using Id = cmd::CommandId;
  using Ctx = const SecretsCommandContext&;
  using Who = const shell::Caller&;
  using Args = const cmd::Args&;
  const auto set = [&](cmd::CommandId id, cmd::Body b) {
    if (auto st = table.set_body(id, std::move(b)); !st) std::cerr << "[WARN] " << st.error() << "\n";
  };
  set(Id::relayer_key_set, body(cache, wallet, [](Ctx c, Who w, Args a) { return secrets::relayer_key_set(c, w, a.text("value")); }));
  set(Id::relayer_key_get, body(cache, wallet, [](Ctx c, Who w, Args) { return secrets::relayer_key_get(c, w); }));
  set(Id::relayer_key_clear, body(cache, wallet, [](Ctx c, Who w, Args) { return secrets::relayer_key_clear(c, w); }));
  set(Id::relayer_wallet_key_get, body(cache, wallet, [](Ctx c, Who w, Args a) {
        return secrets::relayer_wallet_key_get(c, w, a.text("address"));
      }));
  set(Id::relayer_wallet_key_set, body(cache, wallet, [](Ctx c, Who w, Args a) {
        return secrets::relayer_wallet_key_set(c, w, a.text("address"), a.text("value"));
      }));
  set(Id::relayer_wallet_key_clear, body(cache, wallet, [](Ctx c, Who w, Args a) {
        return secrets::relayer_wallet_key_clear(c, w, a.text("address"));
      }));
  set(Id::relayer_wallet_key_adopt, body(cache, wallet, [](Ctx c, Who w, Args a) {
        return secrets::relayer_wallet_key_adopt(c, w, a.text("address"));
      }));
  set(Id::aux_slot_set, body(cache, wallet, [](Ctx c, Who w, Args a) { return secrets::aux_slot_set(c, w, a.text("value")); }));
  set(Id::aux_slot_status, body(cache, wallet, [](Ctx c, Who w, Args) { return secrets::aux_slot_status(c, w); }));
  set(Id::aux_slot_clear, body(cache, wallet, [](Ctx c, Who w, Args) { return secrets::aux_slot_clear(c, w); }));
}

}  // namespace zr::secrets
