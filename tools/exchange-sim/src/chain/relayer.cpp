/*
 * Answers relay requests through two doors that share one list of transactions and one table of
 * nonces, and runs the relayed calls on the simulated chain. Each door gives way to a forced
 * answer first, then establishes the caller and hands over to common with that owner's address.
 * There, advance lets due transactions move before the request is routed, so reads show the state
 * as of now. A submission is rebuilt into its digest by relay_digest, matched against the
 * recovered signer, the derived wallet and the next nonce, then queued; the ledger changes later,
 * when advance finds the transaction due.
 */
#include "chain/relayer.h"

#include <chrono>
#include <regex>

#include "common/json.h"
#include "signer/signer.h"

namespace zr::sim {
namespace {

// The extra fields are merged last, so a key they share with the base body would replace error or
// code.
HttpAnswer relayer_error(int status, const std::string& code, const std::string& message, Json extra = Json::object()) {
  Json body = {{"error", message}, {"code", code}};
  body.update(extra);
  return json_answer(status, body);
}

using abi::Bytes;
using auth::Bytes32;

// A text field of a request body; one of another kind reads as missing, so
// it is refused as such rather than thrown on.
std::string text_of(const Json& o, const char* key) {
  if (!o.is_object()) return {};
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void append(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

Bytes32 keccak_of(const Bytes& b) { return auth::keccak(std::span<const std::uint8_t>(b)); }

// The words are joined without lengths or separators, which is how EIP-712 hashes both a struct's
// encoded members and an array of struct hashes.
Bytes32 hash_words(std::initializer_list<Bytes32> words) {
  Bytes all;
  for (const Bytes32& w : words) append(all, w);
  return keccak_of(all);
}

// A missing key, a parent that is not an object and a JSON number all fail alike: "5" is accepted,
// a bare 5 is not.
Result<Bytes32> uint_of(const Json& j, const char* key) {
  const Json v = j.is_object() ? j.value(key, Json()) : Json();
  auto w = v.is_string() ? auth::parse_uint256(v.get<std::string>()) : std::nullopt;
  if (!w) return fail(std::string(key) + " is not a decimal text");
  return *w;
}

Result<auth::Address> address_field(const Json& j, const char* key) {
  const Json v = j.is_object() ? j.value(key, Json()) : Json();
  auto a = v.is_string() ? auth::parse_address(v.get<std::string>()) : std::nullopt;
  if (!a) return fail(std::string(key) + " is not an address");
  return *a;
}

// The proxy factory's proxy((uint8,address,uint256,bytes)[]) call of one
// plain CALL: what the owner's proxy wallet is asked to run.
Bytes proxy_call_data(const auth::Address& to, const Bytes& data) {
  // The bytes member is dynamic, so in the ABI layout its head slot holds an offset and its
  // content follows the heads; the three words before it are stored in place.
  abi::Writer tuple;
  tuple.word(abi::word_of(1));  // CALL
  tuple.word(abi::word_of(to));
  tuple.word(abi::word_of(0));
  tuple.dynamic(abi::encode_bytes(data));
  Bytes array;
  append(array, abi::word_of(1));     // one call
  // Offsets in an array of dynamic tuples count from the word after the length. With one entry the
  // offset table is a single word, so the tuple starts 0x20 further on; with two entries the first
  // offset would be 0x40.
  append(array, abi::word_of(0x20));  // its offset after the length
  append(array, tuple.finish());
  abi::Writer args;
  args.dynamic(std::move(array));
  Bytes out = *abi::parse_hex("0x" + abi::selector("proxy((uint8,address,uint256,bytes)[])"));
  append(out, args.finish());
  return out;
}

// The fixed 0x19 0x01 prefix and the order, domain before message, are part of the EIP-712 digest;
// any change recovers a different signer.
Bytes32 eip712(const Bytes32& domain, const Bytes32& message) {
  Bytes all = {0x19, 0x01};
  append(all, domain);
  append(all, message);
  return keccak_of(all);
}

}  // namespace

// Needs an object as body, which submit checks first. The common fields are reported in the order
// from, to, data, nonce, whatever else is wrong, and the type is judged only after them.
Result<Bytes32> relay_digest(const Json& body, const Contracts& c) {
  const std::string type = text_of(body, "type");
  auto from = address_field(body, "from");
  auto to = address_field(body, "to");
  const Json data_text = body.value("data", Json());
  auto data = data_text.is_string() ? abi::parse_hex(data_text.get<std::string>()) : std::nullopt;
  auto nonce = uint_of(body, "nonce");
  if (!from) return fail(from.error());
  if (!to) return fail(to.error());
  if (!data) return fail("data is not hex");
  if (!nonce) return fail(nonce.error());
  // Absent parameters read as an empty object, so SAFE, which uses none, still works, while PROXY
  // and WALLET fail on the first field they need.
  const Json params = body.is_object() && body.contains("signatureParams") ? body["signatureParams"] : Json::object();
  if (type == "PROXY") {
    auto fee = uint_of(params, "relayerFee");
    auto price = uint_of(params, "gasPrice");
    auto limit = uint_of(params, "gasLimit");
    auto hub = address_field(params, "relayHub");
    if (!fee || !price || !limit || !hub)
      return fail("signatureParams needs relayerFee, gasPrice, gasLimit and relayHub");
    // This preimage is packed: addresses go in as their bare bytes rather than as padded words,
    // and the four numbers as full 32-byte words. The sequence must match the signer's exactly.
    Bytes relay = {'r', 'l', 'x', ':'};
    append(relay, *from);
    // The signed target is the proxy factory; the body's own to and data are covered only through
    // the proxy call that wraps them.
    append(relay, *auth::parse_address(c.proxy_factory));
    append(relay, proxy_call_data(*to, *data));
    for (const Bytes32* w : {&*fee, &*price, &*limit, &*nonce}) append(relay, *w);
    append(relay, *hub);
    const Bytes32 hash = keccak_of(relay);
    // The personal message is the 32 raw bytes of the hash, not its hex text.
    const auto d = zr::signer::personal_message_digest(std::span<const std::uint8_t>(hash));
    Bytes32 out;
    std::copy(d.begin(), d.end(), out.begin());
    return out;
  }
  // Both remaining types sign for the wallet as verifying contract, so proxyWallet is required
  // here, while a PROXY body may leave it out.
  auto wallet = address_field(body, "proxyWallet");
  if (!wallet) return fail(wallet.error());
  const Bytes32 chain = abi::word_of(static_cast<std::uint64_t>(auth::kChainId));
  if (type == "SAFE") {
    // A relayed Safe call is a plain CALL with no gas payment and no refund.
    static const Bytes32 kSafeTx = auth::keccak(
        "SafeTx(address to,uint256 value,bytes data,uint8 operation,uint256 safeTxGas,uint256 baseGas,"
        "uint256 gasPrice,address gasToken,address refundReceiver,uint256 nonce)");
    static const Bytes32 kDomain = auth::keccak("EIP712Domain(uint256 chainId,address verifyingContract)");
    // One zero word stands for every unused member: value before the data hash, and operation,
    // safeTxGas, baseGas, gasPrice, gasToken and refundReceiver after it. The data goes in as its
    // hash because EIP-712 hashes dynamic members.
    const Bytes32 zero = abi::word_of(0);
    const Bytes32 message =
        hash_words({kSafeTx, abi::word_of(*to), zero, keccak_of(*data), zero, zero, zero, zero, zero, zero, *nonce});
    return eip712(hash_words({kDomain, chain, abi::word_of(*wallet)}), message);
  }
  if (type == "WALLET") {
    static const Bytes32 kCall = auth::keccak("Call(address target,uint256 value,bytes data)");
    // EIP-712 appends the definition of a referenced struct to the type text, so Call's members
    // are spelled out again after Batch's and must stay the same as in kCall.
    static const Bytes32 kBatch =
        auth::keccak("Batch(Call[] calls,uint256 nonce,uint256 deadline)Call(address target,uint256 value,bytes data)");
    static const Bytes32 kDomain =
        auth::keccak("EIP712Domain(string name,string version,uint256 chainId,address verifyingContract)");
    auto deadline = uint_of(params, "deadline");
    if (!deadline) return fail("signatureParams needs the deadline");
    const Bytes32 call = hash_words({kCall, abi::word_of(*to), abi::word_of(0), keccak_of(*data)});
    // An array member is the hash of its elements' struct hashes, so even a single call is hashed
    // once more.
    const Bytes32 calls = hash_words({call});
    const Bytes32 message = hash_words({kBatch, calls, *nonce, *deadline});
    return eip712(hash_words({kDomain, auth::keccak("DepositWallet"), auth::keccak("1"), chain, abi::word_of(*wallet)}),
                  message);
  }
  return fail("type must be PROXY, SAFE or WALLET");
}

Json Relayer::submits_json() const {
  Json out = Json::array();
  for (const Submit& s : submits_)
    out.push_back({{"type", s.type},
                   {"executor", s.executor},
                   {"selector", s.selector},
                   {"nonce", s.nonce},
                   {"status", s.status},
                   {"code", s.code}});
  return out;
}

Relayer::Relayer(const Scenario& s, Chain& chain, MakerState& maker, const Exchange& x)
    : s_(s), chain_(chain), maker_(maker), x_(x) {}

// The wallet is derived from the signer, not read from the request. An unknown type gives an empty
// text, which submit refuses.
std::string Relayer::executor(const std::string& signer, const std::string& type) const {
  if (type == "PROXY") return proxy_wallet_of(s_.contracts, signer);
  if (type == "SAFE") return safe_of(s_.contracts, signer);
  if (type == "WALLET") return deposit_wallet_of(s_.contracts, signer);
  return {};
}

// The creation time is cut to whole seconds, so 12345 ms is shown as 12. The owner and the mining
// time stay internal.
Json Relayer::tx_json(const Tx& t) const {
  return {{"transactionID", t.id},    {"transactionHash", t.hash},
          {"state", t.state},         {"type", t.type},
          {"from", t.from},           {"to", t.to},
          {"proxyAddress", t.wallet}, {"data", t.data},
          {"nonce", t.nonce},         {"createdAt", t.created_ms / 1000}};
}

namespace {
// Monotonic time with an arbitrary zero: compare it only with other steady values such as
// effect_due_ms, not with the scenario clock.
std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

// Safe to call repeatedly, as each step depends on the stored state and times. A transaction
// without a wall-clock due time follows the scenario clock: created at 10000, it is mined by a
// call at 12000 and confirmed by one at 17000.
void Relayer::advance() {
  const std::int64_t now = x_.now_ms();
  const std::int64_t wall = steady_ms();
  for (Tx& t : txs_) {
    const bool due = t.effect_due_ms > 0 ? wall >= t.effect_due_ms : now >= t.created_ms + kTxMineMs;
    // Remaining held polls keep a transaction new even when its time has come; only reads of
    // /transaction use them up.
    if (t.state == "STATE_NEW" && t.held_polls == 0 && due) {
      // A forced end state skips the chain call altogether, so balances and approvals stay as they
      // were.
      if (!t.ends_as.empty()) {
        t.state = t.ends_as;
        continue;
      }
      // The call runs now; one that no longer holds (the set was sold
      // meanwhile) fails on chain as it would there.
      auto done = chain_.execute(t.wallet, t.to, *abi::parse_hex(t.data), true, t.hash);
      t.state = done ? "STATE_MINED" : "STATE_FAILED";
      // The confirmation delay counts from the pass that mined it, not from when it fell due. If
      // the first pass comes at 30000, confirmation needs 35000, so mining and confirming take two
      // passes.
      t.mined_ms = now;
    }
    if (t.state == "STATE_MINED" && now >= t.mined_ms + kTxConfirmMs) t.state = "STATE_CONFIRMED";
  }
}

// The `relayer_answer` mode, on every path of both doors before anything else
// is checked; a held connection is status 0, which the server never answers.
std::optional<HttpAnswer> Relayer::knob_answer() const {
  // Anything but an object means the mode is off.
  const Json& knob = maker_.modes.relayer_answer;
  if (!knob.is_object()) return std::nullopt;
  if (knob.contains("hold")) {
    HttpAnswer held;
    held.status = 0;
    return held;
  }
  // Without hold, the knob must carry a numeric status; only the body has a default, an empty
  // object.
  return json_answer(knob["status"].get<int>(), knob.value("body", Json::object()));
}

// Finds the caller by API key, then checks the claimed address against the key's configured one.
HttpAnswer Relayer::own_answer(const HttpRequest& r) {
  if (auto knob = knob_answer()) return *knob;
  const std::string* key = auth::find_header(r.headers, "RELAYER_API_KEY");
  const std::string* address = auth::find_header(r.headers, "RELAYER_API_KEY_ADDRESS");
  if (!key || key->empty() || !address || address->empty())
    return json_answer(401, {{"error", "missing relayer api key"}});
  const Json keys = s_.maker.is_object() ? s_.maker.value("relayer_keys", Json::array()) : Json::array();
  for (const Json& k : keys) {
    if (k.value("key", "") != *key) continue;
    const std::string owner = auth::checksum_address(*auth::parse_address(k.value("address", "")));
    // The comparison is with the checksum spelling and is case-sensitive, so an all-lowercase
    // header is answered 403 when the checksum form has capitals. The owner is lowered afterwards
    // because submit compares it with a lower-case signer.
    if (*address != owner) return json_answer(403, {{"error", "relayer api key does not belong to this address"}});
    return common(r, lower(owner), false);
  }
  return json_answer(401, {{"error", "invalid relayer api key"}});
}

// The checks run from caller to content: session, client version, modes, then the path. Refusals
// made here end before submit, so they leave no entry in submits_.
HttpAnswer Relayer::shared_answer(const HttpRequest& r) {
  if (auto knob = knob_answer()) return *knob;
  const Modes& m = maker_.modes;
  const GatewaySession* session = gateway_session(maker_, r, x_.now_ms());
  if (!session) return relayer_error(401, "unauthorized", "a gateway session is required");
  const std::string* version = auth::find_header(r.headers, "X-Zentavrill-Version");
  // One to forty characters: a letter or digit, then up to 39 more that may include dot, plus and
  // hyphen. "1.4.0" passes, ".1" does not.
  static const std::regex kVersion("^[0-9A-Za-z][0-9A-Za-z.+-]{0,39}$");
  if (!version || !std::regex_match(*version, kVersion))
    return relayer_error(400, "version_required", "X-Zentavrill-Version is required");
  // These three modes close the whole door, reads included, while budget stops only /submit and
  // path_not_allowed only scoped lists.
  if (m.relayer == "disabled") return relayer_error(503, "relayer_disabled", "merging is not enabled");
  if (m.relayer == "paused") return relayer_error(503, "relayer_paused", "merging is paused");
  if (m.relayer == "geo") return relayer_error(451, "geo_restricted", "This service is not available in your region.");
  if (r.path == "/transactions" && r.method == "GET") {
    // The scope is only validated here; common does not filter by it, and a request without one
    // passes straight on.
    const std::string* scope = r.first("scope");
    if (scope && m.relayer == "path_not_allowed")
      return relayer_error(404, "relayer_path_not_allowed", "this path is not relayed");
    if (scope && *scope != "merge") return relayer_error(400, "bad_scope", "unknown scope");
  }
  if (r.path == "/preflight-report") {
    if (r.method != "POST") return relayer_error(405, "method_not_allowed", "POST only");
    auto j = zr::json::parse_strict(r.body);
    if (!j || !j->is_object()) return relayer_error(400, "bad_request", "expected a JSON object");
    // Reports are kept as received and answered at once, without passing through common, so they
    // do not move transactions.
    reports_.push_back(*j);
    return json_answer(202, {{"received", true}});
  }
  if (r.path == "/submit" && r.method == "POST") {
    if (m.relayer == "budget")
      return relayer_error(429, "relayer_budget_exhausted", "the merge allowance is used up",
                           {{"retryAfterSeconds", 60}, {"scope", "wallet"}});
    // The condition header is demanded for approvals too, although only a merge is compared with
    // it.
    const std::string* cond = auth::find_header(r.headers, "X-PM-Condition");
    auto cond_word = cond ? auth::parse_bytes32(*cond) : std::nullopt;
    if (!cond_word) return relayer_error(400, "condition_required", "X-PM-Condition is required");
    auto j = zr::json::parse_strict(r.body);
    auto data = j && j->is_object() ? abi::parse_hex(text_of(*j, "data")) : std::nullopt;
    if (!data) return relayer_error(400, "bad_request", "expected a relay request");
    const std::string kind = chain_.classify(text_of(*j, "to"), *data);
    if (kind != "merge" && kind != "approval")
      return relayer_error(400, "relayer_not_a_merge", "the shared relayer relays merges only", {{"reason", kind}});
    // The header is compared as a parsed word written out again, not by its raw text, so both
    // sides have the form hex32 gives.
    if (kind == "merge" && chain_.merge_condition(*data) != auth::hex32(*cond_word))
      return relayer_error(400, "relayer_not_a_merge", "the merge is not of X-PM-Condition",
                           {{"reason", "not-a-merge"}});
  }
  return common(r, session->signer, true);
}

HttpAnswer Relayer::common(const HttpRequest& r, const std::string& owner, bool shared) {
  advance();
  // A missing type means PROXY, while one that is given but unknown is an error.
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
    // Keyed by the signer's lower-case address and type, exactly as submit builds the key, so each
    // type counts separately. Reading an unknown pair creates it at 0, the first nonce expected.
    const std::string nonce = std::to_string(nonces_[auth::lower_address(*addr) + "|" + type]);
    if (r.path == "/nonce") return json_answer(200, {{"nonce", nonce}});
    return json_answer(200, {{"address", s_.contracts.relay_hub}, {"nonce", nonce}});
  }
  if (r.method == "GET" && r.path == "/deployed") {
    const std::string* a = r.first("address");
    if (!a || !auth::parse_address(*a)) return relayer_error(400, "bad_request", "address is not an address");
    // An address without code reads as a bare "0x".
    return json_answer(200, {{"deployed", chain_.code_of(*a) != "0x"}});
  }
  if (r.method == "GET" && r.path == "/transaction") {
    const std::string* id = r.first("id");
    Json out = Json::array();
    for (Tx& t : txs_) {
      if (!id || t.id != *id) continue;
      out.push_back(tx_json(t));
      // The count drops after the answer is built. With two held polls, two reads show STATE_NEW,
      // and the advance before the third may mine the transaction.
      if (t.held_polls > 0) --t.held_polls;
    }
    if (out.empty()) return relayer_error(404, "not_found", "no such transaction");
    return json_answer(200, out);
  }
  if (r.method == "GET" && r.path == "/transactions") {
    Json out = Json::array();
    for (const Tx& t : txs_)
      if (t.owner == owner) out.push_back(tx_json(t));
    return json_answer(200, out);
  }
  if (r.method == "POST" && r.path == "/submit") return submit(r, owner, shared);
  return relayer_error(404, "not_found", "no such path");
}

// The owner is whoever the signature recovers to over the digest rebuilt
// from the body; the caller (relayer key or gateway session) must be that
// owner, the wallet the owner's, the nonce the next one. Nothing moves on a
// refusal. The shared relayer also checks the call at once, as the gateway
// does before relaying; the exchange's own relayer takes any well-signed call
// and a call that reverts is mined STATE_FAILED.
HttpAnswer Relayer::submit(const HttpRequest& r, const std::string& owner, bool shared) {
  auto j = zr::json::parse_strict(r.body);
  if (!j || !j->is_object()) return relayer_error(400, "bad_request", "expected a JSON object");
  const auto text = text_of;
  const Json params = j->contains("signatureParams") ? (*j)["signatureParams"] : Json::object();
  // The record is filled as far as the checks get, so a refusal still shows what was asked. A body
  // that is not a JSON object is turned away without a record.
  Submit seen;
  seen.type = text(*j, "type");
  seen.nonce = text(*j, "nonce");
  // Shorter data has no full four-byte selector, so the field stays empty.
  if (auto d = abi::parse_hex(text(*j, "data")); d && d->size() >= 4) seen.selector = abi::Reader(*d).selector_hex();
  auto refuse = [&](int status, const std::string& code, const std::string& message) {
    seen.status = status;
    seen.code = code;
    submits_.push_back(seen);
    return relayer_error(status, code, message);
  };
  Tx t;
  t.type = seen.type;
  auto from = auth::parse_address(text(*j, "from"));
  auto to = auth::parse_address(text(*j, "to"));
  auto data = abi::parse_hex(text(*j, "data"));
  auto sig = auth::parse_signature(text(*j, "signature"));
  if ((t.type != "PROXY" && t.type != "SAFE" && t.type != "WALLET") || !from || !to || !data || !sig)
    return refuse(400, "bad_request", "expected type, from, to, data and signature");
  // Any signed field that differs from what the client signed changes this digest, so it surfaces
  // below as bad_signature instead of a message about that field.
  auto digest = relay_digest(*j, s_.contracts);
  if (!digest) return refuse(400, "bad_request", digest.error());
  t.from = auth::lower_address(*from);
  auto signer = auth::recover_signer(*digest, *sig);
  if (!signer || auth::lower_address(*signer) != t.from)
    return refuse(400, "bad_signature", "the signature is not the owner's over this call");
  if (t.from != owner) return refuse(403, "wrong_signer", "the request is not signed by the caller's wallet");
  t.to = auth::lower_address(*to);
  t.data = lower(text(*j, "data"));
  t.wallet = executor(t.from, t.type);
  seen.executor = t.wallet;
  // For PROXY an omitted proxyWallet is fine and the derived one is used; a given one has to match
  // it.
  const std::string given = lower(text(*j, "proxyWallet"));
  if (t.wallet.empty() || (!given.empty() && given != t.wallet))
    return refuse(400, "wrong_wallet", "proxyWallet is not the signer's wallet");
  if (t.type == "PROXY" && lower(text(params, "relayHub")) != s_.contracts.relay_hub)
    return refuse(400, "bad_request", "relayHub is not this relayer's");
  if (t.type == "WALLET") {
    // The dereference relies on relay_digest having parsed the same text. The deadline is in
    // seconds and the clock in milliseconds: deadline 1700 is already expired at 1700000, since
    // equality counts as passed.
    const auto deadline = abi::small_int(*auth::parse_uint256(text(params, "deadline")));
    if (!deadline || *deadline * 1000 <= x_.now_ms()) return refuse(400, "expired", "the batch's deadline has passed");
  }
  // The reference stays valid because map nodes do not move; a pair not yet seen starts at 0.
  std::int64_t& next = nonces_[t.from + "|" + t.type];
  const auto nonce = abi::small_int(*auth::parse_uint256(seen.nonce));
  // With 3 expected, "2" is refused as used, "4" as invalid, and "3" goes on.
  if (!nonce || *nonce < next) return refuse(400, "nonce_used", "the nonce was used; expected " + std::to_string(next));
  if (*nonce > next) return refuse(400, "invalid_nonce", "expected nonce " + std::to_string(next));
  if (shared) {
    // A dry run against the ledger as it stands now. The real execution happens at mining and can
    // still fail if balances change in between.
    if (auto check = chain_.execute(t.wallet, t.to, *data, false, ""); !check) {
      if (!chain_.merge_condition(*data).empty())
        return refuse(409, "relayer_no_complete_set", "the wallet does not hold the complete sets");
      return refuse(400, "execution_reverted", "the call would revert");
    }
  }
  // Placed after the last refusal, so a refused request can be sent again with the same nonce. A
  // call that later fails on chain has still used its nonce.
  ++next;
  t.nonce = seen.nonce;
  t.owner = owner;
  t.created_ms = x_.now_ms();
  t.id = maker_.next_id("tx");
  // The fresh id goes into the hash, so two identical calls get different hashes.
  t.hash = auth::hex32(auth::keccak(t.id + t.data));
  // Both modes are taken and reset, so they affect one accepted submission; a refused one leaves
  // them for the next.
  t.ends_as = std::exchange(maker_.modes.next_tx, std::string());
  t.held_polls = std::exchange(maker_.modes.hold_tx_polls, 0);
  // This delay is read without being reset and holds for later submissions too. At zero the due
  // time stays 0, which advance takes as the scenario clock.
  if (maker_.modes.chain_effect_delay_ms > 0) t.effect_due_ms = steady_ms() + maker_.modes.chain_effect_delay_ms;
  txs_.push_back(t);
  seen.status = 200;
  submits_.push_back(seen);
  return json_answer(200, {{"transactionID", t.id}, {"transactionHash", t.hash}, {"state", t.state}});
}

}  // namespace zr::sim
