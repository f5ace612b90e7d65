/*
 * Answers HTTP requests as a simulated gateway, identity API, auxiliary host and site, with
 * failures that can be switched on. apply_modes checks a JSON patch and stores it in Modes, which
 * the answer functions read on each request to pick a failure or the normal reply. MakerState
 * carries what one request leaves for later ones: texts waiting for a signature, tokens, traders
 * and tiers. Signing in takes two requests in order, one for the text and one for its signature,
 * and the second hands out a bearer token. Wallets are lower-cased before they serve as map keys.
 */
#include "maker.h"

#include <algorithm>
#include <tuple>

#include "chain/abi.h"
#include "common/json.h"
#include "signer/signer.h"

namespace zr::sim {
namespace {

// Evaluates the expression once and, on failure, returns that same result from the enclosing
// function, so it fits functions whose return type can be built from it. The do/while shape makes
// it one statement, which lets it follow an if without braces.
#define ZR_TRY(expr)              \
  do {                            \
    auto zr_try_ = (expr);        \
    if (!zr_try_) return zr_try_; \
  } while (0)

// Accepts whole bytes only, in either letter case. "0x" passes as empty code, since the search
// starting at index 2 finds nothing; "0x1" fails because its length is 3.
bool abi_hex(const std::string& s) {
  return s.size() >= 2 && s.size() % 2 == 0 && s.rfind("0x", 0) == 0 &&
         s.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
}

// The identity API's error form, which the interface's client reads.
HttpAnswer identity_error(int status, const std::string& code, const std::string& message) {
  return json_answer(status, {{"error", {{"code", code}, {"message", message}}}});
}

const std::string* header(const HttpRequest& r, std::string_view name) { return auth::find_header(r.headers, name); }

// The scheme is compared without regard to case, and the token is returned as sent. The least
// length of 8 is the 7 characters of "bearer " plus one of token. An empty result stands for a
// missing or malformed header, so callers test for it before they trust a map lookup.
std::string bearer(const HttpRequest& r) {
  const std::string* h = header(r, "authorization");
  if (!h || h->size() < 8 || lower(h->substr(0, 7)) != "bearer ") return {};
  return h->substr(7);
}

// Hashes the text as an Ethereum personal message and recovers the address that signed it. The
// result is lower-cased like that of wallet_field, so callers can compare the two as plain
// strings. Nothing is returned when the signature does not parse or no signer can be recovered.
std::optional<std::string> recover_personal(const std::string& message, const std::string& signature) {
  auto sig = auth::parse_signature(signature);
  if (!sig) return std::nullopt;
  const auto d = zr::signer::personal_message_digest(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
  auth::Bytes32 digest;
  std::copy(d.begin(), d.end(), digest.begin());
  auto who = auth::recover_signer(digest, *sig);
  if (!who) return std::nullopt;
  return auth::lower_address(*who);
}

// A missing key, a value that is not text and a malformed address all give the same empty result.
// A good address comes back in lower case, so two spellings of one wallet reach the same map
// entry.
std::optional<std::string> wallet_field(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  auto a = auth::parse_address(it->get<std::string>());
  if (!a) return std::nullopt;
  return auth::lower_address(*a);
}

// Formats UTC and drops the milliseconds: 1500 becomes 1970-01-01T00:00:01Z.
std::string iso_time(std::int64_t ms) {
  const std::time_t s = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&s, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

constexpr std::int64_t kAccessLifeMs = 15 * 60 * 1000;
constexpr std::int64_t kGatewayLifeMs = 10 * 60 * 1000;
constexpr std::int64_t kChallengeLifeMs = 2 * 60 * 1000;

// The names apply_modes accepts. A new mode needs an entry here, a branch in apply_modes and a row
// in modes_json: without the entry it is refused as unknown, and without the branch it would be
// accepted and change nothing.
const char* kModeKeys[] = {"gateway_time",
                           "warm_ok",
                           "gateway_error",
                           "email",
                           "email_off_status",
                           "sessions_expired",
                           "eula_unavailable",
                           "geoblocked",
                           "geoblock_country",
                           "register_rate_limited",
                           "email_code_expired",
                           "relayer",
                           "next_tx",
                           "hold_tx_polls",
                           "relayer_answer",
                           "rpc",
                           "rpc_lag_ms",
                           "rpc_nodes",
                           "rpc_node_calls",
                           "chain_effect_delay_ms",
                           "revert",
                           "approvals",
                           "leaderboard_array",
                           "tiers_form",
                           "activity_error_page",
                           "activity_data_null",
                           "activity_endless",
                           "activity_deep_wallet",
                           "positions_deep_wallet",
                           "prices_history_stamps",
                           "prices_history_extremes"};

// Shared by "rpc" and by each entry of "rpc_nodes", so a node can be given the same modes as the
// whole set.
constexpr std::initializer_list<const char*> kRpcModes = {"ok",        "rate_limited", "unauthorized",
                                                          "forbidden", "unavailable",  "hang"};

// "" (no wallet) or an address, kept in lower case.
Result<void> wallet_or_none(const Json& v, const char* key, std::string& out) {
  if (!v.is_string() || (!v.get<std::string>().empty() && !auth::parse_address(v.get<std::string>())))
    return fail(std::string("modes.") + key + ": expected \"\" or an address");
  out = lower(v.get<std::string>());
  return {};
}

// Writes out on a match and leaves it alone otherwise. The key serves just to name the mode in the
// error text.
Result<void> one_of(const Json& v, const char* key, std::initializer_list<const char*> allowed, std::string& out) {
  if (!v.is_string()) return fail(std::string("modes.") + key + ": expected a text");
  const std::string s = v.get<std::string>();
  if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return s == a; }))
    return fail(std::string("modes.") + key + ": unknown value \"" + s + "\"");
  out = s;
  return {};
}

// One node's call answer of `rpc_node_calls`.
Result<void> check_node_call(const Json& a) {
  // The contains test has to come first: on a const object, the [] operator of nlohmann::json
  // requires the key to exist. For the same reason the checks below pair each [] with a contains.
  const auto text = [&](const char* k) { return a.contains(k) && a[k].is_string(); };
  if (!a.is_object() || !text("kind")) return fail("modes.rpc_node_calls: expected {\"kind\": ...}");
  if (a.contains("to") && (!a["to"].is_string() || !auth::parse_address(a["to"].get<std::string>())))
    return fail("modes.rpc_node_calls: \"to\" is not an address");
  const std::string kind = a["kind"];
  if (kind == "revert") {
    // Counts how many of the three reasons are present. None is fine and gives a plain revert, one
    // is checked below, and "error" together with "panic" counts 2 and is refused.
    const int given = static_cast<int>(a.contains("error")) + static_cast<int>(a.contains("panic")) +
                      static_cast<int>(a.contains("selector"));
    if (given > 1) return fail("modes.rpc_node_calls: a revert takes one of error, panic and selector");
    if (a.contains("error") && !text("error")) return fail("modes.rpc_node_calls: error is a text");
    if (a.contains("panic") && (!a["panic"].is_number_integer() || a["panic"] < 0))
      return fail("modes.rpc_node_calls: panic is a code");
    // The length of 10 is "0x" plus the 4 bytes of a function selector in hex; parse_hex then
    // checks the digits.
    if (a.contains("selector") && (!text("selector") || a["selector"].get<std::string>().size() != 10 ||
                                   !abi::parse_hex(a["selector"].get<std::string>())))
      return fail("modes.rpc_node_calls: selector is \"0x\" and 8 hex digits");
    return {};
  }
  if (kind == "message_revert") {
    if (a.contains("message") && !text("message")) return fail("modes.rpc_node_calls: message is a text");
    return {};
  }
  if (kind == "no_result") return {};
  return fail("modes.rpc_node_calls: unknown kind \"" + kind + "\"");
}

Result<void> boolean(const Json& v, const char* key, bool& out) {
  if (!v.is_boolean()) return fail(std::string("modes.") + key + ": expected true or false");
  out = v.get<bool>();
  return {};
}

}  // namespace

