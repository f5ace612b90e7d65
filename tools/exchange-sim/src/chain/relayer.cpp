#include "chain/relayer.h"

#include <regex>

#include "common/json.h"

namespace zr::sim {
namespace {

HttpAnswer relayer_error(int status, const std::string& code, const std::string& message, Json extra = Json::object()) {
  Json body = {{"error", message}, {"code", code}};
  body.update(extra);
  return json_answer(status, body);
}

}  // namespace

Relayer::Relayer(const Scenario& s, Chain& chain, MakerState& maker, const Exchange& x)
    : s_(s), chain_(chain), maker_(maker), x_(x) {}

std::string Relayer::executor(const std::string& signer, const std::string& type) const {
  if (type == "PROXY") return proxy_wallet_of(s_.contracts, signer);
  if (type == "SAFE") return safe_of(s_.contracts, signer);
  return {};
}

Json Relayer::tx_json(const Tx& t) const {
  return {{"transactionID", t.id},    {"transactionHash", t.hash},
          {"state", t.state},         {"type", t.type},
          {"from", t.from},           {"to", t.to},
          {"proxyAddress", t.wallet}, {"data", t.data},
          {"nonce", t.nonce},         {"createdAt", t.created_ms / 1000}};
}

void Relayer::advance() {
  const std::int64_t now = x_.now_ms();
  for (Tx& t : txs_) {
    if (t.state == "STATE_NEW" && now >= t.created_ms + kTxMineMs) {
      if (!t.ends_as.empty()) {
        t.state = t.ends_as;
        continue;
      }
      // The call runs now; one that no longer holds (the set was sold
      // meanwhile) fails on chain as it would there.
      auto done = chain_.execute(t.wallet, t.to, *abi::parse_hex(t.data), true, t.hash);
      t.state = done ? "STATE_MINED" : "STATE_FAILED";
      t.mined_ms = now;
    }
    if (t.state == "STATE_MINED" && now >= t.mined_ms + kTxConfirmMs) t.state = "STATE_CONFIRMED";
  }
}

HttpAnswer Relayer::own_answer(const HttpRequest& r) {
  const std::string* key = auth::find_header(r.headers, "RELAYER_API_KEY");
  const std::string* address = auth::find_header(r.headers, "RELAYER_API_KEY_ADDRESS");
  if (!key || key->empty() || !address || address->empty())
    return json_answer(401, {{"error", "missing relayer api key"}});
  const Json keys = s_.maker.is_object() ? s_.maker.value("relayer_keys", Json::array()) : Json::array();
  for (const Json& k : keys) {
    if (k.value("key", "") != *key) continue;
    const std::string owner = auth::checksum_address(*auth::parse_address(k.value("address", "")));
    if (*address != owner) return json_answer(403, {{"error", "relayer api key does not belong to this address"}});
    return common(r, lower(owner), false);
  }
  return json_answer(401, {{"error", "invalid relayer api key"}});
}

HttpAnswer Relayer::shared_answer(const HttpRequest& r) {
  const Modes& m = maker_.modes;
  const GatewaySession* session = gateway_session(maker_, r, x_.now_ms());
  if (!session) return relayer_error(401, "unauthorized", "a gateway session is required");
  const std::string* version = auth::find_header(r.headers, "X-Zentavrill-Version");
  static const std::regex kVersion("^[0-9A-Za-z][0-9A-Za-z.+-]{0,39}$");
  if (!version || !std::regex_match(*version, kVersion))
    return relayer_error(400, "version_required", "X-Zentavrill-Version is required");
  if (m.relayer == "disabled") return relayer_error(503, "relayer_disabled", "merging is not enabled");
  if (m.relayer == "paused") return relayer_error(503, "relayer_paused", "merging is paused");
  if (m.relayer == "geo") return relayer_error(451, "geo_restricted", "This service is not available in your region.");
  if (r.path == "/transactions" && r.method == "GET") {
    const std::string* scope = r.first("scope");
    if (scope && m.relayer == "path_not_allowed")
      return relayer_error(404, "relayer_path_not_allowed", "this path is not relayed");
    if (scope && *scope != "merge") return relayer_error(400, "bad_scope", "unknown scope");
  }
  if (r.path == "/preflight-report") {
    if (r.method != "POST") return relayer_error(405, "method_not_allowed", "POST only");
    auto j = zr::json::parse_strict(r.body);
    if (!j || !j->is_object()) return relayer_error(400, "bad_request", "expected a JSON object");
    reports_.push_back(*j);
    return json_answer(202, {{"received", true}});
  }
  if (r.path == "/submit" && r.method == "POST") {
    if (m.relayer == "budget")
      return relayer_error(429, "relayer_budget_exhausted", "the merge allowance is used up",
                           {{"retryAfterSeconds", 60}, {"scope", "wallet"}});
    const std::string* cond = auth::find_header(r.headers, "X-PM-Condition");
    auto cond_word = cond ? auth::parse_bytes32(*cond) : std::nullopt;
    if (!cond_word) return relayer_error(400, "condition_required", "X-PM-Condition is required");
    auto j = zr::json::parse_strict(r.body);
    auto data = j && j->is_object() ? abi::parse_hex(j->value("data", "")) : std::nullopt;
    if (!data) return relayer_error(400, "bad_request", "expected a relay request");
    const std::string kind = chain_.classify(j->value("to", ""), *data);
    if (kind != "merge" && kind != "approval")
      return relayer_error(400, "relayer_not_a_merge", "the shared relayer relays merges only", {{"reason", kind}});
    if (kind == "merge" && chain_.merge_condition(*data) != auth::hex32(*cond_word))
      return relayer_error(400, "relayer_not_a_merge", "the merge is not of X-PM-Condition",
                           {{"reason", "not-a-merge"}});
  }
  return common(r, session->signer, true);
}

HttpAnswer Relayer::common(const HttpRequest& r, const std::string& owner, bool shared) {
  advance();
  auto type_of = [&](std::string& out) -> bool {
    const std::string* t = r.first("type");
    out = t ? *t : "PROXY";
    return out == "PROXY" || out == "SAFE" || out == "WALLET";
  };
  if (r.method == "GET" && (r.path == "/nonce" || r.path == "/relay-payload")) {
    const std::string* a = r.first("address");
    auto addr = a ? auth::parse_address(*a) : std::nullopt;
    std::string type;
    if (!addr) return relayer_error(400, "bad_request", "address is not an address");
    if (!type_of(type)) return relayer_error(400, "bad_request", "type must be PROXY, SAFE or WALLET");
    const std::string nonce = std::to_string(nonces_[auth::lower_address(*addr) + "|" + type]);
    if (r.path == "/nonce") return json_answer(200, {{"nonce", nonce}});
    return json_answer(200, {{"address", s_.contracts.relay_hub}, {"nonce", nonce}});
  }
  if (r.method == "GET" && r.path == "/deployed") {
    const std::string* a = r.first("address");
    if (!a || !auth::parse_address(*a)) return relayer_error(400, "bad_request", "address is not an address");
    return json_answer(200, {{"deployed", chain_.code_of(*a) != "0x"}});
  }
  if (r.method == "GET" && r.path == "/transaction") {
    const std::string* id = r.first("id");
    Json out = Json::array();
    for (const Tx& t : txs_)
      if (id && t.id == *id) out.push_back(tx_json(t));
    if (out.empty()) return relayer_error(404, "not_found", "no such transaction");
    return json_answer(200, out);
  }
  if (r.method == "GET" && r.path == "/transactions") {
    Json out = Json::array();
    for (const Tx& t : txs_)
      if (t.owner == owner) out.push_back(tx_json(t));
    return json_answer(200, out);
  }
  if (r.method == "POST" && r.path == "/submit") {
    auto j = zr::json::parse_strict(r.body);
    if (!j || !j->is_object()) return relayer_error(400, "bad_request", "expected a JSON object");
    Tx t;
    t.type = j->value("type", "");
    auto from = auth::parse_address(j->value("from", ""));
    auto to = auth::parse_address(j->value("to", ""));
    auto data = abi::parse_hex(j->value("data", ""));
    if ((t.type != "PROXY" && t.type != "SAFE" && t.type != "WALLET") || !from || !to || !data ||
        !auth::parse_signature(j->value("signature", "")))
      return relayer_error(400, "bad_request", "expected type, from, to, data and signature");
    t.from = auth::lower_address(*from);
    if (t.from != owner)
      return relayer_error(shared ? 403 : 403, "wrong_signer", "the request is not signed by the caller's wallet");
    t.to = auth::lower_address(*to);
    t.data = lower(j->value("data", ""));
    t.wallet = t.type == "WALLET" ? lower(j->value("proxyWallet", "")) : executor(t.from, t.type);
    if (!auth::parse_address(t.wallet)) return relayer_error(400, "bad_request", "a deposit wallet needs proxyWallet");
    if (const std::string given = lower(j->value("proxyWallet", "")); !given.empty() && given != t.wallet)
      return relayer_error(400, "bad_request", "proxyWallet is not the signer's wallet");
    std::int64_t& next = nonces_[t.from + "|" + t.type];
    const std::string nonce = j->value("nonce", std::to_string(next));
    if (nonce != std::to_string(next))
      return relayer_error(400, "invalid_nonce", "expected nonce " + std::to_string(next));
    auto check = chain_.execute(t.wallet, t.to, *data, false, "");
    if (!check) {
      if (!chain_.merge_condition(*data).empty())
        return relayer_error(409, "relayer_no_complete_set", "the wallet does not hold the complete sets");
      return relayer_error(400, "execution_reverted", "the call would revert");
    }
    ++next;
    t.nonce = nonce;
    t.owner = owner;
    t.created_ms = x_.now_ms();
    t.id = maker_.next_id("tx");
    t.hash = auth::hex32(auth::keccak(t.id + t.data));
    t.ends_as = std::exchange(maker_.modes.next_tx, std::string());
    txs_.push_back(t);
    return json_answer(200, {{"transactionID", t.id}, {"transactionHash", t.hash}, {"state", t.state}});
  }
  return relayer_error(404, "not_found", "no such path");
}

}  // namespace zr::sim
