/*
 * Builds a JSON tree from the stream registry for diagnostics. The work runs in one callback
 * passed to the registry's `with`, so the counters, slots and credentials in a result belong to
 * the same moment. Small helpers turn one scope's entry into a market and a user object, and the
 * callback adds the last subscription and the stored credentials. The finished tree is returned by
 * value, and credentials enter it only through the preview functions.
 */
#include "streams/debug_state.h"

#include <nlohmann/json.hpp>

#include "streams/diag.h"

namespace zr::streams {
namespace {

using json::Value;

// An absent optional becomes JSON null, so the key stays in the object. Both branches are spelled
// as Value because the conditional operator needs a common type.
template <class T>
Value or_null(const std::optional<T>& v) {
  return v ? Value(*v) : Value(nullptr);
}

Value diag_object(const ChannelDiag& d, bool with_subscribe_payload) {
  Value o = Value::object();
  o["connect_attempts"] = d.connect_attempts;
  o["connect_success"] = d.connect_success;
  o["frames_received"] = d.frames_received;
  o["last_close_reason"] = or_null(d.last_close_reason);
  o["last_error"] = or_null(d.last_error);
  o["last_frame_at_unix_ms"] = or_null(d.last_frame_at_unix_ms);
  o["last_frame_preview"] = or_null(d.last_frame_preview);
  // Market objects pass false and lack this key altogether; user objects have it, as null until a
  // payload is recorded.
  if (with_subscribe_payload) o["last_subscribe_payload_redacted"] = or_null(d.last_subscribe_payload_redacted);
  o["subscribe_send_err"] = d.subscribe_send_err;
  o["subscribe_send_ok"] = d.subscribe_send_ok;
  return o;
}

// The pointer is tested first because a slot may have no control queue. A queue that exists but is
// closed also counts as not alive, so this can be false while task_present is true.
bool control_alive(const ChannelSlot& slot) { return slot.control && slot.control->is_open(); }

Value market_object(const ScopeStreams& e) {
  Value o = Value::object();
  o["asset_count"] = e.market.ids.size();
  o["control_alive"] = control_alive(e.market);
  o["custom_feature_enabled"] = e.market.custom_feature_enabled;
  o["diag"] = diag_object(e.market_diag, false);
  o["task_present"] = e.market.task.has_value();
  o["url"] = or_null(e.market.url);
  return o;
}

Value user_object(const ScopeStreams& e) {
  Value o = Value::object();
  // Reports just whether a fingerprint is held, not its value.
  o["auth_fingerprint_present"] = e.user.auth_fingerprint.has_value();
  o["condition_count"] = e.user.ids.size();
  o["control_alive"] = control_alive(e.user);
  o["diag"] = diag_object(e.user_diag, true);
  o["task_present"] = e.user.task.has_value();
  o["url"] = or_null(e.user.url);
  return o;
}

Value preview_or_none(const std::optional<SecretString>& v, std::string (*preview)(std::string_view)) {
  return v ? Value(preview(v->view())) : Value("<none>");
}

}  // namespace

json::Value debug_subscription_state(GuardedRegistry& registry) {
  return registry.with([](const StreamRegistry& reg) {
    Value scopes = Value::object();
    for (const auto& [scope, entry] : reg.scopes) {
      Value s = Value::object();
      s["market"] = market_object(entry);
      s["user"] = user_object(entry);
      scopes[scope] = std::move(s);
    }
    Value top = Value::object();
    top["last_params_present"] = reg.last_params.has_value();
    // Set to null first, so the key exists even when there was no subscription; the block below
    // overwrites it.
    top["last_params_preview"] = nullptr;
    if (const auto& p = reg.last_params) {
      Value lp = Value::object();
      lp["api_key_preview"] = preview_or_none(p->api_key, secret_preview);
      lp["api_passphrase_preview"] = preview_or_none(p->api_passphrase, redact_secret);
      lp["api_secret_preview"] = preview_or_none(p->api_secret, redact_secret);
      lp["asset_count"] = p->asset_ids.size();
      lp["condition_count"] = p->condition_ids.size();
      // front() needs a non-empty list, hence the test before it.
      lp["first_condition"] = p->condition_ids.empty() ? Value(nullptr) : Value(p->condition_ids.front());
      top["last_params_preview"] = std::move(lp);
    }
    top["scopes"] = std::move(scopes);
    top["stored_auth_present"] = reg.auth_session.has_value();
    top["stored_auth_preview"] = nullptr;
    if (const auto& a = reg.auth_session) {
      Value sp = Value::object();
      sp["api_key_preview"] = secret_preview(a->api_key.view());
      sp["api_passphrase_preview"] = redact_secret(a->passphrase.view());
      sp["api_secret_preview"] = redact_secret(a->secret.view());
      top["stored_auth_preview"] = std::move(sp);
    }
    return top;
  });
}

}  // namespace zr::streams