// Serves two purposes: its keys are the values the "gateway_error" mode may take, and its numbers
// are the HTTP statuses that go with them. The map is built on the first call and shared by
// reference afterwards.
const std::map<std::string, int>& gateway_error_codes() {
  static const std::map<std::string, int> codes = {{"overloaded", 503},          {"upstream_timeout", 504},
                                                   {"upstream_challenged", 503}, {"rate_limit_exceeded", 429},
                                                   {"internal_error", 500},      {"geo_restricted", 451}};
  return codes;
}

// Applies a patch as a whole or not at all. Keys that are absent keep their present value, and
// each change goes to a copy first. With {"email": false, "hold_tx_polls": 2000} the second value
// is out of range, so the call fails and email stays as it was.
Result<void> apply_modes(Modes& m, const Json& j) {
  if (!j.is_object()) return fail("modes: expected an object");
  Modes next = m;
  for (const auto& [key, v] : j.items()) {
    const std::string& name = key;  // clang 14 cannot capture a structured binding in a lambda
    if (std::none_of(std::begin(kModeKeys), std::end(kModeKeys), [&](const char* k) { return name == k; }))
      return fail("modes." + key + ": unknown mode");
    if (key == "gateway_time")
      ZR_TRY(one_of(v, "gateway_time", {"ok", "geo_code", "geo_message", "html", "error", "down"}, next.gateway_time));
    if (key == "warm_ok") ZR_TRY(boolean(v, "warm_ok", next.warm_ok));
    if (key == "gateway_error") {
      // The type is tested before get, which throws on a value that is not text. Empty text is
      // valid and clears the mode.
      if (!v.is_string() || (!v.get<std::string>().empty() && !gateway_error_codes().count(v.get<std::string>())))
        return fail("modes.gateway_error: expected \"\" or one of the six gateway codes");
      next.gateway_error = v.get<std::string>();
    }
    if (key == "email") ZR_TRY(boolean(v, "email", next.email));
    if (key == "email_off_status") {
      if (!v.is_number_integer() || (v != 404 && v != 501)) return fail("modes.email_off_status: expected 404 or 501");
      next.email_off_status = v.get<int>();
    }
    if (key == "sessions_expired") ZR_TRY(boolean(v, "sessions_expired", next.sessions_expired));
    if (key == "eula_unavailable") ZR_TRY(boolean(v, "eula_unavailable", next.eula_unavailable));
    if (key == "geoblocked") ZR_TRY(boolean(v, "geoblocked", next.geoblocked));
    if (key == "geoblock_country") {
      // Empty text is allowed and makes site_answer fall back to its own default country.
      const bool ok = v.is_string() &&
                      (v.get<std::string>().empty() ||
                       (v.get<std::string>().size() == 2 &&
                        v.get<std::string>().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos));
      if (!ok) return fail("modes.geoblock_country: expected \"\" or two capital letters");
      next.geoblock_country = v.get<std::string>();
    }
    if (key == "register_rate_limited") ZR_TRY(boolean(v, "register_rate_limited", next.register_rate_limited));
    if (key == "email_code_expired") ZR_TRY(boolean(v, "email_code_expired", next.email_code_expired));
    if (key == "relayer")
      ZR_TRY(one_of(v, "relayer", {"ok", "path_not_allowed", "disabled", "paused", "budget", "geo"}, next.relayer));
    if (key == "next_tx") ZR_TRY(one_of(v, "next_tx", {"", "STATE_FAILED", "STATE_INVALID"}, next.next_tx));
    if (key == "hold_tx_polls") {
      if (!v.is_number_integer() || v < 0 || v > 1000) return fail("modes.hold_tx_polls: expected 0..1000");
      next.hold_tx_polls = v.get<int>();
    }
    if (key == "relayer_answer") {
      // Two object forms are accepted. The first is exactly {"hold": true}. The second has an
      // integer status from 100 to 599 and may have an object body; comparing the size with 1 or 2
      // refuses stray keys, so {"status": 500, "x": 1} has size 2 where 1 is expected and fails.
      const bool held = v.is_object() && v.size() == 1 && v.contains("hold") && v["hold"] == true;
      const bool answered = v.is_object() && v.contains("status") && v["status"].is_number_integer() &&
                            v["status"] >= 100 && v["status"] <= 599 &&
                            (!v.contains("body") || v["body"].is_object()) &&
                            v.size() == (v.contains("body") ? 2U : 1U);
      if (!v.is_null() && !held && !answered)
        return fail("modes.relayer_answer: expected null, {\"status\": 100..599, \"body\": {...}} or {\"hold\": true}");
      next.relayer_answer = v;
    }
    if (key == "rpc") ZR_TRY(one_of(v, "rpc", kRpcModes, next.rpc));
    if (key == "rpc_nodes") {
      if (!v.is_object()) return fail("modes.rpc_nodes: expected {node: mode}");
      for (const auto& [node, mode] : v.items()) {
        if (node != "main" && node != "rpc1" && node != "rpc2" && node != "rpc3")
          return fail("modes.rpc_nodes: unknown node \"" + node + "\"");
        // The [] creates the node's entry before its value is checked. That does no harm, because
        // a failure returns and drops the whole copy. Nodes the patch leaves out keep their
        // earlier entries.
        ZR_TRY(one_of(mode, "rpc_nodes", kRpcModes, next.rpc_nodes[node]));
      }
    }
    if (key == "rpc_node_calls") {
      if (!v.is_object()) return fail("modes.rpc_node_calls: expected {node: answer or null}");
      for (const auto& [node, answer] : v.items()) {
        if (node != "main" && node != "rpc1" && node != "rpc2" && node != "rpc3")
          return fail("modes.rpc_node_calls: unknown node \"" + node + "\"");
        // Null takes this node's answer away again, while the nodes not named in the patch keep
        // theirs.
        if (answer.is_null()) {
          next.rpc_node_calls.erase(node);
          continue;
        }
        ZR_TRY(check_node_call(answer));
        next.rpc_node_calls[node] = answer;
      }
    }
    if (key == "chain_effect_delay_ms") {
      if (!v.is_number_integer() || v < 0 || v > 600000) return fail("modes.chain_effect_delay_ms: expected 0..600000");
      next.chain_effect_delay_ms = v.get<int>();
    }
    if (key == "rpc_lag_ms") {
      if (!v.is_number_integer() || v < 0 || v > 60000) return fail("modes.rpc_lag_ms: expected 0..60000");
      next.rpc_lag_ms = v.get<int>();
    }
    if (key == "revert") {
      // Null clears the mode. An object needs a text "error" or a panic code of 0 or more, and it
      // is stored as given.
      const bool ok = v.is_null() ||
                      (v.is_object() && ((v.contains("error") && v["error"].is_string()) ||
                                         (v.contains("panic") && v["panic"].is_number_integer() && v["panic"] >= 0)));
      if (!ok) return fail("modes.revert: expected null, {\"error\": text} or {\"panic\": code}");
      next.revert = v;
    }
    if (key == "approvals") ZR_TRY(one_of(v, "approvals", {"on", "off", "partial"}, next.approvals));
    if (key == "leaderboard_array") ZR_TRY(boolean(v, "leaderboard_array", next.leaderboard_array));
    if (key == "tiers_form")
      ZR_TRY(one_of(v, "tiers_form",
                    {"record", "list", "wrapped", "no_address", "others", "numbered_name", "error", "html"},
                    next.tiers_form));
    if (key == "activity_error_page") {
      if (!v.is_number_integer() || v < 0 || v > 100000) return fail("modes.activity_error_page: expected 0..100000");
      next.activity_error_page = v.get<int>();
    }
    if (key == "activity_data_null") ZR_TRY(boolean(v, "activity_data_null", next.activity_data_null));
    if (key == "activity_endless") ZR_TRY(boolean(v, "activity_endless", next.activity_endless));
    if (key == "prices_history_stamps")
      ZR_TRY(one_of(v, "prices_history_stamps", {"s", "ms"}, next.prices_history_stamps));
    if (key == "prices_history_extremes") ZR_TRY(boolean(v, "prices_history_extremes", next.prices_history_extremes));
    if (key == "activity_deep_wallet") ZR_TRY(wallet_or_none(v, "activity_deep_wallet", next.activity_deep_wallet));
    if (key == "positions_deep_wallet") ZR_TRY(wallet_or_none(v, "positions_deep_wallet", next.positions_deep_wallet));
  }
  // The one place the caller's modes are written, reached after every key has passed.
  m = std::move(next);
  return {};
}

