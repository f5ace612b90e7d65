/*
 * Builds the command rows for loading, previewing, clearing and using a signing key, and for
 * reading or changing the optional secrets kept in a bundle. signer_rows puts the dependencies in
 * a Rows value, lets three functions append to its list, and moves the list out. The bodies
 * capture copies of the pointers they need and not the Rows value, which is gone by the time a
 * command runs. Within a body, failures become answers through refuse, address_answer and
 * status_answer, while bundle changes go through mutate_bundle, whose callback says whether there
 * is anything to save.
 */
#include "signer/signer_rows.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

namespace zr::signer {

namespace {

using cmd::Answer;
using cmd::Call;
using secrets::SecretsBundle;
using secrets::Write;

Answer refuse(SignerError error) { return fail(std::string(signer_error_text(error))); }
Answer refuse(std::string_view text) { return fail(std::string(text)); }

// Shared by the rows that store a key and those that only preview one, so both report errors and
// format addresses alike.
Answer address_answer(const SignerResult<Address>& address) {
  if (!address) return refuse(address.error());
  return json::Value(format_address(*address));
}

Answer status_answer(const Status& st) {
  if (!st) return fail(st.error());
  return json::Value();
}

// The steady clock does not move when the wall clock is set, so a later reading is never below an
// earlier one. Its starting point is arbitrary: only differences between readings mean anything.
std::uint64_t steady_now_ns() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Exactly "0x"/"0X" and 64 hex digits; the curve is not consulted.
bool has_private_key_form(std::string_view t) {
  // The size test comes first, so t[0] and t[1] exist when they are read; 66 is the two prefix
  // characters plus 64 digits.
  if (t.size() != 66 || t[0] != '0' || (t[1] != 'x' && t[1] != 'X')) return false;
  for (char c : t.substr(2))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// Removes one optional field, writing only when it was there.
Status clear_field(secrets::SecretsCache& cache, std::optional<SecretString> SecretsBundle::*field) {
  // The pointer to member lets the session and refresh rows share this one callback.
  return secrets::mutate_bundle(cache, [field](SecretsBundle& b) -> Result<Write> {
    if (!(b.*field)) return Write::skip;
    (b.*field).reset();
    return Write::save;
  });
}

struct Rows {
  SignerRowsDeps deps;
  cmd::RowList list;

  void add(cmd::CommandId id, std::vector<cmd::ArgSpec> args, cmd::RuleKind rule, cmd::Body body) {
    list.push_back(cmd::RowDef{.id = id, .args = std::move(args), .rule = rule, .body = std::move(body)});
  }
};

void add_signer_rows(Rows& rows) {
  using cmd::CommandId;
  // A copy of the shared pointer: each body that captures it keeps the state alive for as long as
  // the row exists.
  auto state = rows.deps.state;
  // A raw pointer that the bodies use without a null check, so it must be set and must outlive the
  // rows.
  SignStats* stats = rows.deps.stats;

  rows.add(
      CommandId::signer_load, {{"privateKey", cmd::ArgType::Text}}, cmd::RuleKind::Main,
      [state](const Call& call) { return address_answer(store_signer_key(*state, call.args.text("privateKey"))); });

  // The lock is released before the answer is built, so another command may load or clear the key
  // before the caller sees it.
  rows.add(CommandId::signer_is_loaded, {}, cmd::RuleKind::StatsFalse,
           [state](const Call&) -> Answer { return json::Value(is_loaded(*state)); });

  rows.add(CommandId::signer_address, {}, cmd::RuleKind::NotStats, [state](const Call&) -> Answer {
    auto address = loaded_address(*state);
    // No loaded key is a refusal here, whereas keychain_pk_address answers an empty value when no
    // key is stored.
    if (!address) return refuse(SignerError::NoSigner);
    return json::Value(format_address(*address));
  });

  // The preview never touches the loaded key, whatever its outcome.
  rows.add(CommandId::signer_preview_address, {{"privateKey", cmd::ArgType::Text}}, cmd::RuleKind::Main,
           [](const Call& call) { return address_answer(preview_address(call.args.text("privateKey"))); });

  rows.add(CommandId::signer_sign_stats, {}, cmd::RuleKind::NotStats, [stats](const Call&) -> Answer {
    const SignStats::View v = stats->read();
    json::Value out = json::Value::object();
    out["count"] = v.count;
    out["lastEcdsaUs"] = v.last_ecdsa_us;
    out["lastTotalUs"] = v.last_total_us;
    out["avgEcdsaUs"] = v.avg_ecdsa_us;
    out["avgTotalUs"] = v.avg_total_us;
    return out;
  });

  // The whole interval starts before the window rule, so the rule runs inside
  // the body: the dispatcher cannot start the clock before its own check.
  auto now = rows.deps.now_ns ? rows.deps.now_ns : std::function<std::uint64_t()>(steady_now_ns);
  // An empty now_ns tests false and selects the steady clock; that choice is made once, while the
  // row is built.
  rows.add(CommandId::signer_sign_hash, {{"digestHex", cmd::ArgType::Text}}, cmd::RuleKind::SigningInBody,
           [state, stats, now](const Call& call) -> Answer {
             const std::uint64_t start = now();
             // rule_signing yields an answer only when it refuses; otherwise the body goes on.
             if (auto refused = cmd::rule_signing(call)) return std::move(*refused);
             auto digest = decode_hex_payload(call.args.text("digestHex"));
             if (!digest) return refuse(kInvalidDigestHex);
             const std::uint64_t ecdsa_start = now();
             auto signature = sign_with_loaded_key(*state, *digest);
             const std::uint64_t ecdsa_ns = now() - ecdsa_start;
             // A refusal, bad hex or failed signing returns before record, so the statistics cover
             // successful signatures only.
             if (!signature) return refuse(signature.error());
             json::Value answer(format_signature(*signature));
             // The total is read after formatting and so includes it. With start at 1000,
             // ecdsa_start at 5000, signing done at 45000 and this reading at 50000, it records
             // 40000 and 49000 nanoseconds.
             stats->record(ecdsa_ns, now() - start);
             return answer;
           });

  rows.add(CommandId::signer_sign_personal_message, {{"messageHex", cmd::ArgType::Text}}, cmd::RuleKind::Signing,
           [state](const Call& call) -> Answer {
             auto message = decode_hex_payload(call.args.text("messageHex"));
             if (!message) return refuse(kInvalidMessageHex);
             // What gets signed is the digest built from the decoded message, not the message
             // itself. This row records no timings.
             auto signature = sign_with_loaded_key(*state, personal_message_digest(*message));
             if (!signature) return refuse(signature.error());
             return json::Value(format_signature(*signature));
           });

  rows.add(CommandId::signer_clear, {}, cmd::RuleKind::Main, [state](const Call&) -> Answer {
    clear_signer_key(*state);
    return json::Value();
  });
}

void add_keychain_rows(Rows& rows) {
  using cmd::CommandId;
  auto state = rows.deps.state;
  secrets::SecretsCache* cache = rows.deps.cache;
  auto legacy_store = rows.deps.legacy_store;

  rows.add(CommandId::keychain_save_pk, {{"privateKey", cmd::ArgType::Text}}, cmd::RuleKind::Main,
           [cache](const Call& call) -> Answer {
             // Trimming comes before both checks, so a key pasted with white space around it is
             // accepted and stored without it.
             const std::string_view trimmed = secrets::trim_white_space(call.args.text("privateKey"));
             // Tested apart from the form so that blank input gets its own text;
             // has_private_key_form would also turn it away, but as malformed.
             if (trimmed.empty()) return refuse(kEmptyPrivateKey);
             if (!has_private_key_form(trimmed)) return refuse(kMalformedPrivateKey);
             // The replaced text is wiped as it is released.
             return status_answer(secrets::mutate_bundle(*cache, [trimmed](SecretsBundle& b) -> Result<Write> {
               b.pk = SecretString(trimmed);
               return Write::save;
             }));
           });

  rows.add(CommandId::keychain_pk_address, {}, cmd::RuleKind::Main, [cache](const Call&) -> Answer {
    auto pk = secrets::read_bundle_pk(*cache);
    if (!pk) return fail(pk.error());
    // Two layers: the outer result says whether the bundle could be read, the inner one whether it
    // holds a key. A missing key is an ordinary empty answer.
    if (!*pk) return json::Value();
    return address_answer(preview_address((*pk)->view()));
  });

  rows.add(CommandId::keychain_clear_pk, {}, cmd::RuleKind::Main, [cache, legacy_store](const Call&) -> Answer {
    return status_answer(secrets::mutate_bundle(*cache, [&legacy_store](SecretsBundle& b) -> Result<Write> {
      // Done before b.pk is looked at, so the legacy entry goes even when the bundle holds no key
      // and the callback returns skip.
      if (legacy_store) secrets::delete_legacy_pk_entry(*legacy_store);
      if (!b.pk) return Write::skip;
      b.pk.reset();
      return Write::save;
    }));
  });

  // The cache is read and released before the signer's lock is taken.
  rows.add(CommandId::signer_load_from_keychain, {}, cmd::RuleKind::Main, [state, cache](const Call&) -> Answer {
    auto pk = secrets::read_bundle_pk(*cache);
    if (!pk) return fail(pk.error());
    if (!*pk) return json::Value();
    // pk stays in scope until the call returns, so the view taken from it remains valid
    // throughout.
    return address_answer(store_signer_key(*state, (*pk)->view()));
  });
}

void add_session_rows(Rows& rows) {
  using cmd::CommandId;
  secrets::SecretsCache* cache = rows.deps.cache;

  // The token's own getter is the one answer that carries it.
  rows.add(CommandId::zentavrill_session_get, {}, cmd::RuleKind::Main, [cache](const Call&) -> Answer {
    // The guard lives to the end of the body, so the session text is copied into a string while
    // the cache is still locked.
    auto guard = cache->lock();
    if (!guard) return fail(guard.error());
    auto bundle = guard->load();
    if (!bundle) return fail(bundle.error());
    if (!(*bundle)->session) return json::Value();
    return json::Value(std::string((*bundle)->session->view()));
  });

  rows.add(CommandId::zentavrill_session_set, {{"token", cmd::ArgType::Text}}, cmd::RuleKind::Main,
           [cache](const Call& call) -> Answer {
             const std::string_view token = secrets::trim_white_space(call.args.text("token"));
             // Only emptiness is refused; the form of the token is not examined.
             if (token.empty()) return refuse(kEmptySessionToken);
             return status_answer(secrets::mutate_bundle(*cache, [token](SecretsBundle& b) -> Result<Write> {
               b.session = SecretString(token);
               return Write::save;
             }));
           });

  rows.add(CommandId::zentavrill_session_clear, {}, cmd::RuleKind::Main,
           [cache](const Call&) { return status_answer(clear_field(*cache, &SecretsBundle::session)); });

  // The interface ignores a failure here, but a sign-out that did not stick
  // is still reported rather than answered as done.
  rows.add(CommandId::zentavrill_refresh_cookie_clear, {}, cmd::RuleKind::Main,
           [cache](const Call&) { return status_answer(clear_field(*cache, &SecretsBundle::refresh)); });
}

}  // namespace

cmd::RowList signer_rows(SignerRowsDeps deps) {
  Rows rows{std::move(deps), {}};
  add_signer_rows(rows);
  add_keychain_rows(rows);
  add_session_rows(rows);
  // The list is a member of a local, not a local itself, so without std::move it would be copied.
  return std::move(rows.list);
}

}  // namespace zr::signer