// Uses the same names as apply_modes accepts, so what is read here can be matched with what was
// set. The nested braces become a JSON object because each inner pair starts with a text.
Json modes_json(const Modes& m) {
  return {{"gateway_time", m.gateway_time},
          {"warm_ok", m.warm_ok},
          {"gateway_error", m.gateway_error},
          {"email", m.email},
          {"email_off_status", m.email_off_status},
          {"sessions_expired", m.sessions_expired},
          {"eula_unavailable", m.eula_unavailable},
          {"geoblocked", m.geoblocked},
          {"geoblock_country", m.geoblock_country},
          {"register_rate_limited", m.register_rate_limited},
          {"email_code_expired", m.email_code_expired},
          {"relayer", m.relayer},
          {"next_tx", m.next_tx},
          {"hold_tx_polls", m.hold_tx_polls},
          {"relayer_answer", m.relayer_answer},
          {"rpc", m.rpc},
          {"rpc_lag_ms", m.rpc_lag_ms},
          {"rpc_nodes", m.rpc_nodes},
          {"rpc_node_calls", m.rpc_node_calls},
          {"chain_effect_delay_ms", m.chain_effect_delay_ms},
          {"revert", m.revert},
          {"approvals", m.approvals},
          {"leaderboard_array", m.leaderboard_array},
          {"tiers_form", m.tiers_form},
          {"activity_error_page", m.activity_error_page},
          {"activity_data_null", m.activity_data_null},
          {"activity_endless", m.activity_endless},
          {"activity_deep_wallet", m.activity_deep_wallet},
          {"positions_deep_wallet", m.positions_deep_wallet},

          {"prices_history_stamps", m.prices_history_stamps},
          {"prices_history_extremes", m.prices_history_extremes}};
}

// The match is exact, so "/rpc1" gives "rpc1" while "/rpc1/", "/rpc4" and "/" all give "main".
std::string rpc_node_of(const std::string& path) {
  for (const char* node : {"rpc1", "rpc2", "rpc3"})
    if (path == std::string("/") + node) return node;
  return "main";
}

// A node's own entry wins over the general mode. Once a node has an entry, changing "rpc" no
// longer affects it. The result refers into m, so it must not be kept across a change of the
// modes.
const std::string& rpc_mode_of(const Modes& m, const std::string& node) {
  auto it = m.rpc_nodes.find(node);
  return it == m.rpc_nodes.end() ? m.rpc : it->second;
}

std::string MakerState::next_id(const char* prefix) {
  // Unpredictable enough for a loopback test run, and never a secret of
  // anything real: tokens of this process only.
  const auth::Bytes32 h = auth::keccak(std::string(prefix) + ":" + std::to_string(++counter));
  return std::string(prefix) + "_" + auth::hex32(h).substr(2, 40);
}

// Checks the section without storing any of it and stops at the first error. seed_identities later
// reads wallet and nickname and dereferences the parsed address without tests of its own, so a
// rule loosened here must be matched there.
Result<void> check_maker_section(const Json& maker) {
  if (!maker.is_object()) return fail("expected an object");
  if (auto m = maker.find("modes"); m != maker.end()) {
    // The modes are tried on a throwaway object, so the scenario and the control path share one
    // set of rules.
    Modes scratch;
    if (auto r = apply_modes(scratch, *m); !r) return fail(r.error());
  }
  if (auto k = maker.find("relayer_keys"); k != maker.end()) {
    if (!k->is_array()) return fail("relayer_keys: expected an array");
    // Both fields are required and must be text, and the address must parse. The contains tests
    // come first so that [] is not used on a missing key.
    for (const Json& e : *k)
      if (!e.is_object() || !e.contains("key") || !e["key"].is_string() || !e.contains("address") ||
          !e["address"].is_string() || !auth::parse_address(e["address"].get<std::string>()))
        return fail("relayer_keys: expected {\"key\", \"address\"} entries");
  }
  if (auto code = maker.find("code"); code != maker.end()) {
    if (!code->is_object()) return fail("code: expected an object of address -> code");
    for (const auto& [address, hex] : code->items())
      if (!auth::parse_address(address) || !hex.is_string() || !abi_hex(hex.get<std::string>()))
        return fail("code." + address + ": expected an address and 0x hex code");
  }
  if (auto t = maker.find("aux_token"); t != maker.end() && !t->is_string()) return fail("aux_token: expected a text");
  // 66 characters are "0x" and 64 hex digits, that is 32 bytes.
  if (auto b = maker.find("builder_code"); b != maker.end())
    if (!b->is_string() || b->get<std::string>().size() != 66 || !abi_hex(b->get<std::string>()))
      return fail("builder_code: expected 0x and 64 hex digits");
  if (auto ids = maker.find("identities"); ids != maker.end()) {
    if (!ids->is_array()) return fail("identities: expected an array");
    for (const Json& e : *ids) {
      // The wallet and nickname are required. "confirmed" and "email" may be left out, in which
      // case seed_identities takes false and empty text.
      const bool ok = e.is_object() && e.contains("wallet") && e["wallet"].is_string() &&
                      auth::parse_address(e["wallet"].get<std::string>()) && e.contains("nickname") &&
                      e["nickname"].is_string() && (!e.contains("confirmed") || e["confirmed"].is_boolean()) &&
                      (!e.contains("email") || e["email"].is_string());
      if (!ok) return fail("identities: expected {wallet, nickname, confirmed?, email?} entries");
    }
  }
  if (auto h = maker.find("account_history"); h != maker.end() && !h->is_boolean())
    return fail("account_history: expected true or false");
  return {};
}

// ---------------------------------------------------------------------------
// Gateway

const GatewaySession* gateway_session(const MakerState& st, const HttpRequest& r, std::int64_t now_ms) {
  // Yields null for a missing, unknown or expired token. The comparison is <=, so a token is
  // already expired at the very millisecond of its expiry. The pointer refers into gateway_tokens
  // and is good only while that entry stays there.
  const std::string token = bearer(r);
  auto it = st.gateway_tokens.find(token);
  if (token.empty() || it == st.gateway_tokens.end() || it->second.expires_ms <= now_ms) return nullptr;
  return &it->second;
}

// An empty optional means the request is not one of these paths, which leaves the caller free to
// answer it. That also holds for /clob/time and /healthz with a method other than GET. For the two
// /auth paths the order is challenge first, then verify with the id it gave.
std::optional<HttpAnswer> gateway_answer(MakerState& st, const Exchange& x, const HttpRequest& r) {
  const Modes& m = st.modes;
  if (r.path == "/clob/time" && r.method == "GET") {
    if (m.gateway_time == "geo_code")
      return json_answer(451,
                         {{"code", "geo_restricted"}, {"message", "This service is not available in your region."}});
    // The same status as above but without a code, so a client can go by the status or the message
    // alone.
    if (m.gateway_time == "geo_message")
      return json_answer(451, {{"message", "This service is not available in your region."}});
    // A web page in place of the time, as a browser check in front of a host would send. The
    // status is left at its default, so the content type and the body are what give it away.
    if (m.gateway_time == "html") {
      HttpAnswer a;
      a.body =
          "<!DOCTYPE html><html><head><title>Just a moment...</title></head><body><div>Checking your "
          "browser</div></body></html>";
      a.headers.emplace_back("Content-Type", "text/html");
      return a;
    }
    if (m.gateway_time == "error") return error_answer(502, "bad gateway");
    if (m.gateway_time == "down") {
      HttpAnswer a;
      a.status = 0;  // the connection stays open without an answer
      return a;
    }
    HttpAnswer a;
    // The body is a bare number of whole seconds, not an object: 1700000000123 ms is sent as
    // 1700000000.
    a.body = std::to_string(x.now_ms() / 1000);
    a.headers.emplace_back("Content-Type", "application/json");
    return a;
  }
  if (r.path == "/healthz" && r.method == "GET") {
    if (!m.warm_ok) return error_answer(503, "unhealthy");
    return json_answer(200, {{"ok", true}});
  }
  if (r.path != "/auth/challenge" && r.path != "/auth/verify") return std::nullopt;
  // Tested after the path, so a GET on either path gets 405 here and is not passed on as
  // unhandled.
  if (r.method != "POST") return error_answer(405, "method not allowed");
  const std::string* client = header(r, "x-zentavrill-client");
  const std::string* app = header(r, "x-zentavrill-app");
  // Both headers must be present and not empty, and this is settled before the body is parsed.
  if (!client || client->empty() || !app || app->empty())
    return json_answer(
        400, {{"error", "X-Zentavrill-Client and X-Zentavrill-App are required"}, {"code", "client_headers_required"}});
  auto body = zr::json::parse_strict(r.body);
  if (!body || !body->is_object())
    return json_answer(400, {{"error", "expected a JSON object"}, {"code", "bad_request"}});
  // Both steps name the wallet. Its lower-case form is written into the message, stored with the
  // challenge and compared at verify.
  auto signer = wallet_field(*body, "signerAddress");
  if (!signer) return json_answer(400, {{"error", "signerAddress is not an address"}, {"code", "bad_request"}});
  if (r.path == "/auth/challenge") {
    const std::string id = st.next_id("chl");
    // The session template the desktop client signs and nothing else: it names
    // this gateway (by the Host the client reached), the wallet, the challenge
    // and a near expiry.
    const std::string* host = header(r, "host");
    const std::string message = "Zentavrill gateway session\nGateway: https://" +
                                (host ? *host : std::string("localhost")) + "\nWallet: " + *signer +
                                "\nChallenge: " + id + "\nExpires: " + iso_time(x.now_ms() + kChallengeLifeMs);
    // The exact text is stored because the signature covers its bytes. Building it again at verify
    // would give another expiry time and so another digest.
    st.challenges[id] = {*signer, message};
    return json_answer(200, {{"message", message}, {"challengeId", id}});
  }
  const std::string id = body->value("challengeId", "");
  auto ch = st.challenges.find(id);
  // A challenge belongs to the wallet that asked for it. Another wallet using the same id gets the
  // same answer as for an unknown one.
  if (ch == st.challenges.end() || ch->second.first != *signer)
    return json_answer(401, {{"error", "unknown challenge"}, {"code", "invalid_challenge"}});
  // The signer is recovered over the stored text, not over anything the request sends. A wrong
  // signature returns before the erase, so the challenge can be tried again.
  auto who = recover_personal(ch->second.second, body->value("signature", ""));
  if (!who || *who != *signer)
    return json_answer(401, {{"error", "signature does not match"}, {"code", "invalid_signature"}});
  st.challenges.erase(ch);  // one use
  const std::string token = st.next_id("gw");
  const std::int64_t expires = x.now_ms() + kGatewayLifeMs;
  // gateway_session compares against this exact millisecond value, while the answer tells it in
  // whole seconds. The time the client sees is therefore at most 999 ms early and not late.
  st.gateway_tokens[token] = {*signer, expires};
  return json_answer(200, {{"accessToken", token}, {"expiresAt", iso_time(expires)}});
}

// ---------------------------------------------------------------------------
// Identity API

namespace {

// Splits the header at each ';', strips leading spaces and looks for "name=" at the start of a
// part. In "a=1; zv_refresh=ref_9" the first part ends at index 3, the second starts at 4, and
// "ref_9" is returned. The '=' in the comparison keeps "zv_refresh2" from matching. A missing
// cookie and an empty one look alike to the caller.
std::string cookie_value(const HttpRequest& r, const std::string& name) {
  const std::string* c = header(r, "cookie");
  if (!c) return {};
  std::size_t pos = 0;
  while (pos < c->size()) {
    std::size_t end = c->find(';', pos);
    if (end == std::string::npos) end = c->size();
    std::string part = c->substr(pos, end - pos);
    // A part made of spaces alone has no first character to start from, and substr with npos would
    // throw.
    const auto first = part.find_first_not_of(' ');
    part = first == std::string::npos ? "" : part.substr(first);
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
    pos = end + 1;
  }
  return {};
}

// An empty value tells the browser to drop the cookie, through Max-Age=0; otherwise it lasts
// 2592000 seconds, which is 30 days. Path=/auth covers both the refresh and the logout path, where
// the cookie is read.
void set_refresh_cookie(HttpAnswer& a, const std::string& value) {
  a.headers.emplace_back("Set-Cookie", "zv_refresh=" + value + "; Path=/auth; HttpOnly; Secure; SameSite=Strict" +
                                           (value.empty() ? "; Max-Age=0" : "; Max-Age=2592000"));
}

// Derived from the wallet text alone, so the same wallet gets the same id in every run. The hash
// depends on letter case, so the wallet must be passed in lower case.
std::string public_id(const std::string& wallet) { return "zv-" + auth::hex32(auth::keccak(wallet)).substr(2, 12); }

// Missing values are sent as null rather than empty text. An address that still waits for its code
// is not shown, because email is filled from the verified one.
Json trader_json(const std::string& wallet, const MakerState::Trader& t) {
  return {{"wallet", wallet},
          {"nickname", t.nickname.empty() ? Json(nullptr) : Json(t.nickname)},
          {"public_id", public_id(wallet)},
          {"nickname_confirmed", t.nickname_confirmed},
          {"email", t.email_verified ? Json(t.email) : Json(nullptr)}};
}

// A new access token (and refresh cookie) for a wallet.
HttpAnswer session_answer(MakerState& st, const Exchange& x, const std::string& wallet) {
  // Adds a new pair of tokens and leaves the wallet's earlier ones valid, so one wallet can hold
  // several sessions.
  const std::string token = st.next_id("acc");
  st.access_tokens[token] = {wallet, x.now_ms() + kAccessLifeMs};
  const std::string refresh = st.next_id("ref");
  st.refresh_tokens[refresh] = wallet;
  // The [] creates the trader at the first sign-in. Such an entry has no nickname yet, which is
  // why the lookups test for an empty nickname as well as a missing entry.
  Json body = trader_json(wallet, st.traders[wallet]);
  body["accessToken"] = token;
  body["expiresAt"] = iso_time(x.now_ms() + kAccessLifeMs);
  HttpAnswer a = json_answer(200, body);
  set_refresh_cookie(a, refresh);
  return a;
}

// Three to 32 characters, with a hyphen allowed in any position. Capitals are refused and not
// converted, so nicknames can be compared as plain text later.
bool valid_nickname(const std::string& n) {
  return n.size() >= 3 && n.size() <= 32 &&
         n.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
}

bool reserved_nickname(const std::string& n) {
  for (const char* r : {"admin", "root", "ridivedaza", "zentavrill", "support", "www", "api"})
    if (n == r) return true;
  return false;
}

// An address another trader already verified, or the one the service keeps
// for itself in test runs.
bool email_taken(const MakerState& st, const std::string& wallet, const std::string& email) {
  if (email == "taken@example.test") return true;
  // The wallet's own address does not count as taken, so it can be verified again. Neither does
  // one another trader has asked a code for but not confirmed.
  for (const auto& [w, tr] : st.traders)
    if (w != wallet && tr.email_verified && tr.email == email) return true;
  return false;
}

}  // namespace

void seed_identities(MakerState& st, const Json& maker) {
  // Kept in lower case because the order's metadata is compared with it as text when an order is
  // confirmed.
  st.builder_code = lower(maker.value("builder_code", ""));
  auto ids = maker.find("identities");
  if (ids == maker.end()) return;
  for (const Json& e : *ids) {
    // The address is dereferenced without a test, which relies on check_maker_section having
    // passed. Two entries for one wallet reach the same trader, and the later one overwrites the
    // earlier.
    auto& tr = st.traders[auth::lower_address(*auth::parse_address(e["wallet"].get<std::string>()))];
    tr.nickname = e["nickname"].get<std::string>();
    tr.nickname_confirmed = e.value("confirmed", false);
    tr.email = lower(e.value("email", ""));
    // A seeded address counts as verified at once, with no code asked; without an address the flag
    // is false.
    tr.email_verified = !tr.email.empty();
  }
}

HttpAnswer identity_control(MakerState& st, const HttpRequest& r) {
  if (r.path == "/identity/expire-tokens" && r.method == "POST") {
    // Counted before the maps are cleared. Traders stay, so the same wallets can sign in again.
    // Unlike the sessions_expired mode, this removes the refresh tokens too, and an old access
    // token is then answered as invalid, not as expired.
    const std::size_t voided = st.access_tokens.size() + st.refresh_tokens.size();
    st.access_tokens.clear();
    st.refresh_tokens.clear();
    return json_answer(200, {{"voided", voided}});
  }
  const std::string* w = r.first("wallet");
  auto addr = w ? auth::parse_address(*w) : std::nullopt;
  if (!addr) return error_answer(422, "wallet: expected an address");
  const std::string wallet = auth::lower_address(*addr);
  auto it = st.traders.find(wallet);
  // A wallet that has signed in but reserved no nickname has an entry, yet is reported as unknown.
  if (it == st.traders.end() || it->second.nickname.empty()) return error_answer(404, "no trader for this wallet");
  const MakerState::Trader& tr = it->second;
  return json_answer(200, {{"nickname", tr.nickname},
                           {"public_id", public_id(wallet)},
                           {"nickname_confirmed", tr.nickname_confirmed},
                           {"email", tr.email_verified ? Json(tr.email) : Json(nullptr)}});
}

// Paths are tried in order: first those open without a session, then the bearer check, then those
// that need one. A new path's place in this order decides whether it requires a session.
HttpAnswer identity_answer(MakerState& st, Trading& t, const Exchange& x, const HttpRequest& r) {
  const std::int64_t now = x.now_ms();
  // Starts as an empty object, so a GET or a POST without a body goes on to the path's own checks
  // and fails there on the missing field.
  Json body = Json::object();
  if (r.method == "POST" && !r.body.empty()) {
    auto parsed = zr::json::parse_strict(r.body);
    if (!parsed || !parsed->is_object()) return identity_error(400, "invalid_request", "expected a JSON object");
    body = *parsed;
  }

  // Taken with or without a session: the terms are accepted before signing in.
  if (r.path == "/legal/eula-acceptance") {
    if (r.method != "POST") return identity_error(405, "method_not_allowed", "POST only");
    if (st.modes.eula_unavailable) return identity_error(503, "unavailable", "try again later");
    if (!body.contains("version") || !body["version"].is_string())
      return identity_error(400, "invalid_request", "version is required");
    st.eula_acceptances.push_back(body);
    // The list is held to the latest 256 entries; the 257th pushes out the oldest.
    if (st.eula_acceptances.size() > 256) st.eula_acceptances.pop_front();
    return json_answer(200, {{"recorded", true}});
  }
  if (r.path == "/wallets/lookup" && r.method == "GET") {
    const std::string* a = r.first("address");
    auto addr = a ? auth::parse_address(*a) : std::nullopt;
    if (!addr) return identity_error(400, "invalid_address", "address is not a wallet address");
    const std::string wallet = auth::lower_address(*addr);
    auto it = st.traders.find(wallet);
    if (it == st.traders.end() || it->second.nickname.empty())
      return identity_error(404, "wallet_not_found", "no trader for this wallet");
    return json_answer(200, {{"wallet", wallet},
                             {"has_nickname", true},
                             {"nickname", it->second.nickname},
                             {"public_id", public_id(wallet)},
                             {"has_email", it->second.email_verified}});
  }
  if (r.path == "/auth/trader/siwe/nonce" && r.method == "POST") {
    auto wallet = wallet_field(body, "wallet");
    if (!wallet) return identity_error(400, "invalid_address", "wallet is not a wallet address");
    // next_id gives "n_" and 40 hex digits. Cutting from index 2 drops the prefix with its
    // underscore, which the sign-in message format does not allow in a nonce, and keeps 16 digits.
    const std::string nonce = st.next_id("n").substr(2, 16);
    const std::string message = std::string(kIdentityHost) + " wants you to sign in with your Ethereum account:\n" +
                                auth::checksum_address(*auth::parse_address(*wallet)) +
                                "\n\nSign in to Zentavrill.\n\nURI: https://" + kIdentityHost +
                                "\nVersion: 1\nChain ID: 137\nNonce: " + nonce + "\nIssued At: " + iso_time(now);
    // One message is held per wallet. Asking again replaces it, and a signature made over the
    // earlier text no longer matches.
    st.siwe_messages[*wallet] = message;
    return json_answer(200, {{"nonce", nonce}, {"message", message}});
  }
  if (r.path == "/auth/trader/siwe/verify" && r.method == "POST") {
    auto wallet = wallet_field(body, "wallet");
    if (!wallet) return identity_error(400, "invalid_address", "wallet is not a wallet address");
    auto msg = st.siwe_messages.find(*wallet);
    if (msg == st.siwe_messages.end()) return identity_error(401, "invalid_nonce", "ask for a nonce first");
    // Recovered over the stored text, so the client must sign it byte for byte. A failed attempt
    // leaves the message in place; a good one removes it, and the next sign-in needs a new nonce.
    auto who = recover_personal(msg->second, body.value("signature", ""));
    if (!who || *who != *wallet)
      return identity_error(401, "invalid_signature", "the signature does not match the wallet");
    st.siwe_messages.erase(msg);
    return session_answer(st, x, *wallet);
  }
  if (r.path == "/auth/refresh" && r.method == "POST") {
    const std::string value = cookie_value(r, "zv_refresh");
    auto it = st.refresh_tokens.find(value);
    // An unknown value also clears the cookie, so the browser does not keep sending it.
    if (value.empty() || it == st.refresh_tokens.end()) {
      HttpAnswer a = identity_error(401, "invalid_refresh", "sign in again");
      set_refresh_cookie(a, "");
      return a;
    }
    // Copied before the erase, which destroys the entry that holds it.
    const std::string wallet = it->second;
    st.refresh_tokens.erase(it);  // rotated: each refresh value serves once
    return session_answer(st, x, wallet);
  }
  if (r.path == "/auth/logout" && r.method == "POST") {
    // Erasing a key that is not there does nothing, so logging out without a session, or twice,
    // gets the same 204. Other sessions of the same wallet stay.
    st.refresh_tokens.erase(cookie_value(r, "zv_refresh"));
    st.access_tokens.erase(bearer(r));
    HttpAnswer a;
    a.status = 204;
    set_refresh_cookie(a, "");
    return a;
  }
  if (r.path == "/auth/trader/register" && r.method == "POST") {
    auto wallet = wallet_field(body, "wallet");
    if (!wallet) return identity_error(400, "invalid_address", "wallet is not a wallet address");
    if (st.modes.register_rate_limited)
      return identity_error(429, "rate_limit_exceeded", "Too many attempts. Wait a minute and try again.");
    const std::string nick = body.value("nickname", "");
    if (!valid_nickname(nick))
      return identity_error(400, "invalid_nickname", "3-32 lower-case letters, digits, hyphens");
    if (reserved_nickname(nick)) return identity_error(400, "reserved_nickname", "That nickname is reserved.");
    // Looks through all traders for the name. The wallet's own entry is passed over, so a repeated
    // request gets as far as the check below.
    for (const auto& [w, tr] : st.traders)
      if (tr.nickname == nick && w != *wallet) return identity_error(409, "nickname_taken", "that nickname is taken");
    auto& tr = st.traders[*wallet];
    // A wallet keeps the nickname it reserved; asking for the same one again is harmless.
    if (!tr.nickname.empty() && tr.nickname != nick)
      return identity_error(409, "wallet_already_registered", "this wallet already has a nickname");
    tr.nickname = nick;
    return session_answer(st, x, *wallet);
  }

  // Everything below needs the bearer.
  const std::string token = bearer(r);
  auto session = st.access_tokens.find(token);
  // A token not in the map and one that is known but out of time get the same status with
  // different codes, so a client can tell the two apart.
  if (token.empty() || session == st.access_tokens.end()) return identity_error(401, "invalid_token", "sign in first");
  if (st.modes.sessions_expired || session->second.expires_ms <= now)
    return identity_error(401, "token_expired", "the session has expired");
  const std::string wallet = session->second.signer;
  auto& tr = st.traders[wallet];

  if (r.path == "/affiliates/me" && r.method == "GET") {
    Json me = trader_json(wallet, tr);
    // The caller's own token is handed back; no new one is made and its expiry does not move.
    me["accessToken"] = token;
    return json_answer(200, me);
  }
  // The two steps share the checks on method, mode, wallet and address, and part further down. The
  // address has to be sent both times.
  if (r.path == "/auth/trader/email/challenge" || r.path == "/auth/trader/email/verify") {
    if (r.method != "POST") return identity_error(405, "method_not_allowed", "POST only");
    if (!st.modes.email)
      return identity_error(st.modes.email_off_status, "email_challenge_not_configured", "e-mail is off");
    // The body has to name the wallet as well, and it must be the one the session belongs to. A
    // missing wallet fails the same way.
    if (auto w = wallet_field(body, "wallet"); !w || *w != wallet)
      return identity_error(403, "wrong_wallet", "the wallet is not the session's");
    const std::string email = lower(body.value("email", ""));
    if (email.empty() || email.find('@') == std::string::npos || email.size() > 254)
      return identity_error(400, "invalid_email", "That does not look like an email address.");
    if (email_taken(st, wallet, email))
      return identity_error(409, "email_taken", "That address belongs to another trader.");
    if (r.path == "/auth/trader/email/challenge") {
      // Consent must be the JSON value true; the text "true" or the number 1 is refused.
      if (!body.contains("consent") || body["consent"] != true)
        return identity_error(400, "consent_required", "consent is required");
      tr.pending_email = email;
      return json_answer(200, {{"sent", true}});
    }
    // The code counts for the address it was asked for. Asking for a second address replaces the
    // first, which then gets no_challenge.
    if (tr.pending_email != email) return identity_error(400, "no_challenge", "ask for a code first");
    if (st.modes.email_code_expired) return identity_error(400, "code_expired", "That code has expired.");
    // The accepted code is a constant, so the step can be completed without a mail being sent.
    if (body.value("code", "") != "123456") return identity_error(400, "invalid_code", "That code is not right.");
    tr.email = email;
    tr.email_verified = true;
    return json_answer(200, trader_json(wallet, tr));
  }
  if (r.path == "/auth/trader/confirm-order" && r.method == "POST") {
    // A missing order becomes null and fails the object test, so it gets the same answer as one of
    // the wrong type.
    const Json order = body.value("order", Json());
    if (!order.is_object() || !body.contains("signature") || !body["signature"].is_string() ||
        !auth::parse_signature(body["signature"].get<std::string>()))
      return identity_error(400, "missing_payload", "Missing order or signature.");
    if (tr.nickname.empty()) return identity_error(409, "no_nickname", "reserve a nickname first");
    // The order must be signed by the session's wallet and carry this
    // maker's builder code; its funds are the exchange's business.
    auto signed_order = t.recover_order(order, body["signature"].get<std::string>());
    if (!signed_order || signed_order->signer != wallet)
      return identity_error(400, "invalid_order", "the order is not signed by this wallet");
    // With no builder code in the scenario no order can confirm a nickname. Without the empty
    // test, an order with empty metadata would match.
    if (st.builder_code.empty() || signed_order->metadata != st.builder_code)
      return identity_error(400, "invalid_order", "the order does not carry the builder code");
    tr.nickname_confirmed = true;
    // A fresh session is issued, so the answer already shows the nickname as confirmed.
    return session_answer(st, x, wallet);
  }
  if (r.path == "/auth/trader/eula" && r.method == "POST") {
    const std::string version = body.value("version", "");
    if (version.empty()) return identity_error(400, "invalid_request", "version is required");
    tr.eula_version = version;
    return json_answer(200, {{"accepted", true}, {"version", version}, {"accepted_at", now / 1000}});
  }
  return identity_error(404, "not_found", "no such path");
}

// ---------------------------------------------------------------------------
// Auxiliary host

namespace {

bool is_tennis(const Event& e) {
  if (auto tags = e.gamma.find("tags"); tags != e.gamma.end() && tags->is_array())
    for (const Json& t : *tags)
      if (t.is_object() && t.value("slug", "") == "tennis") return true;
  return false;
}

// True when both texts have a word in common. Words are runs of ASCII letters and digits in lower
// case, and those under three characters are dropped, so initials do not match. "A. Stone" gives
// {stone} and "Alex Stone" gives {alex, stone}, which share one. Letters outside ASCII act as
// separators.
bool shares_word(const std::string& a, const std::string& b) {
  auto words = [](const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    // The added space closes the last word; without it a word at the very end would be lost.
    for (char ch : s + " ") {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        cur.push_back(c);
      } else {
        if (cur.size() > 2) out.push_back(cur);
        cur.clear();
      }
    }
    return out;
  };
  const auto wa = words(a), wb = words(b);
  return std::any_of(wa.begin(), wa.end(),
                     [&](const std::string& w) { return std::find(wb.begin(), wb.end(), w) != wb.end(); });
}

}  // namespace

HttpAnswer aux_answer(const MakerState& st, Trading& t, const Exchange& x, const HttpRequest& r) {
  // The checks run in order: app header, bearer token, then method. A request that fails several
  // is told of the first.
  const std::string* app = header(r, "x-zv-app");
  if (!app || app->rfind("d/", 0) != 0) return json_answer(401, {{"error", "x-zv-app is required"}});
  const Json* maker = nullptr;
  if (x.scenario().maker.is_object()) maker = &x.scenario().maker;
  const std::string token = maker ? maker->value("aux_token", "") : "";
  // The token is required just when the scenario sets one; with no aux_token the bearer is not
  // looked at.
  if (!token.empty() && bearer(r) != token) return json_answer(401, {{"error", "bad bearer token"}});
  if (r.method != "GET") return json_answer(405, {{"error", "GET only"}});
  (void)st;

  // Collected anew for each request and in scenario order, which decides who wins when more than
  // one event matches.
  std::vector<const Event*> tennis;
  for (const Event& e : x.scenario().events)
    if (is_tennis(e)) tennis.push_back(&e);

  if (r.path == "/tennis") {
    // The scenario's tennis events until the control port sets a list; each set is a new revision.
    const std::string rev = x.live_scores().tennis_rev();
    // A client that already holds this revision gets a short answer without the lists.
    if (const std::string* since = r.first("since"); since && *since == rev)
      return json_answer(200, {{"unchanged", true}, {"rev", rev}});
    if (const Json* set = x.live_scores().tennis_list())
      return json_answer(
          200, {{"unchanged", false}, {"rev", rev}, {"ids", (*set)["ids"]}, {"eventIds", (*set)["eventIds"]}});
    Json ids = Json::array(), event_ids = Json::array();
    // The two lists do not run in parallel: an event with three markets adds one event id and
    // three condition ids.
    for (const Event* e : tennis) {
      event_ids.push_back(e->id);
      for (std::size_t mi : e->markets) ids.push_back(x.scenario().markets[mi].condition_id);
    }
    return json_answer(200, {{"unchanged", false}, {"rev", rev}, {"ids", ids}, {"eventIds", event_ids}});
  }
  if (r.path == "/score") {
    const std::string* p1 = r.first("p1");
    const std::string* p2 = r.first("p2");
    const std::string* ref = r.first("ref");
    // Both names are required even when the request carries a ref.
    if (!p1 || !p2) return json_answer(400, {{"error", "p1 and p2 are required"}});
    for (const Event* e : tennis) {
      const auto [a, b] = tennis_players(*e);
      // Both players have to match, in either order, because the client may list them the other
      // way round from the title. A matching ref is enough by itself.
      const bool named = (shares_word(*p1, a) && shares_word(*p2, b)) || (shares_word(*p1, b) && shares_word(*p2, a));
      if ((ref && *ref == event_ref(e->id)) || named)
        return json_answer(200, x.live_scores().tennis_answer(*e, x.now_ms(), x.scenario().clock_start_ms));
    }
    return json_answer(200, {{"found", false}});
  }
  if (r.path == "/price") {
    const std::string* cid = r.first("conditionId");
    const std::string* eid = r.first("eventId");
    if (!cid && !eid) return json_answer(400, {{"error", "conditionId or eventId is required"}});
    for (const Event* e : tennis) {
      for (std::size_t mi : e->markets) {
        const Market& m = x.scenario().markets[mi];
        // A condition id takes precedence, and the event id is looked at when there is none. By
        // event id the event's first market is used, so an event without markets is not found.
        if ((cid && *cid == m.condition_id) || (!cid && eid && *eid == e->id)) {
          if (const Json* pinned = x.live_scores().tennis_price(*e)) return json_answer(200, *pinned);
          const auto [a, b] = tennis_players(*e);
          // The middle of the book, with prices held in thousandths: a bid of 540 and an ask of
          // 560 give 1100 / 2000 = 0.55, and the other player gets 0.45.
          const double pa = (x.best_bid(m.yes_token) + x.best_ask(m.yes_token)) / 2000.0;
          return json_answer(200, {{"found", true}, {"priceA", pa}, {"priceB", 1 - pa}, {"p1", a}, {"p2", b}});
        }
      }
    }
    return json_answer(200, {{"found", false}});
  }
  if (r.path == "/tiers") {
    const std::string* a = r.first("address");
    auto addr = a ? auth::parse_address(*a) : std::nullopt;
    if (!addr) return json_answer(400, {{"error", "address is not a wallet address"}});
    const std::string wallet = auth::lower_address(*addr);
    const std::string& form = st.modes.tiers_form;
    if (form == "error") return error_answer(500, "tier service unavailable");
    if (form == "html") {
      HttpAnswer h;
      h.body = "<html><body>Tier service is updating</body></html>";
      h.headers.emplace_back("Content-Type", "text/html");
      return h;
    }
    std::int64_t volume = 0;
    // Sums the trades in which the wallet was the taker. Prices are in thousandths, so a size of
    // 10 units at 550 counts 10 * 550 / 1000 = 5.5. The division is on integers, so each trade is
    // rounded down to the smallest unit.
    for (const Trade* tr : t.engine().trades())
      if (tr->taker_address == wallet) volume += tr->price * tr->size / 1000;
    const double usd = static_cast<double>(volume) / kUnits;
    // Reaching a threshold is enough: 10000 gives tier 2, 1000 gives tier 1, and 999.99 gives 0.
    int tier = usd >= 10000 ? 2 : usd >= 1000 ? 1 : 0;
    double wv = usd;
    // Values from set_taker_tier replace the tier and wv_30d. volume_usd below still shows the sum
    // of the trades.
    if (auto it = st.tiers.find(wallet); it != st.tiers.end()) std::tie(tier, wv) = it->second;
    // Indexed by tier, 0 to 6. set_taker_tier refuses anything outside that range, which keeps the
    // index within these seven names; a higher tier needs a name here first.
    static const char* kNames[] = {"None", "Bronze", "Silver", "Gold", "Platinum", "Diamond", "Obsidian"};
    Json record = {
        {"address", wallet}, {"tier", tier},
        {"wv_30d", wv},      {"tier_name", form == "numbered_name" ? "Tier " + std::to_string(tier) : kNames[tier]},
        {"volume_usd", usd}, {"taker_discount_bps", tier * 5}};
    // From here on the same record is sent in different shapes, so a client can be tried against
    // each. Forms not named here get the plain record.
    if (form == "list") return json_answer(200, Json::array({record}));
    if (form == "wrapped") return json_answer(200, {{"tiers", Json::array({record})}});
    if (form == "no_address") {
      record.erase("address");
      return json_answer(200, record);
    }
    if (form == "others") {
      Json a1 = record, a2 = record;
      // "0x", 39 zeros and one digit make a well-formed address of 42 characters. The list then
      // holds records for these two addresses and not for the wallet asked about.
      a1["address"] = "0x" + std::string(39, '0') + "1";
      a2["address"] = "0x" + std::string(39, '0') + "2";
      return json_answer(200, Json::array({a1, a2}));
    }
    return json_answer(200, record);
  }
  if (r.path == "/badge") {
    const std::string* u = r.first("u");
    if (!u || u->rfind("https://", 0) != 0) return json_answer(400, {{"error", "u must be an https address"}});
    // A one-pixel PNG: the host's crest proxy, without fetching anything.
    static const unsigned char png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
        0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
        0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    HttpAnswer a;
    // The length is given because the image contains zero bytes; taken as a C string it would end
    // at the first one.
    a.body.assign(reinterpret_cast<const char*>(png), sizeof png);
    a.headers.emplace_back("Content-Type", "image/png");
    return a;
  }
  return json_answer(404, {{"error", "not found"}});
}

HttpAnswer set_taker_tier(MakerState& st, const HttpRequest& r) {
  auto j = zr::json::parse_strict(r.body);
  if (!j || !j->is_object()) return error_answer(400, "expected an object");
  // The [] on a non-const object would add a missing key as null, so contains is asked first.
  const Json* a = j->contains("address") ? &(*j)["address"] : nullptr;
  auto addr = a && a->is_string() ? auth::parse_address(a->get<std::string>()) : std::nullopt;
  if (!addr) return error_answer(422, "address: expected a wallet address");
  const Json* tier = j->contains("tier") ? &(*j)["tier"] : nullptr;
  if (!tier || !tier->is_number_integer() || tier->get<int>() < 0 || tier->get<int>() > 6)
    return error_answer(422, "tier: expected 0 to 6");
  const Json* wv = j->contains("wv_30d") ? &(*j)["wv_30d"] : nullptr;
  // Written as a negated >= so that NaN, which fails every comparison, is refused along with
  // negative numbers.
  if (!wv || !wv->is_number() || !(wv->get<double>() >= 0)) return error_answer(422, "wv_30d: expected a volume");
  const std::string wallet = auth::lower_address(*addr);
  // Stored under the lower-case wallet, the form in which aux_answer looks it up. A later call for
  // the same wallet replaces both values.
  st.tiers[wallet] = {tier->get<int>(), wv->get<double>()};
  return json_answer(200, {{"address", wallet}, {"tier", tier->get<int>()}, {"wv_30d", wv->get<double>()}});
}

HttpAnswer site_answer(const MakerState& st, const HttpRequest& r) {
  if (r.path == "/api/geoblock" && r.method == "GET") {
    const std::string& country = st.modes.geoblock_country;
    // Blocked or not, the status is 200 and the client must read the field. The default region
    // goes with the default country; with a country set, such as "DE", the region is sent empty,
    // so the two do not contradict each other.
    if (st.modes.geoblocked)
      return json_answer(200, {{"blocked", true},
                               {"ip", "127.0.0.1"},
                               {"country", country.empty() ? "US" : country},
                               {"region", country.empty() ? "NY" : ""}});
    return json_answer(200, {{"blocked", false},
                             {"ip", "127.0.0.1"},
                             {"country", country.empty() ? "PT" : country},
                             {"region", country.empty() ? "11" : ""}});
  }
  return error_answer(404, "not found");
}

}  // namespace zr::sim
