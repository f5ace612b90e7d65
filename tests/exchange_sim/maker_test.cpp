/*
 * Drives the simulator's gateway, identity, auxiliary, chain, relayer and data-read answers in
 * process, by handing built requests straight to the answer functions and checking status, body
 * and ledger. Most tests share a fixture that wires one scenario of three wallets into an
 * exchange, its ledger, a chain and a relayer; helpers build calldata, sign bodies with the
 * wallets' keys and parse answers. Behaviour is switched through one shared set of modes, and a
 * switch stays in force for later requests of the same test until it is changed, reset or used up.
 * A relayed call normally lands as the relayer is advanced, so order matters: set modes, submit,
 * step, then read state and balances.
 */
#include "maker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <fstream>
#include <set>
#include <thread>

#include "account_history.h"
#include "chain/chain.h"
#include "chain/relayer.h"
#include "common/json.h"
#include "data_api.h"
#include "fixtures.h"
#include "insight_traders.h"
#include "signer/signer.h"

namespace zr::sim {
namespace {

// Test-only keys; the first is the wire vectors' key.
constexpr const char* kKeyA = "0x1111111111111111111111111111111111111111111111111111111111111111";
// Keys A, B and C own the scenario's wallets 0, 1 and 2, and the tests index chain_.wallets() by
// that order. Reordering the scenario's wallets would silently point a test at another owner.
constexpr const char* kKeyB = "0x2222222222222222222222222222222222222222222222222222222222222222";
constexpr const char* kKeyC = "0x3333333333333333333333333333333333333333333333333333333333333333";
// Condition of the scenario's first market, whose two tokens are 101 and 102. The recorded factory
// call used by the gas estimate test merges sets of this same condition, so changing it here alone
// would leave that test without matching holdings.
constexpr const char* kCond = "0x27cbc0a908076feb6a638381fa06ede33dd5b128a6ae5a4da329644413e99a39";
// Ledger units per whole share or dollar. The scenario states whole amounts and the ledger holds
// units, so a holding of 200 is read back as 200 * U.
constexpr std::int64_t U = kUnits;

// Derives the address from the key instead of writing it down, so the two cannot drift apart. The
// text is not in EIP-55 form: the relayer refuses it in its address header, which is why relayer
// tests convert it with checksum_address first.
std::string address_of_key(const char* key) {
  return zr::signer::format_address(zr::signer::parse_private_key(key).value().address);
}

// Signs the way a wallet signs text: the message is hashed under the personal-message prefix, and
// that digest is signed. A signature over a plain hash of the same text would recover to a
// different address and fail the verify steps.
std::string sign_personal(const char* key, const std::string& message) {
  auto k = zr::signer::parse_private_key(key).value();
  const auto d = zr::signer::personal_message_digest(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
  return zr::signer::format_signature(*zr::signer::sign_digest(*k.key, d));
}

// Builds the scenario as JSON so that a test can still change a key before parsing it, as the
// insight tests do. It starts from the shared small scenario and replaces just the parts the
// balances and ids below depend on.
Json maker_scenario() {
  Json s = testing::small_scenario();
  s["events"][0]["markets"] = {testing::market_json(kCond, "101", "102", 0.45, "Alder"),
                               testing::market_json("0xc2", "103", "104", 0.3, "Birch")};
  // Tokens 101 to 104 are taken by the two markets set above, so this market gets the next two ids
  // and no balance or price lookup can mix them up.
  s["events"][2]["markets"][0]["tokens"] = {"105", "106"};
  // A complete set is one of each token, so wallet B holds min(200, 30) = 30 sets, the limit the
  // merge tests work against. Wallet A keeps its holdings on its own address, having no signature
  // type; B's sit on a proxy wallet (type 1) and C's funds on a safe (type 2).
  s["wallets"] = {
      {{"private_key", kKeyA}, {"collateral", 100}, {"holdings", {{"101", 50}, {"102", 40}}}},
      {{"private_key", kKeyB}, {"signature_type", 1}, {"collateral", 1000}, {"holdings", {{"101", 200}, {"102", 30}}}},
      {{"private_key", kKeyC}, {"signature_type", 2}, {"collateral", 100}, {"allowance", 0}, {"usdce", 50}}};
  // Each relayer key is bound to one owner's address, and a request must present both. The code
  // entry gives C's plain address the EIP-7702 delegation form: 0xef0100 followed by a 20-byte
  // address, here 40 hex digits.
  s["maker"] = {{"relayer_keys",
                 {{{"key", "rk-1"}, {"address", address_of_key(kKeyB)}},
                  {{"key", "rk-a"}, {"address", address_of_key(kKeyA)}},
                  {{"key", "rk-c"}, {"address", address_of_key(kKeyC)}}}},
                {"code", {{address_of_key(kKeyC), "0xef0100" + std::string(40, 'c')}}}};
  return s;
}

// The target is split into path and query by parse_target, which takes no headers, so they are set
// afterwards. A target must be well formed, since the parse result is dereferenced without a
// check.
HttpRequest request(const std::string& method, const std::string& target, const std::string& body = {},
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
  HttpRequest r = *parse_target(method, target, body);
  r.headers = std::move(headers);
  return r;
}

// A body that is not strict JSON becomes a null value and the parse error is lost. Checks that may
// meet such a body therefore print the raw text beside the failure.
Json body_of(const HttpAnswer& a) { return zr::json::parse_strict(a.body).value_or(Json()); }

std::string cookie_of(const HttpAnswer& a) {
  for (const auto& [k, v] : a.headers)
    if (k == "Set-Cookie" && v.rfind("zv_refresh=", 0) == 0) return v.substr(11, v.find(';') - 11);
  return "<none>";
}

// GoogleTest builds a new fixture for each test, so ledger balances, nonces, sessions and modes
// start fresh and no test relies on what another did.
class MakerTest : public ::testing::Test {
 protected:
  MakerTest()
      : s_(*parse_scenario(maker_scenario().dump(), "m.json")),
        x_(s_),
        t_(s_, x_),
        chain_(s_, t_, x_),
        relayer_(s_, chain_, st_, x_) {}

  // One step moves the exchange first, then records its prices, then lets the relayer act, so a
  // transaction lands on the clock and prices of the step just made. With default modes a
  // submitted call is mined after two steps and confirmed within five more.
  void steps(int n) {
    for (int i = 0; i < n; ++i) {
      x_.step();
      history_.record(x_);
      relayer_.advance();
    }
  }
  // The modes are passed in on each call, so a switch made with apply_modes counts from the very
  // next request.
  Json rpc(const Json& req) { return chain_.rpc(req, st_.modes); }
  // A read-only call with no sender. Calls whose outcome depends on who sends them, such as a
  // merge, must build their own request with a "from" member.
  Json call(const std::string& to, const abi::Bytes& data) {
    return rpc({{"jsonrpc", "2.0"},
                {"id", 1},
                {"method", "eth_call"},
                {"params", {{{"to", to}, {"data", abi::hex(data)}}, "latest"}}});
  }

  // Members are built in the order they are declared here, whatever the initializer list says.
  // Each one takes references to those above it, and the relayer also needs st_, which the list
  // does not name, so moving a line can hand out a reference to an object not yet built.
  Scenario s_;
  Exchange x_;
  Trading t_;
  MakerState st_;
  Chain chain_;
  Relayer relayer_;
  PriceHistory history_;
};

// Joins the 4-byte selector and 32-byte words, which is the whole ABI encoding when each argument
// has a fixed size: balanceOf(address) gives 4 + 32 = 36 bytes. Arrays and byte strings need
// offsets, so those calls go through abi::Writer instead.
abi::Bytes calldata(const char* signature, std::vector<abi::Bytes32> words) {
  abi::Bytes out = *abi::parse_hex("0x" + abi::selector(signature));
  for (const auto& w : words) out.insert(out.end(), w.begin(), w.end());
  return out;
}

// An ABI address argument fills a whole word, the 20 address bytes at its low end. Text that is no
// address must not be passed, as the parse result is dereferenced.
abi::Bytes32 addr_word(const std::string& a) { return abi::word_of(*auth::parse_address(a)); }

// Encodes a merge with the writer, adding the arguments in the order of the signature. The head
// takes five words, one of them the offset of the partition, and the tail holds the partition's
// length and two entries: 4 + 5 * 32 + 3 * 32 = 260 bytes.
abi::Bytes merge_call(const std::string& collateral, const char* condition, std::int64_t units) {
  // mergePositions(collateral, parent 0, condition, [1, 2], amount): the
  // partition is the dynamic fourth argument.
  abi::Writer w;
  w.word(addr_word(collateral));
  w.word(abi::word_of(0));
  w.word(*abi::padded_bytes32(condition));
  w.dynamic(abi::encode_words({abi::word_of(1), abi::word_of(2)}));
  // The amount is in ledger units and is cast to unsigned, so a negative count would turn into a
  // huge merge instead of an error.
  w.word(abi::word_of(static_cast<std::uint64_t>(units)));
  abi::Bytes out = *abi::parse_hex("0x" + abi::selector("mergePositions(address,bytes32,bytes32,uint256[],uint256)"));
  const abi::Bytes args = w.finish();
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

// A /submit body signed by `key` over the digest the relayer rebuilds.
Json signed_body(Json body, const char* key, const Contracts& c) {
  // The digest comes from relay_digest, the function under test in the vector test above all
  // others, so these bodies are signed over exactly what the relayer recomputes.
  auto k = zr::signer::parse_private_key(key).value();
  const auto d = relay_digest(body, c);
  // ASSERT macros need a function that returns void, so a failed digest is reported with EXPECT
  // and the body goes back as it came, without a new signature.
  EXPECT_TRUE(d) << (d ? "" : d.error());
  if (!d) return body;
  body["signature"] = zr::signer::format_signature(*zr::signer::sign_digest(*k.key, *d));
  return body;
}

// A relayed call of `type` from the wallet of `key`, nonce `nonce`.
Json relay_body(const std::string& type, const char* key, const std::string& to, const abi::Bytes& data,
                const std::string& nonce, const Contracts& c, const std::string& wallet) {
  // Fields common to all three wallet types come first and the type's own parameters follow; a
  // SAFE call has none here. The signature is made last because the digest is taken from the
  // finished body, so a test that changes a signed field afterwards has to sign again.
  Json b = {{"type", type},   {"from", address_of_key(key)}, {"to", to}, {"data", abi::hex(data)},
            {"nonce", nonce}, {"proxyWallet", wallet}};
  if (type == "PROXY")
    b["signatureParams"] = {{"relayerFee", "0"}, {"gasPrice", "0"}, {"gasLimit", "150000"}, {"relayHub", c.relay_hub}};
  // The deadline lies far beyond the scenario clock, which stands near 1765800000 seconds, so a
  // batch built here does not expire. The test of a passed deadline builds its body by hand for
  // that reason.
  if (type == "WALLET") b["signatureParams"] = {{"deadline", "4102444800"}};
  return signed_body(b, key, c);
}

// Checks the digest against recorded client bodies read from a path the build supplies. Matching
// the digest alone would leave the signing step open, so the signature and the address recovered
// from it are compared too.
TEST(RelayDigest, RebuildsTheRelayVectorsOfTheClient) {
  std::ifstream in(ZR_RELAY_VECTORS);
  const Json v = Json::parse(in);
  const Contracts c;  // the vectors are made on the simulator's default contracts
  for (const Json& vec : v["vectors"]) {
    SCOPED_TRACE(vec["body"]["type"].get<std::string>());
    const auto d = relay_digest(vec["body"], c);
    ASSERT_TRUE(d) << d.error();
    const abi::Bytes32 expected = *auth::parse_bytes32(vec["digest"].get<std::string>());
    if (vec["body"]["type"] == "PROXY") {
      // The vector's digest is the relay hash; its personal-message hash is what is signed.
      const auto personal = zr::signer::personal_message_digest(std::span<const std::uint8_t>(expected));
      EXPECT_EQ(auth::hex32(*d), auth::hex32(abi::Bytes32(personal)));
    } else {
      EXPECT_EQ(auth::hex32(*d), auth::hex32(expected));
    }
    // The wire key's signature, byte for byte, and its recovery.
    auto k = zr::signer::parse_private_key(kKeyA).value();
    // Comparing signatures as text works because signing is deterministic: the same key and digest
    // give the same bytes on each run.
    EXPECT_EQ(zr::signer::format_signature(*zr::signer::sign_digest(*k.key, *d)), vec["body"]["signature"]);
    auto who = auth::recover_signer(*d, *auth::parse_signature(vec["body"]["signature"].get<std::string>()));
    ASSERT_TRUE(who);
    EXPECT_EQ(auth::lower_address(*who), vec["body"]["from"]);
  }
}

// Both wallet kinds are given the same factory and the same init code hash. In the CREATE2 formula
// that leaves the salt made from the owner as the one input that can differ, so the two expected
// addresses test the two salt rules and nothing else.
TEST(WalletDerivation, ProxyAndSafeFollowTheCreate2Vector) {
  std::ifstream in(ZR_WIRE_VECTORS);
  const Json v = Json::parse(in)["create2"];
  Contracts c;
  c.proxy_factory = c.safe_factory = auth::lower_address(*auth::parse_address(v["factory"].get<std::string>()));
  c.proxy_init_code_hash = c.safe_init_code_hash = v["initCodeHash"].get<std::string>();
  const std::string owner = v["owner"];
  EXPECT_EQ(proxy_wallet_of(c, owner), auth::lower_address(*auth::parse_address(v["proxyWallet"].get<std::string>())));
  EXPECT_EQ(safe_of(c, owner), auth::lower_address(*auth::parse_address(v["safe"].get<std::string>())));
  // The deposit wallet moves with its beacon, so a pinned and a live beacon give two addresses.
  const std::string first = deposit_wallet_of(c, owner);
  c.deposit_beacon = "0x00000000000000000000000000000000000000b2";
  EXPECT_NE(deposit_wallet_of(c, owner), first);
  // Two different strings would satisfy the inequality even if they were garbage, so the first one
  // is also parsed as an address.
  EXPECT_TRUE(auth::parse_address(first));
}

// Walks the time endpoint through its modes. The two region refusals carry the same message and
// differ in whether a code member is present, so a client has to cope with both. "html" is a
// success status with a page as its body, and "down" is status 0 with nothing in it.
TEST_F(MakerTest, GatewayTimeModes) {
  struct Case {
    const char* mode;
    int status;
    const char* code;    // "" = no code member
    const char* starts;  // start of the body
  } cases[] = {
      {"ok", 200, "", "1765800000"}, {"geo_code", 451, "geo_restricted", "{"},
      {"geo_message", 451, "", "{"}, {"html", 200, "", "<!DOCTYPE html>"},
      {"error", 502, "", "{"},       {"down", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_TRUE(apply_modes(st_.modes, {{"gateway_time", c.mode}}));
    const HttpAnswer a = *gateway_answer(st_, x_, request("GET", "/clob/time"));
    EXPECT_EQ(a.status, c.status);
    // rfind with position 0 looks for the prefix at the start alone, so 0 means the body begins
    // with it. The empty prefix of the "down" row matches whatever comes.
    EXPECT_EQ(a.body.rfind(c.starts, 0), 0u) << a.body;
    if (a.status == 451) {
      // Reading with a default turns a missing code member into the empty string, which is what
      // the table holds for the mode that leaves it out.
      EXPECT_EQ(body_of(a).value("code", ""), c.code);
      EXPECT_EQ(body_of(a).value("message", ""), "This service is not available in your region.");
    }
  }
  // An unknown value is refused by apply_modes. The time endpoint is still in its last mode,
  // "down", yet the health check below answers with a status of its own, so that mode does not
  // take the whole gateway away.
  EXPECT_FALSE(apply_modes(st_.modes, {{"gateway_time", "sideways"}}));
  ASSERT_TRUE(apply_modes(st_.modes, {{"warm_ok", false}}));
  EXPECT_EQ(gateway_answer(st_, x_, request("GET", "/healthz?src=warm"))->status, 503);
}

// Follows the session from challenge to bearer token: ask with the wallet's address, sign the
// message that comes back, send the signature with the challenge id, then look the session up by
// its token.
TEST_F(MakerTest, GatewaySessionChecksThePersonalSignature) {
  const std::string a = address_of_key(kKeyA);
  const std::vector<std::pair<std::string, std::string>> h = {{"X-Zentavrill-Client", "desktop"},
                                                              {"X-Zentavrill-App", "zentavrill-ridivedaza"}};
  const std::string ask = Json{{"signerAddress", a}}.dump();
  // Just the client header is sent, without the app header, and the challenge is refused before
  // one is issued.
  EXPECT_EQ(gateway_answer(st_, x_, request("POST", "/auth/challenge", ask, {h[0]}))->status, 400);
  auto with_host = h;
  with_host.emplace_back("Host", "localhost:4321");
  const Json ch = body_of(*gateway_answer(st_, x_, request("POST", "/auth/challenge", ask, with_host)));
  const std::string id = ch["challengeId"];
  // The session template, its expiry an ISO time in seconds.
  const std::string message = ch["message"];
  const std::string head = "Zentavrill gateway session\nGateway: https://localhost:4321\nWallet: " + a +
                           "\nChallenge: " + id + "\nExpires: ";
  EXPECT_EQ(message.rfind(head, 0), 0u) << message;
  // The expiry is the last thing in the message. A time like YYYY-MM-DDThh:mm:ssZ has 20
  // characters, so the total length also shows that there are no fractions of a second and no
  // trailing newline.
  EXPECT_EQ(message.size(), head.size() + 20) << message;
  // B signs the right message while the body names A, so the recovered address is the one thing
  // wrong. The refusal leaves the challenge usable: the correct signature below is accepted for
  // the same id.
  const Json wrong = {
      {"signerAddress", a}, {"challengeId", ch["challengeId"]}, {"signature", sign_personal(kKeyB, ch["message"])}};
  EXPECT_EQ(gateway_answer(st_, x_, request("POST", "/auth/verify", wrong.dump(), h))->status, 401);
  const Json right = {
      {"signerAddress", a}, {"challengeId", ch["challengeId"]}, {"signature", sign_personal(kKeyA, ch["message"])}};
  const HttpAnswer ok = *gateway_answer(st_, x_, request("POST", "/auth/verify", right.dump(), h));
  ASSERT_EQ(ok.status, 200) << ok.body;
  const std::string token = body_of(ok)["accessToken"];
  const GatewaySession* s =
      gateway_session(st_, request("GET", "/", "", {{"Authorization", "Bearer " + token}}), x_.now_ms());
  // The lookup gives a pointer that is null when the token has no live session, so the test must
  // stop here before reading through it.
  ASSERT_TRUE(s);
  EXPECT_EQ(s->signer, a);
  // A challenge serves once.
  EXPECT_EQ(gateway_answer(st_, x_, request("POST", "/auth/verify", right.dump(), h))->status, 401);
}

// Follows an identity session through nonce, verify, refresh and logout, then uses its bearer
// token. Each refresh replaces the cookie value, so the order of the calls matters: the first
// value has to be spent before its second use can be refused.
TEST_F(MakerTest, IdentityVerifyAndRefreshSetAndClearTheCookie) {
  const std::string a = address_of_key(kKeyA);
  const Json nonce =
      body_of(identity_answer(st_, t_, x_, request("POST", "/auth/trader/siwe/nonce", Json{{"wallet", a}}.dump())));
  // The signature is B's over A's message. Its 401 does not use up the nonce, since the next
  // request succeeds with the same message.
  const HttpAnswer bad =
      identity_answer(st_, t_, x_,
                      request("POST", "/auth/trader/siwe/verify",
                              Json{{"wallet", a}, {"signature", sign_personal(kKeyB, nonce["message"])}}.dump()));
  EXPECT_EQ(bad.status, 401);
  EXPECT_EQ(body_of(bad)["error"]["code"], "invalid_signature");
  const HttpAnswer ok =
      identity_answer(st_, t_, x_,
                      request("POST", "/auth/trader/siwe/verify",
                              Json{{"wallet", a}, {"signature", sign_personal(kKeyA, nonce["message"])}}.dump()));
  ASSERT_EQ(ok.status, 200) << ok.body;
  const std::string first = cookie_of(ok);
  ASSERT_FALSE(first.empty());
  ASSERT_NE(first, "<none>");
  const std::string token = body_of(ok)["accessToken"];

  const HttpAnswer refreshed =
      identity_answer(st_, t_, x_, request("POST", "/auth/refresh", "", {{"Cookie", "zv_refresh=" + first}}));
  ASSERT_EQ(refreshed.status, 200);
  const std::string second = cookie_of(refreshed);
  EXPECT_NE(second, first);
  EXPECT_FALSE(second.empty());
  // A used value is refused and the cookie cleared; so is no cookie at all.
  for (const std::string& cookie : {"zv_refresh=" + first, std::string()}) {
    // An empty string in the loop stands for a request with no Cookie header at all, not for a
    // header with an empty value, hence the choice between two header lists.
    const HttpAnswer refused =
        identity_answer(st_, t_, x_,
                        request("POST", "/auth/refresh", "",
                                cookie.empty() ? std::vector<std::pair<std::string, std::string>>{}
                                               : std::vector<std::pair<std::string, std::string>>{{"Cookie", cookie}}));
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(cookie_of(refused), "");
  }
  const HttpAnswer out =
      identity_answer(st_, t_, x_, request("POST", "/auth/logout", "", {{"Cookie", "zv_refresh=" + second}}));
  EXPECT_EQ(out.status, 204);
  EXPECT_EQ(cookie_of(out), "");

  // The bearer calls: me, e-mail with the fixed code, and the switches.
  const std::vector<std::pair<std::string, std::string>> auth = {{"Authorization", "Bearer " + token}};
  EXPECT_EQ(identity_answer(st_, t_, x_, request("GET", "/affiliates/me", "", auth)).status, 200);
  EXPECT_EQ(identity_answer(st_, t_, x_, request("GET", "/affiliates/me")).status, 401);
  const Json mail = {{"wallet", a}, {"email", "a@b.test"}, {"consent", true}};
  EXPECT_EQ(identity_answer(st_, t_, x_, request("POST", "/auth/trader/email/challenge", mail.dump(), auth)).status,
            200);
  // The first try differs from the right one in the code alone. It gets 400 and does not cancel
  // the challenge, as the fixed code passes straight after.
  Json code = {{"wallet", a}, {"email", "a@b.test"}, {"code", "654321"}};
  EXPECT_EQ(identity_answer(st_, t_, x_, request("POST", "/auth/trader/email/verify", code.dump(), auth)).status, 400);
  code["code"] = "123456";
  EXPECT_EQ(identity_answer(st_, t_, x_, request("POST", "/auth/trader/email/verify", code.dump(), auth)).status, 200);
  // Two modes are set together: one turns e-mail off and the other picks the status it is then
  // refused with, so a client can be shown more than one kind of "not available".
  ASSERT_TRUE(apply_modes(st_.modes, {{"email", false}, {"email_off_status", 501}}));
  EXPECT_EQ(identity_answer(st_, t_, x_, request("POST", "/auth/trader/email/challenge", mail.dump(), auth)).status,
            501);
  // This switch makes a token that worked a moment ago answer as expired, with its own error code,
  // without the clock being moved.
  ASSERT_TRUE(apply_modes(st_.modes, {{"sessions_expired", true}}));
  const HttpAnswer expired = identity_answer(st_, t_, x_, request("GET", "/affiliates/me", "", auth));
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(body_of(expired)["error"]["code"], "token_expired");
  EXPECT_EQ(identity_answer(st_, t_, x_, request("GET", "/wallets/lookup?address=" + address_of_key(kKeyC))).status,
            404);
}

// The USDC.e a scenario gives a funder is on chain only: its balanceOf
// answers it, the pUSD ledger and other wallets do not see it.
TEST_F(MakerTest, UsdceBalancesAreTheScenariosPerFunder) {
  // The second argument is C's signature type. Type 2 gives the safe, and that wallet is where the
  // scenario puts C's money.
  const std::string safe = t_.funder(address_of_key(kKeyC), 2);
  // The first two rows show that one holder has separate balances per token, 50 of one and 100 of
  // the other. The remaining three must be zero: C's own address, because the money is on its
  // safe, another wallet, and a third token.
  struct Case {
    std::string token, holder;
    std::int64_t units;
  } cases[] = {{s_.contracts.usdce, safe, 50 * U},
               {s_.contracts.pusd, safe, 100 * U},
               {s_.contracts.usdce, address_of_key(kKeyC), 0},
               {s_.contracts.usdce, address_of_key(kKeyA), 0},
               {s_.contracts.usdc, safe, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token + " " + c.holder);
    const Json r = call(c.token, calldata("balanceOf(address)", {addr_word(c.holder)}));
    // The answer is compared as a full 32-byte word, so a short or unpadded result fails even when
    // its number is right.
    const abi::Bytes32 word = abi::word_of(c.units);
    EXPECT_EQ(r.value("result", ""), abi::hex(abi::Bytes(word.begin(), word.end())));
  }
}

namespace {

// Builder code the identity service is seeded with. Confirm-order compares it with the metadata
// signed into an order, and the last confirm row shows that the case of the hex digits does not
// matter.
constexpr const char* kBuilderCode = "0x7a656e74617672696c6c2d746573742d6275696c646572000000000000000000";

// The signed message of a V2 order (side as its uint8, as the page hands it
// over) or of a legacy one, with its signature by `key`.
std::pair<Json, std::string> signed_order(const Trading& t, const char* key, const std::string& signer,
                                          const std::string& metadata, int version, const Contracts& c) {
  // The struct is what gets signed and the JSON is what gets sent, so each value appears twice and
  // must agree: salt 77, token 101, and 1000000 against 10000000, a ratio of 0.1. Changing just
  // one side makes the signature recover to some other address.
  auth::OrderStruct o;
  o.version = version;
  o.salt = auth::uint256(77);
  o.maker = o.signer = *auth::parse_address(signer);
  o.token_id = *auth::parse_uint256("101");
  o.maker_amount = auth::uint256(1'000'000);
  o.taker_amount = auth::uint256(10'000'000);
  // Only the newer form, version 3 here, signs the metadata. A legacy order can name a builder
  // code in its JSON without the signature covering it.
  if (version == 3) o.metadata = *auth::parse_bytes32(metadata);
  const auto k = zr::signer::parse_private_key(key).value();
  // The exchange address is part of the order digest, and the two forms settle on different
  // contracts. Signing for the wrong one gives a valid signature that recovers to a stranger.
  const auto exchange = *auth::parse_address(version == 3 ? c.v2_exchange : c.exchange);
  const auto sig = zr::signer::format_signature(*zr::signer::sign_digest(*k.key, auth::order_digest(o, exchange)));
  Json order = {{"salt", "77"},
                {"maker", signer},
                {"signer", signer},
                {"tokenId", "101"},
                {"makerAmount", "1000000"},
                {"takerAmount", "10000000"},
                {"expiration", "0"},
                {"side", 0},
                {"signatureType", 0},
                {"metadata", metadata}};
  if (version == 2) {
    order["taker"] = "0x0000000000000000000000000000000000000000";
    order["nonce"] = "0";
    order["feeRateBps"] = "0";
  }
  (void)t;
  return {order, sig};
}

}  // namespace

// Takes one trader through registration, e-mail and the order that confirms the nickname, then
// reads the result on the control port. The steps build on each other, and the token from
// registration carries the later calls.
TEST_F(MakerTest, TraderIdentitiesRegisterConfirmAndExpire) {
  const std::string a = address_of_key(kKeyA), b = address_of_key(kKeyB);
  // Two other traders are seeded first so that there is a nickname and an e-mail address to
  // collide with.
  seed_identities(
      st_, Json{{"builder_code", kBuilderCode},
                {"identities",
                 {{{"wallet", b}, {"nickname", "taken-name"}, {"confirmed", true}},
                  {{"wallet", address_of_key(kKeyC)}, {"nickname", "carol"}, {"email", "Carol@Example.test"}}}}});
  auto post = [&](const std::string& path, const Json& body, const std::string& token = {}) {
    std::vector<std::pair<std::string, std::string>> h;
    if (!token.empty()) h.emplace_back("Authorization", "Bearer " + token);
    return identity_answer(st_, t_, x_, request("POST", path, body.dump(), h));
  };
  // Gives the error code of a refusal, or an empty string when the answer carries no error object.
  // That lets accepted rows be checked by the same line as refused ones.
  auto code_of = [](const HttpAnswer& r) {
    const Json e = body_of(r).value("error", Json::object());
    return e.is_object() ? e.value("code", std::string()) : std::string();
  };

  // Register: reserved, taken, the wallet's own, another for the same wallet, the knob.
  struct Reg {
    std::string nickname;
    int status;
    std::string code;
  } regs[] = {{"admin", 400, "reserved_nickname"},
              {"taken-name", 409, "nickname_taken"},
              {"bob-1", 200, ""},
              {"bob-2", 409, "wallet_already_registered"},
              {"bob-1", 200, ""}};
  std::string token;
  // The rows run against one state, so their order is part of the test. After "bob-1" is
  // registered, "bob-2" fails because the wallet already has a name, while asking for "bob-1"
  // again succeeds.
  for (const Reg& r : regs) {
    SCOPED_TRACE(r.nickname);
    const HttpAnswer ans = post("/auth/trader/register", {{"wallet", a}, {"nickname", r.nickname}});
    EXPECT_EQ(ans.status, r.status) << ans.body;
    EXPECT_EQ(code_of(ans), r.code);
    // The last accepted row wins, so the token used from here on comes from the repeated
    // registration, not from the first.
    if (ans.status == 200) token = body_of(ans)["accessToken"];
  }
  // The limit comes before the repeat rule: a name that has just been accepted twice is now
  // refused with 429. It is switched off again because a later check registers once more.
  ASSERT_TRUE(apply_modes(st_.modes, {{"register_rate_limited", true}}));
  EXPECT_EQ(post("/auth/trader/register", {{"wallet", a}, {"nickname", "bob-1"}}).status, 429);
  ASSERT_TRUE(apply_modes(st_.modes, {{"register_rate_limited", false}}));

  // E-mail: an address in use is refused; the expiry knob.
  EXPECT_EQ(code_of(post("/auth/trader/email/challenge",
                         {{"wallet", a}, {"email", "taken@example.test"}, {"consent", true}}, token)),
            "email_taken");
  EXPECT_EQ(code_of(post("/auth/trader/email/challenge",
                         {{"wallet", a}, {"email", "carol@example.test"}, {"consent", true}}, token)),
            "email_taken");
  ASSERT_EQ(
      post("/auth/trader/email/challenge", {{"wallet", a}, {"email", "a@b.test"}, {"consent", true}}, token).status,
      200);
  // The right code is sent below, so the expiry switch alone causes the refusal. The address
  // therefore stays unverified, which the control port's view relies on later.
  ASSERT_TRUE(apply_modes(st_.modes, {{"email_code_expired", true}}));
  EXPECT_EQ(
      code_of(post("/auth/trader/email/verify", {{"wallet", a}, {"email", "a@b.test"}, {"code", "123456"}}, token)),
      "code_expired");

  // Confirm-order: signer and builder code are checked on the signed order.
  std::string upper = kBuilderCode;
  // Starts at 2 to leave the "0x" prefix alone and change just the digits after it.
  for (std::size_t i = 2; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  struct Confirm {
    const char* name;
    const char* key;
    std::string metadata;
    int version;
    int status;
  } confirms[] = {{"another builder", kKeyA, "0x" + std::string(64, '1'), 3, 400},
                  {"signed by another key", kKeyB, kBuilderCode, 3, 400},
                  {"a legacy order's unsigned code", kKeyA, kBuilderCode, 2, 400},
                  {"the code in upper case", kKeyA, upper, 3, 200}};
  for (const Confirm& c : confirms) {
    SCOPED_TRACE(c.name);
    // The order always names A as maker and signer, whatever key signs it. In the "signed by
    // another key" row B's key is used, so the recovered address and the named signer disagree.
    auto [order, sig] = signed_order(t_, c.key, a, c.metadata, c.version, s_.contracts);
    // The legacy form has no signed metadata, so the order goes out without that member and there
    // is no code left to match.
    if (c.version == 2) order.erase("metadata");
    const HttpAnswer ans = post("/auth/trader/confirm-order", {{"order", order}, {"signature", sig}}, token);
    EXPECT_EQ(ans.status, c.status) << ans.body;
    if (c.status == 400) {
      EXPECT_EQ(code_of(ans), "invalid_order");
    }
  }

  // The control port's view of a trader, then every token voided.
  const Json seen = body_of(identity_control(st_, request("GET", "/identity?wallet=" + a)));
  EXPECT_EQ(
      seen,
      (Json{{"nickname", "bob-1"},
            {"public_id", body_of(post("/auth/trader/register", {{"wallet", a}, {"nickname", "bob-1"}}))["public_id"]},
            {"nickname_confirmed", true},
            {"email", nullptr}}));
  EXPECT_EQ(body_of(identity_control(st_, request("GET", "/identity?wallet=" + address_of_key(kKeyC))))["email"],
            "carol@example.test");
  // Cutting the text to 40 characters leaves "0x" and 38 digits, one byte short of an address, and
  // that is refused instead of being looked up.
  EXPECT_EQ(identity_control(st_, request("GET", "/identity?wallet=" + address_of_key(kKeyA).substr(0, 40))).status,
            422);
  EXPECT_EQ(identity_control(st_, request("POST", "/identity/expire-tokens")).status, 200);
  EXPECT_EQ(
      identity_answer(st_, t_, x_, request("GET", "/affiliates/me", "", {{"Authorization", "Bearer " + token}})).status,
      401);
}

// Without a country the answer falls back on the blocked flag: PT when open, US when blocked. A
// country that is set wins in both cases, so {false, "IE"} answers IE while still saying it is not
// blocked.
TEST_F(MakerTest, GeoblockNamesTheModesCountry) {
  struct Case {
    bool blocked;
    const char* country;
    const char* answered;
  } cases[] = {{false, "", "PT"}, {true, "", "US"}, {true, "IE", "IE"}, {false, "IE", "IE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.country);
    ASSERT_TRUE(apply_modes(st_.modes, {{"geoblocked", c.blocked}, {"geoblock_country", c.country}}));
    const Json geo = body_of(site_answer(st_, request("GET", "/api/geoblock")));
    EXPECT_EQ(geo["blocked"], c.blocked);
    EXPECT_EQ(geo["country"], c.answered);
  }
  // Country codes are taken in capitals, so a lower-case one is refused.
  EXPECT_FALSE(apply_modes(st_.modes, {{"geoblock_country", "ie"}}));
}

// Three acceptances are posted and one is kept. The second is refused because its version is a
// number and not a string, the third because the service is switched off, and neither may leave a
// record. The kept one is stored as it was sent, with its null hash.
TEST_F(MakerTest, TermsAcceptancesAreRecordedWithoutASessionUnlessTheServiceIsDown) {
  const Json body = {{"version", "2.1"}, {"textSha256", nullptr}, {"acceptedAt", "2026-01-02T03:04:05.000Z"}};
  EXPECT_EQ(identity_answer(st_, t_, x_, request("POST", "/legal/eula-acceptance", body.dump())).status, 200);
  EXPECT_EQ(identity_answer(st_, t_, x_, request("POST", "/legal/eula-acceptance", Json{{"version", 2}}.dump())).status,
            400);
  ASSERT_TRUE(apply_modes(st_.modes, {{"eula_unavailable", true}}));
  EXPECT_EQ(identity_answer(st_, t_, x_, request("POST", "/legal/eula-acceptance", body.dump())).status, 503);
  ASSERT_EQ(st_.eula_acceptances.size(), 1u);
  EXPECT_EQ(st_.eula_acceptances.front(), body);
}

// The first request has no app header and is refused. Once the scenario sets a bearer token the
// header alone is no longer enough, and a request needs both.
TEST_F(MakerTest, AuxHostNeedsTheAppHeaderAndTheScenarioBearer) {
  const std::pair<std::string, std::string> app{"x-zv-app", "d/2.0.51"};
  EXPECT_EQ(aux_answer(st_, t_, x_, request("GET", "/tennis")).status, 401);
  const HttpAnswer list = aux_answer(st_, t_, x_, request("GET", "/tennis", "", {app}));
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(body_of(list)["ids"], Json::array({"0xc3"}));
  const std::string rev = body_of(list)["rev"];
  // A client that sends back the revision it already has is told that nothing changed, which saves
  // it from reading the list again.
  EXPECT_EQ(body_of(aux_answer(st_, t_, x_, request("GET", "/tennis?since=" + rev, "", {app})))["unchanged"], true);
  const Json score = body_of(aux_answer(st_, t_, x_, request("GET", "/score?p1=Cole&p2=Dane", "", {app})));
  EXPECT_EQ(score["found"], true);
  // The request names Cole as the first player, yet he comes back as the second. The answer keeps
  // its own order, so a client has to match players by name and not by position.
  EXPECT_EQ(score["players"]["p2"], "Cole");

  // The scenario is changed after the fixture was built, and the next request already follows it,
  // so the token is looked up at request time.
  s_.maker["aux_token"] = "aux-test-token";
  EXPECT_EQ(aux_answer(st_, t_, x_, request("GET", "/tennis", "", {app})).status, 401);
  EXPECT_EQ(
      aux_answer(st_, t_, x_, request("GET", "/tennis", "", {app, {"Authorization", "Bearer aux-test-token"}})).status,
      200);
}

// Stores one tier record through the control port, then reads it back in each shape the endpoint
// can take. The record stays the same, so a difference comes from the chosen form alone.
TEST_F(MakerTest, TiersAnswerInEveryFormAndTakeTheControlPortsRecord) {
  const std::pair<std::string, std::string> app{"x-zv-app", "d/2.0.51"};
  const std::string a = address_of_key(kKeyA);
  // Asks again on each call, because the form is a mode that changes between reads.
  auto tiers = [&] { return aux_answer(st_, t_, x_, request("GET", "/tiers?address=" + a, "", {app})); };
  // Tier 7 is outside the accepted range and gets 422. It differs from the accepted record below
  // in the volume as well, but that value is an ordinary number.
  EXPECT_EQ(
      set_taker_tier(st_, request("POST", "/tiers", Json{{"address", a}, {"tier", 7}, {"wv_30d", 1}}.dump())).status,
      422);
  ASSERT_EQ(set_taker_tier(st_, request("POST", "/tiers", Json{{"address", a}, {"tier", 3}, {"wv_30d", 250000}}.dump()))
                .status,
            200);
  const Json record = body_of(tiers());
  EXPECT_EQ(record["tier"], 3);
  EXPECT_EQ(record["wv_30d"], 250000);
  EXPECT_EQ(record["tier_name"], "Gold");
  EXPECT_EQ(record["address"], auth::lower_address(*auth::parse_address(a)));
  const struct {
    const char* form;
    int status;
    // A std::function is needed because one of the checks captures the first record to compare
    // addresses, and a plain function pointer cannot hold a capture.
    std::function<bool(const Json&)> fits;
  } cases[] = {
      {"list", 200, [](const Json& j) { return j.is_array() && j.size() == 1 && j[0]["tier"] == 3; }},
      {"wrapped", 200, [](const Json& j) { return j["tiers"].size() == 1; }},
      {"no_address", 200, [](const Json& j) { return !j.contains("address") && j["tier"] == 3; }},
      {"others", 200, [&](const Json& j) { return j.size() == 2 && j[0]["address"] != record["address"]; }},
      {"numbered_name", 200, [](const Json& j) { return j["tier_name"] == "Tier 3"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    ASSERT_TRUE(apply_modes(st_.modes, {{"tiers_form", c.form}}));
    const HttpAnswer answer = tiers();
    EXPECT_EQ(answer.status, c.status);
    EXPECT_TRUE(c.fits(body_of(answer))) << answer.body;
  }
  ASSERT_TRUE(apply_modes(st_.modes, {{"tiers_form", "error"}}));
  EXPECT_EQ(tiers().status, 500);
  // A success status with a page as its body: a client that looks at the status alone would try to
  // read this as JSON.
  ASSERT_TRUE(apply_modes(st_.modes, {{"tiers_form", "html"}}));
  const HttpAnswer html = tiers();
  EXPECT_EQ(html.status, 200);
  EXPECT_EQ(html.body.rfind("<html>", 0), 0u);
  EXPECT_FALSE(apply_modes(st_.modes, {{"tiers_form", "csv"}}));
}

// Builds a three-call multicall by hand and takes its answer apart again. It shows that a failing
// inner call is reported in its own entry while the outer call still succeeds.
TEST_F(MakerTest, Aggregate3CarriesOneFailingCall) {
  const std::string a = address_of_key(kKeyA);
  const Contracts& c = s_.contracts;
  struct Inner {
    std::string target;
    abi::Bytes data;
  };
  // The first call finds 100 and the second a balance of zero, which still counts as success. The
  // third goes to a plain address and is the one that has to fail.
  const std::vector<Inner> inner = {{c.pusd, calldata("balanceOf(address)", {addr_word(a)})},
                                    {c.usdce, calldata("balanceOf(address)", {addr_word(a)})},
                                    {a, calldata("owner()", {})}};  // an EOA has no owner()
  std::vector<abi::Bytes> tuples;
  for (const Inner& i : inner) {
    // Each tuple is encoded on its own, because its bytes member makes it dynamic: target, a flag
    // that allows failure, then the offset of the call data. Without the flag set the failing call
    // could not be carried as a result.
    abi::Writer w;
    w.word(addr_word(i.target));
    w.word(abi::word_of_bool(true));
    w.dynamic(abi::encode_bytes(i.data));
    tuples.push_back(w.finish());
  }
  // The array of tuples: length, offsets, tuples.
  abi::Bytes arr;
  auto put = [&](const abi::Bytes32& w) { arr.insert(arr.end(), w.begin(), w.end()); };
  put(abi::word_of(tuples.size()));
  // Offsets count from just after the length word, so the first tuple starts behind the three
  // offsets at 3 * 32 = 96. A balanceOf tuple takes 96 bytes of head, 32 of length and 64 of
  // padded data, 192 in all, so the next two start at 288 and 480.
  std::size_t off = 32 * tuples.size();
  for (const auto& t : tuples) {
    put(abi::word_of(off));
    off += t.size();
  }
  for (const auto& t : tuples) arr.insert(arr.end(), t.begin(), t.end());
  abi::Writer top;
  // The array is itself a dynamic argument, so the writer puts one more offset in front of it.
  top.dynamic(arr);
  abi::Bytes data = *abi::parse_hex("0x" + abi::selector("aggregate3((address,bool,bytes)[])"));
  const abi::Bytes args = top.finish();
  data.insert(data.end(), args.begin(), args.end());

  const Json answer = call(c.multicall, data);
  ASSERT_TRUE(answer.contains("result")) << answer.dump();
  const abi::Bytes out = *abi::parse_hex(answer["result"].get<std::string>());
  abi::Reader r(out);
  // The first word leads to the array; adding 32 steps over its length. The entries' offsets are
  // measured from this point and not from the start of the answer.
  const std::size_t base = *r.tail(0, 0) + 32;
  std::vector<std::pair<bool, abi::Bytes>> results;
  for (std::size_t i = 0; i < 3; ++i) {
    // Word i after the length is the offset of entry i. Inside an entry, word 0 is the success
    // flag and word 1 the offset of the returned bytes, counted from that entry's own start.
    const std::size_t tuple = base + static_cast<std::size_t>(*abi::small_int(*r.word(i, base)));
    results.push_back({*r.word(0, tuple) == abi::word_of(1),
                       *r.bytes_at(tuple + static_cast<std::size_t>(*abi::small_int(*r.word(1, tuple))))});
  }
  EXPECT_TRUE(results[0].first);
  const abi::Bytes32 hundred = abi::word_of(100 * U);
  EXPECT_EQ(abi::hex(results[0].second), abi::hex(abi::Bytes(hundred.begin(), hundred.end())));
  EXPECT_TRUE(results[1].first);
  EXPECT_FALSE(results[2].first);
  // The failed entry carries the revert data of the inner call, so a caller can still learn why it
  // failed.
  EXPECT_EQ(abi::hex(results[2].second), abi::hex(abi::error_data("unknown selector")));
}

// Covers the forms a failed call can take. The balance read used here works in other tests, so the
// errors come from the mode; with the mode cleared, a function the contract does not have fails by
// itself.
TEST_F(MakerTest, RevertsAndBadRequests) {
  ASSERT_TRUE(apply_modes(st_.modes, {{"revert", {{"error", "x"}}}}));
  const Json e = call(s_.contracts.pusd, calldata("balanceOf(address)", {addr_word(address_of_key(kKeyA))}));
  ASSERT_TRUE(e.contains("error")) << e.dump();
  EXPECT_EQ(e["error"]["code"], 3);
  // Error(string) "x": selector, offset 0x20, length 1, "x" padded.
  EXPECT_EQ(e["error"]["data"],
            "0x08c379a0"
            "0000000000000000000000000000000000000000000000000000000000000020"
            "0000000000000000000000000000000000000000000000000000000000000001"
            "7800000000000000000000000000000000000000000000000000000000000000");
  // 17 is 0x11, the code Solidity uses for arithmetic overflow, and it appears as the last byte of
  // the word after the Panic(uint256) selector.
  ASSERT_TRUE(apply_modes(st_.modes, {{"revert", {{"panic", 17}}}}));
  EXPECT_EQ(
      call(s_.contracts.pusd, calldata("balanceOf(address)", {addr_word(address_of_key(kKeyA))}))["error"]["data"],
      "0x4e487b71"
      "0000000000000000000000000000000000000000000000000000000000000011");
  // Null takes the forced revert away. The next error therefore comes from the contract itself,
  // which does not know the function.
  ASSERT_TRUE(apply_modes(st_.modes, {{"revert", nullptr}}));
  EXPECT_EQ(call(s_.contracts.ctf, calldata("frobnicate()", {}))["error"]["data"],
            abi::hex(abi::error_data("unknown selector")));
  // The jsonrpc member is missing, which JSON-RPC answers with -32600, an invalid request. The id
  // is echoed all the same, so the caller can pair the answer with its request.
  EXPECT_EQ(rpc({{"id", 7}, {"method", "eth_chainId"}}),
            Json::parse(R"({"jsonrpc":"2.0","id":7,"error":{"code":-32600}})"));
  // 0x89 is 137, the chain id of Polygon.
  EXPECT_EQ(rpc({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "eth_chainId"}})["result"], "0x89");
  // Code by wallet kind: the proxy wallet's exact code, the EOA none.
  EXPECT_EQ(chain_.code_of(chain_.wallets()[1].proxy), kProxyWalletCode);
  // "0x" is how a node says an address has no code. C's address is a plain one too, but the
  // scenario gives it code, which the last check reads through the RPC method.
  EXPECT_EQ(chain_.code_of(address_of_key(kKeyA)), "0x");
  EXPECT_EQ(rpc({{"jsonrpc", "2.0"},
                 {"id", 2},
                 {"method", "eth_getCode"},
                 {"params", {address_of_key(kKeyC), "latest"}}})["result"],
            "0xef0100" + std::string(40, 'c'));
}

// Each node answers calls in its own way when asked to (the others as the
// chain does), and a merge of more sets than the wallet holds reverts as it
// would on chain.
TEST_F(MakerTest, NodeCallAnswersAndAMergeOfMoreSetsThanHeld) {
  const std::string proxy = chain_.wallets()[1].proxy;
  // The sender must be the proxy wallet, since the sets belong to it and not to its owner. The
  // node name is passed as well, which the fixture's rpc helper does not do.
  const auto merge = [&](std::int64_t units, const std::string& node) {
    return chain_.rpc(
        {{"jsonrpc", "2.0"},
         {"id", 5},
         {"method", "eth_call"},
         {"params",
          {{{"from", proxy}, {"to", s_.contracts.ctf}, {"data", abi::hex(merge_call(s_.contracts.pusd, kCond, units))}},
           "latest"}}},
        st_.modes, node);
  };
  // The wallet holds 30 complete sets.
  EXPECT_EQ(merge(30 * U, "rpc1"), Json::parse(R"({"jsonrpc":"2.0","id":5,"result":"0x"})"));
  // One set more than the 30 held. The merge of 30 before it was an eth_call and changed nothing,
  // as the many later merges of one set still succeed.
  const Json over = merge(31 * U, "rpc1");
  EXPECT_EQ(over["error"]["code"], 3);
  EXPECT_EQ(over["error"]["message"], "execution reverted: insufficient complete sets");
  EXPECT_EQ(over["error"]["data"], abi::hex(abi::error_data("insufficient complete sets")));

  // Each row gives the mode for one node and the complete answer expected from it. Whole answers
  // are compared, so an extra member fails as well: the "no data" row must have no data member,
  // and "no result" has neither result nor error.
  struct Case {
    const char* name;
    Json answer;
    Json want;  // the whole answer of node rpc2
  };
  const Case cases[] = {
      {"Error(string)",
       {{"kind", "revert"}, {"error", "nope"}},
       {{"jsonrpc", "2.0"},
        {"id", 5},
        {"error",
         {{"code", 3}, {"message", "execution reverted: nope"}, {"data", abi::hex(abi::error_data("nope"))}}}}},
      {"Panic",
       {{"kind", "revert"}, {"panic", 0x11}},
       {{"jsonrpc", "2.0"},
        {"id", 5},
        {"error", {{"code", 3}, {"message", "execution reverted"}, {"data", abi::hex(abi::panic_data(0x11))}}}}},
      {"custom selector",
       {{"kind", "revert"}, {"selector", "0xDEADBEEF"}},
       {{"jsonrpc", "2.0"},
        {"id", 5},
        {"error", {{"code", 3}, {"message", "execution reverted"}, {"data", "0xdeadbeef"}}}}},
      {"no data",
       {{"kind", "revert"}},
       {{"jsonrpc", "2.0"}, {"id", 5}, {"error", {{"code", 3}, {"message", "execution reverted"}}}}},
      {"message only",
       {{"kind", "message_revert"}, {"message", "Reverted by the node"}},
       {{"jsonrpc", "2.0"}, {"id", 5}, {"error", {{"code", -32000}, {"message", "Reverted by the node"}}}}},
      {"no result", {{"kind", "no_result"}}, {{"jsonrpc", "2.0"}, {"id", 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Setting a node's answer replaces the one from the row before, so the rows need no clean-up
    // between them.
    ASSERT_TRUE(apply_modes(st_.modes, {{"rpc_node_calls", {{"rpc2", c.answer}}}}));
    EXPECT_EQ(merge(U, "rpc2"), c.want);
    EXPECT_EQ(merge(U, "rpc3")["result"], "0x");  // the other nodes answer as the chain does
  }
  // Only calls to the given address; null gives the node its chain answers back.
  Json to_other = {{"kind", "no_result"}, {"to", s_.contracts.pusd}};
  // The filter names the collateral token while the merge is sent to the token contract, so the
  // filter does not match and the chain answers.
  ASSERT_TRUE(apply_modes(st_.modes, {{"rpc_node_calls", {{"rpc2", to_other}}}}));
  EXPECT_EQ(merge(U, "rpc2")["result"], "0x");
  // The answer is first set without a filter and then cleared with null. Without the first line
  // the check would pass even if null did nothing, because the filtered answer did not apply to
  // this call anyway.
  ASSERT_TRUE(apply_modes(st_.modes, {{"rpc_node_calls", {{"rpc2", {{"kind", "no_result"}}}}}}));
  ASSERT_TRUE(apply_modes(st_.modes, {{"rpc_node_calls", {{"rpc2", nullptr}}}}));
  EXPECT_EQ(merge(U, "rpc2")["result"], "0x");
  // One thing is wrong in each: an unknown node, an unknown kind, an error and a panic at once, a
  // selector of two bytes where four are needed, and a filter that is no address.
  for (const Json& bad : {Json{{"rpc4", {{"kind", "no_result"}}}}, Json{{"rpc2", {{"kind", "sideways"}}}},
                          Json{{"rpc2", {{"kind", "revert"}, {"error", "x"}, {"panic", 1}}}},
                          Json{{"rpc2", {{"kind", "revert"}, {"selector", "0x1234"}}}},
                          Json{{"rpc2", {{"kind", "no_result"}, {"to", "nowhere"}}}}})
    EXPECT_FALSE(apply_modes(st_.modes, {{"rpc_node_calls", bad}})) << bad.dump();
}

// With the delay knob a relayed call stays STATE_NEW, whatever the scenario
// clock does, until its wall-clock time has passed; then it lands at once.
TEST_F(MakerTest, DelayedChainEffectLandsOnTheWallClock) {
  const std::string b = address_of_key(kKeyB);
  const std::string checksum = auth::checksum_address(*auth::parse_address(b));
  const std::string proxy = chain_.wallets()[1].proxy;
  auto own = [&](const std::string& method, const std::string& target, const std::string& body) {
    return relayer_.own_answer(
        request(method, target, body, {{"RELAYER_API_KEY", "rk-1"}, {"RELAYER_API_KEY_ADDRESS", checksum}}));
  };
  // Must be set before the submit, which is the call it is meant to delay.
  ASSERT_TRUE(apply_modes(st_.modes, {{"chain_effect_delay_ms", 300}}));
  // Taken before the body is built and sent, so the time measured from here is at least the time
  // since the submit. That keeps the lower bound checked further down from failing by a few
  // milliseconds.
  const auto sent_at = std::chrono::steady_clock::now();
  const Json body =
      relay_body("PROXY", kKeyB, s_.contracts.ctf, merge_call(s_.contracts.pusd, kCond, U), "0", s_.contracts, proxy);
  const std::string id = body_of(own("POST", "/submit", body.dump()))["transactionID"];
  auto state = [&] { return body_of(own("GET", "/transaction?id=" + id, ""))[0]["state"].get<std::string>(); };
  steps(3);
  // On a slow machine the signing and the three steps may already have used up the 300 ms. The
  // state could then rightly have moved on, so the early check runs only while the delay still
  // holds.
  if (std::chrono::steady_clock::now() - sent_at < std::chrono::milliseconds(300)) {
    EXPECT_EQ(state(), "STATE_NEW");
    EXPECT_EQ(t_.ledger().balance(proxy, "101"), 200 * U);
  }
  const auto deadline = sent_at + std::chrono::seconds(10);
  // Polls without making a step, so the change has to come from the passing of real time and not
  // from the scenario clock. The ten-second limit turns a call that does not land into a failed
  // check instead of a hang.
  while (state() == "STATE_NEW" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(std::chrono::steady_clock::now() - sent_at, std::chrono::milliseconds(300));
  EXPECT_EQ(state(), "STATE_MINED");
  // One set leaves the wallet: 200 - 1 = 199 of the first token and 30 - 1 = 29 of the second.
  EXPECT_EQ(t_.ledger().balance(proxy, "101"), 199 * U);
  EXPECT_EQ(t_.ledger().balance(proxy, "102"), 29 * U);
}

// Follows one merge from submit to confirmation, checks that both token balances and the
// collateral move together and that the data API reports it, then shows that a failed transaction
// leaves the ledger alone.
TEST_F(MakerTest, OwnRelayerMergeIsMinedConfirmedAndMovesTheLedger) {
  const std::string b = address_of_key(kKeyB);
  const std::string checksum = auth::checksum_address(*auth::parse_address(b));
  const std::string proxy = chain_.wallets()[1].proxy;
  auto own = [&](const std::string& method, const std::string& target, const std::string& body, const std::string& key,
                 const std::string& address) {
    return relayer_.own_answer(
        request(method, target, body, {{"RELAYER_API_KEY", key}, {"RELAYER_API_KEY_ADDRESS", address}}));
  };
  // An unknown key gives 401, while a known key whose address has the wrong letter case gives 403.
  // The two refusals tell a client which header to correct.
  EXPECT_EQ(own("GET", "/transactions", "", "nope", checksum).status, 401);
  EXPECT_EQ(own("GET", "/transactions", "", "rk-1", b).status, 403);  // not in EIP-55 form
  EXPECT_EQ(body_of(own("GET", "/nonce?address=" + b + "&type=PROXY", "", "rk-1", checksum))["nonce"], "0");

  // Counted up as each body is built, because the relayer takes nonces in sequence from the 0 read
  // above. The failing transaction at the end uses nonce 1.
  int nonce = 0;
  auto submit = [&](std::int64_t units) {
    return own("POST", "/submit",
               relay_body("PROXY", kKeyB, s_.contracts.ctf, merge_call(s_.contracts.pusd, kCond, units),
                          std::to_string(nonce++), s_.contracts, proxy)
                   .dump(),
               "rk-1", checksum);
  };
  const HttpAnswer sent = submit(10 * U);
  ASSERT_EQ(sent.status, 200) << sent.body;
  EXPECT_EQ(body_of(sent)["state"], "STATE_NEW");
  const std::string id = body_of(sent)["transactionID"];
  auto state = [&] { return body_of(own("GET", "/transaction?id=" + id, "", "rk-1", checksum))[0]["state"]; };
  steps(2);
  EXPECT_EQ(state(), "STATE_MINED");
  // Ten sets are merged: 200 - 10 = 190, 30 - 10 = 20, and each set pays back one unit of
  // collateral, 1000 + 10 = 1010. Mined is enough for the ledger to move; confirmation comes
  // later.
  EXPECT_EQ(t_.ledger().balance(proxy, "101"), 190 * U);
  EXPECT_EQ(t_.ledger().balance(proxy, "102"), 20 * U);
  EXPECT_EQ(t_.ledger().balance(proxy, kCollateral), 1010 * U);
  steps(5);
  EXPECT_EQ(state(), "STATE_CONFIRMED");

  // The data API shows the merge as activity.
  const DataWorld world{chain_, st_.modes, history_};
  const Json act = body_of(data_answer(t_, x_, *parse_target("GET", "/v2/activity?user=" + proxy, ""), &world));
  ASSERT_EQ(act["data"].size(), 1u);
  EXPECT_EQ(act["data"][0]["type"], "MERGE");
  // The data API speaks in whole shares, so this is 10.0 and not 10 * U.
  EXPECT_EQ(act["data"][0]["size"], 10.0);

  // A transaction asked to fail ends so, and moves nothing.
  ASSERT_TRUE(apply_modes(st_.modes, {{"next_tx", "STATE_FAILED"}}));
  const std::string failing = body_of(submit(5 * U))["transactionID"];
  steps(2);
  EXPECT_EQ(body_of(own("GET", "/transaction?id=" + failing, "", "rk-1", checksum))[0]["state"], "STATE_FAILED");
  EXPECT_EQ(t_.ledger().balance(proxy, "101"), 190 * U);
}

// Runs accepted and refused submits through one relayer and one ledger, in order. Later rows
// depend on the nonces and balances earlier rows have used, so a row cannot be moved freely.
TEST_F(MakerTest, OwnRelayerSubmitRecoversTheOwnerAndRunsTheCall) {
  const auto& w = chain_.wallets();
  const std::string proxy = w[1].proxy, safe = w[2].safe, deposit = w[0].deposit;
  const std::string op = "0x00000000000000000000000000000000000000a3";
  const abi::Bytes approve = calldata("setApprovalForAll(address,bool)", {addr_word(op), abi::word_of(1)});
  // Looks the key up by the caller's address, so a row can let one owner's key send another
  // owner's body.
  const std::map<std::string, std::string> api_key = {
      {address_of_key(kKeyA), "rk-a"}, {address_of_key(kKeyB), "rk-1"}, {address_of_key(kKeyC), "rk-c"}};
  auto own = [&](const char* caller, const std::string& method, const std::string& target, const std::string& body) {
    const std::string a = address_of_key(caller);
    return relayer_.own_answer(request(method, target, body,
                                       {{"RELAYER_API_KEY", api_key.at(a)},
                                        {"RELAYER_API_KEY_ADDRESS", auth::checksum_address(*auth::parse_address(a))}}));
  };
  // Asks the relayer for the nonce at the moment a body is built. The rows hold functions and not
  // finished bodies for this reason: a nonce fetched while the table is set up would be stale once
  // earlier rows had run.
  auto nonce = [&](const char* key, const std::string& type) {
    return body_of(own(key, "GET", "/nonce?address=" + address_of_key(key) + "&type=" + type, ""))["nonce"]
        .get<std::string>();
  };
  auto merge = [&](std::int64_t units) { return merge_call(s_.contracts.pusd, kCond, units); };
  Json last_proxy;  // the last relayed PROXY body, sent again as the stale case
  auto proxy_body = [&](std::int64_t units) {
    return last_proxy =
               relay_body("PROXY", kKeyB, s_.contracts.ctf, merge(units), nonce(kKeyB, "PROXY"), s_.contracts, proxy);
  };

  struct Case {
    const char* name;
    const char* caller;
    std::function<Json()> body;
    int status;
    // One field serves both outcomes: for a refused row it is the error code, for a relayed row
    // the final state. A row with status 200 can still end in STATE_FAILED, because acceptance and
    // execution are separate.
    const char* code;       // the refusal's code, or the final state when relayed
    std::int64_t merged;    // complete sets the proxy wallet merges
    bool approved = false;  // the call approves `op` for the wallet
  } cases[] = {
      {"proxy merge", kKeyB, [&] { return proxy_body(2 * U); }, 200, "STATE_CONFIRMED", 2 * U},
      {"the same body again", kKeyB, [&] { return last_proxy; }, 400, "nonce_used", 0},
      {"a future nonce", kKeyB,
       [&] { return relay_body("PROXY", kKeyB, s_.contracts.ctf, merge(U), "7", s_.contracts, proxy); }, 400,
       "invalid_nonce", 0},
      {"signed by another key", kKeyB,
       [&] {
         Json b = proxy_body(U);
         // The body still names B and has the right nonce; just the signature is replaced by one
         // from A's key over the same fields.
         b["signature"] = signed_body(b, kKeyA, s_.contracts)["signature"];
         return b;
       },
       400, "bad_signature", 0},
      {"the owner is not the caller", kKeyB,
       [&] { return relay_body("SAFE", kKeyC, s_.contracts.ctf, approve, nonce(kKeyC, "SAFE"), s_.contracts, safe); },
       403, "wrong_signer", 0},
      {"a wallet not the owner's", kKeyA,
       [&] {
         // Signed correctly by A with a fresh nonce but naming C's safe as the wallet, so the
         // wallet check is the one that refuses it.
         return relay_body("WALLET", kKeyA, s_.contracts.ctf, approve, nonce(kKeyA, "WALLET"), s_.contracts, safe);
       },
       400, "wrong_wallet", 0},
      {"a merge beyond the sets held", kKeyB, [&] { return proxy_body(29 * U); }, 200, "STATE_FAILED", 0},
      {"an unknown selector", kKeyB,
       [&] {
         // The relayer accepts a function it does not know, and the call then fails on chain.
         // Hence status 200 together with a failed final state.
         return relay_body("PROXY", kKeyB, s_.contracts.ctf, calldata("burn(uint256)", {abi::word_of(1)}),
                           nonce(kKeyB, "PROXY"), s_.contracts, proxy);
       },
       200, "STATE_FAILED", 0},
      {"safe approval", kKeyC,
       [&] { return relay_body("SAFE", kKeyC, s_.contracts.ctf, approve, nonce(kKeyC, "SAFE"), s_.contracts, safe); },
       200, "STATE_CONFIRMED", 0, true},
      {"deposit wallet approval", kKeyA,
       [&] {
         return relay_body("WALLET", kKeyA, s_.contracts.ctf, approve, nonce(kKeyA, "WALLET"), s_.contracts, deposit);
       },
       200, "STATE_CONFIRMED", 0, true},
      {"a deposit batch past its deadline", kKeyA,
       [&] {
         // Built by hand because relay_body fixes a far deadline and signs at once. The deadline
         // is the current scenario second, so a deadline equal to now already counts as passed.
         Json b = {{"type", "WALLET"},
                   {"from", address_of_key(kKeyA)},
                   {"to", s_.contracts.ctf},
                   {"data", abi::hex(approve)},
                   {"nonce", nonce(kKeyA, "WALLET")},
                   {"proxyWallet", deposit},
                   {"signatureParams", {{"deadline", std::to_string(x_.now_ms() / 1000)}}}};
         return signed_body(b, kKeyA, s_.contracts);
       },
       400, "expired", 0},
      {"a nonce of the wrong kind", kKeyB,
       [&] {
         Json b = proxy_body(U);
         // The nonce turns from a string into a number after signing. The answer is bad_request
         // and not bad_signature, so the shape of the body is judged before the signature.
         b["nonce"] = 3;
         return b;
       },
       400, "bad_request", 0},
  };
  // The first merge takes 2 of the 30 no-shares, so 29 more cannot be covered.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read before the body is built and sent, so each row is checked against the balances the rows
    // before it left behind.
    const std::int64_t yes = t_.ledger().balance(proxy, "101"), no = t_.ledger().balance(proxy, "102"),
                       cash = t_.ledger().balance(proxy, kCollateral);
    const Json body = c.body();
    const HttpAnswer a = own(c.caller, "POST", "/submit", body.dump());
    ASSERT_EQ(a.status, c.status) << a.body;
    if (c.status == 200) {
      // Seven steps are enough for a call to reach its final state, whether confirmed or failed.
      steps(7);
      const Json tx =
          body_of(own(c.caller, "GET", "/transaction?id=" + body_of(a)["transactionID"].get<std::string>(), ""));
      EXPECT_EQ(tx[0]["state"], c.code);
    } else {
      EXPECT_EQ(body_of(a)["code"], c.code);
    }
    // For the first row this means 2 sets fewer on both tokens and 2 more of collateral. In the
    // other rows merged is 0, so refused and failed calls must leave all three balances untouched.
    EXPECT_EQ(t_.ledger().balance(proxy, "101"), yes - c.merged);
    EXPECT_EQ(t_.ledger().balance(proxy, "102"), no - c.merged);
    EXPECT_EQ(t_.ledger().balance(proxy, kCollateral), cash + c.merged);
    // The approval is looked up for the wallet named in the body and not for its owner, since the
    // wallet is what executes the call.
    if (c.approved) {
      EXPECT_TRUE(chain_.approved(lower(body["proxyWallet"].get<std::string>()), s_.contracts.ctf, op));
    }
  }
  // The control port's record: each submit's type, executor, selector and nonce.
  const Json seen = relayer_.submits_json();
  // One record per row, so refused submits are logged like accepted ones. The executor in the
  // record is the proxy wallet, not the key's own address.
  ASSERT_EQ(seen.size(), std::size(cases));
  EXPECT_EQ(seen[0], (Json{{"type", "PROXY"},
                           {"executor", proxy},
                           {"selector", abi::selector("mergePositions(address,bytes32,bytes32,uint256[],uint256)")},
                           {"nonce", "0"},
                           {"status", 200},
                           {"code", ""}}));
  EXPECT_EQ(seen[1]["code"], "nonce_used");
}

// The call goes to the factory, but the estimate is for the merge wrapped inside it, run as the
// sender's proxy wallet. The result is that inner call's: success needs the proxy wallet to hold
// the sets.
TEST_F(MakerTest, EstimateOfAProxyFactoryCallIsItsInnerCallFromTheProxyWallet) {
  std::ifstream in(ZR_RELAY_VECTORS);
  const std::string factory_call = Json::parse(in)["proxyCallData"];  // a merge of 2.5 sets of kCond
  auto estimate = [&](const char* key) {
    return rpc(
        {{"jsonrpc", "2.0"},
         {"id", 1},
         {"method", "eth_estimateGas"},
         {"params", {{{"from", address_of_key(key)}, {"to", s_.contracts.proxy_factory}, {"data", factory_call}}}}});
  };
  // 0x2dc6c is 187500 gas. B's proxy wallet has 30 sets against the 2.5 needed, while A's 50 and
  // 40 tokens sit on A's own address and do not count for A's proxy wallet.
  EXPECT_EQ(estimate(kKeyB)["result"], "0x2dc6c");  // B's proxy wallet holds the sets
  EXPECT_EQ(estimate(kKeyA)["error"]["code"], 3);   // A's proxy wallet holds none
}

// Holds a transaction back for a number of status reads. The hold is counted in reads and not in
// steps, so a client's polling is tested at a known length.
TEST_F(MakerTest, HeldTransactionStaysNewForItsPolls) {
  const std::string b = address_of_key(kKeyB);
  const std::string checksum = auth::checksum_address(*auth::parse_address(b));
  auto own = [&](const std::string& method, const std::string& target, const std::string& body) {
    return relayer_.own_answer(
        request(method, target, body, {{"RELAYER_API_KEY", "rk-1"}, {"RELAYER_API_KEY_ADDRESS", checksum}}));
  };
  ASSERT_TRUE(apply_modes(st_.modes, {{"hold_tx_polls", 2}}));
  const Json body = relay_body("PROXY", kKeyB, s_.contracts.ctf, merge_call(s_.contracts.pusd, kCond, U), "0",
                               s_.contracts, chain_.wallets()[1].proxy);
  const std::string id = body_of(own("POST", "/submit", body.dump()))["transactionID"];
  EXPECT_EQ(st_.modes.hold_tx_polls, 0);  // once
  // Two steps would normally be enough to mine the call, so after three it is the hold that keeps
  // it new.
  steps(3);
  std::vector<std::string> states;
  // Reads one and two use up the hold and still say new; the third sees the call mined. Advancing
  // after each read gives the relayer its chance to land the call.
  for (int i = 0; i < 3; ++i) {
    states.push_back(body_of(own("GET", "/transaction?id=" + id, ""))[0]["state"]);
    relayer_.advance();
  }
  EXPECT_EQ(states, (std::vector<std::string>{"STATE_NEW", "STATE_NEW", "STATE_MINED"}));
}

// The shared relayer takes a gateway session in place of an API key, and here it lets a merge
// through and turns a transfer away. The rows cover the checks in front of a submit and the modes
// that close the relayer.
TEST_F(MakerTest, SharedRelayerChecksSessionVersionAndCondition) {
  const std::string b = address_of_key(kKeyB);
  // The session is written straight into the state, with its owner and an expiry one minute ahead,
  // to skip the challenge and signature another test covers.
  st_.gateway_tokens["gw-test"] = {b, x_.now_ms() + 60000};
  std::vector<std::pair<std::string, std::string>> h = {{"Authorization", "Bearer gw-test"},
                                                        {"X-Zentavrill-Version", "2.0.51"}};
  const std::string proxy = chain_.wallets()[1].proxy;
  const Json merge =
      relay_body("PROXY", kKeyB, s_.contracts.ctf, merge_call(s_.contracts.pusd, kCond, U), "0", s_.contracts, proxy);
  // Properly signed and with a good nonce, so what gets it refused is the function it calls.
  const Json not_merge =
      relay_body("PROXY", kKeyB, s_.contracts.ctf,
                 calldata("transfer(address,uint256)", {addr_word(b), abi::word_of(1)}), "0", s_.contracts, proxy);
  auto with_cond = h;
  with_cond.emplace_back("X-PM-Condition", kCond);

  // The path mode refuses the probe with the merge scope but leaves the same path without a scope
  // open, as the two rows side by side show. The final row succeeds with nonce 0, so the refused
  // submits before it did not use that nonce up.
  struct Case {
    const char* name;
    std::string modes;
    std::string method, target, body;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    const char* code;
  } cases[] = {
      {"no bearer", "{}", "GET", "/transactions", "", {h[1]}, 401, "unauthorized"},
      {"no version", "{}", "GET", "/transactions", "", {h[0]}, 400, "version_required"},
      {"probe", "{}", "GET", "/transactions?scope=merge", "", h, 200, ""},
      {"probe refused", R"({"relayer":"path_not_allowed"})", "GET", "/transactions?scope=merge", "", h, 404,
       "relayer_path_not_allowed"},
      {"unscoped probe", R"({"relayer":"path_not_allowed"})", "GET", "/transactions", "", h, 200, ""},
      {"disabled", R"({"relayer":"disabled"})", "GET", "/transactions", "", h, 503, "relayer_disabled"},
      {"paused", R"({"relayer":"paused"})", "GET", "/transactions", "", h, 503, "relayer_paused"},
      {"budget", R"({"relayer":"budget"})", "POST", "/submit", merge.dump(), with_cond, 429,
       "relayer_budget_exhausted"},
      {"no condition", "{}", "POST", "/submit", merge.dump(), h, 400, "condition_required"},
      {"not a merge", "{}", "POST", "/submit", not_merge.dump(), with_cond, 400, "relayer_not_a_merge"},
      {"merge", "{}", "POST", "/submit", merge.dump(), with_cond, 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each row from default modes; otherwise a relayer disabled or paused in one row would
    // stay so for the next.
    st_.modes = Modes{};
    ASSERT_TRUE(apply_modes(st_.modes, Json::parse(c.modes)));
    const HttpAnswer a = relayer_.shared_answer(request(c.method, c.target, c.body, c.headers));
    EXPECT_EQ(a.status, c.status) << a.body;
    // An empty code marks an accepted row, which has nothing to compare.
    if (*c.code) {
      EXPECT_EQ(body_of(a)["code"], c.code);
    }
    if (c.status == 429) {
      EXPECT_EQ(body_of(a)["retryAfterSeconds"], 60);
    }
  }
}

// Checks that each read answers with the members a page looks for, then a few values and filters,
// and last the modes that change the shape of an answer.
TEST_F(MakerTest, DataApiReadsInTheirShapes) {
  // Three steps put three price points on record, which the one-second buckets below read back as
  // exactly three entries, from now - 2 to now.
  steps(3);
  // Holds on to the modes instead of copying them: the modes switched further down take effect
  // through this same object.
  const DataWorld world{chain_, st_.modes, history_};
  const std::string a = address_of_key(kKeyA);
  auto get = [&](const std::string& target) { return data_answer(t_, x_, *parse_target("GET", target, ""), &world); };
  const std::int64_t now_s = x_.now_ms() / 1000;
  // The pointer is just tested for presence. A renamed or moved member fails here even where its
  // value is not checked anywhere.
  struct Case {
    std::string target;
    const char* pointer;  // a member the interface's builder reads
  } cases[] = {
      {"/v2/value?user=" + a, "/data/value"},
      {"/v2/prices-history?tokenId=101&interval=1d&bucketSeconds=60", "/data/0/price"},
      {"/v2/prices-history?tokenId=101&bucketSeconds=1&start=" + std::to_string(now_s - 2) +
           "&end=" + std::to_string(now_s),
       "/data/2/timestamp"},
      {"/v2/holders?condition=" + std::string(kCond) + "&limit=5", "/data/0/holders/0/proxy_wallet"},
      {"/v2/approvals?user=" + a, "/data/contracts/0/spender"},
      {"/v2/user-stats?user=" + a, "/data/join_date"},
      {"/v2/leaderboard?time_period=all&limit=1&user=" + a, "/data/pnl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const HttpAnswer ans = get(c.target);
    ASSERT_EQ(ans.status, 200) << ans.body;
    EXPECT_TRUE(body_of(ans).contains(Json::json_pointer(c.pointer))) << ans.body;
  }
  // Values: the EOA's 50 yes and 40 no at current mids; history points one per bucket.
  EXPECT_GT(body_of(get("/v2/value?user=" + a))["data"]["value"].get<double>(), 0);
  EXPECT_EQ(body_of(get("/v2/value?user=" + a))["data"]["proxy_wallet"], a);
  EXPECT_EQ(body_of(get("/v2/prices-history?tokenId=101&bucketSeconds=1&start=" + std::to_string(now_s - 2) +
                        "&end=" + std::to_string(now_s)))["data"]
                .size(),
            3u);
  // For a token nobody knows, data is null and not an empty list, so a client must handle both.
  EXPECT_TRUE(body_of(get("/v2/prices-history?tokenId=999&interval=1d"))["data"].is_null());
  // Both spenders are of the auto-redeem family, so a page counting only that family sees "partial" as such.
  // The answer is held first: a range-for over a part of a temporary reads freed memory.
  const Json approvals = body_of(get("/v2/approvals?user=" + a));
  for (const auto& contract : approvals["data"]["contracts"])
    EXPECT_EQ(contract["spender"].get<std::string>().rfind("0xa1200000", 0), 0u) << contract.dump();
  // Holders below min_balance are left out: the EOA holds 50 yes, the proxy wallet 200.
  const Json holders = body_of(get("/v2/holders?condition=" + std::string(kCond) + "&min_balance=60"))["data"];
  ASSERT_EQ(holders[0]["holders"].size(), 1u);
  EXPECT_EQ(holders[0]["holders"][0]["proxy_wallet"], chain_.wallets()[1].proxy);
  EXPECT_EQ(holders[0]["holders"][0]["amount"], 200.0);
  // Two shape changes at once: the leaderboard answers with a bare array instead of an object, and
  // one of the two approvals turns false.
  ASSERT_TRUE(apply_modes(st_.modes, {{"leaderboard_array", true}, {"approvals", "partial"}}));
  EXPECT_TRUE(body_of(get("/v2/leaderboard?user=" + a)).is_array());
  EXPECT_EQ(body_of(get("/v2/approvals?user=" + a))["data"]["contracts"][1]["approved"], false);

  std::string ids;
  // Builds 21 ids joined by commas, "0x100,0x101" up to "0x120", more than these reads accept in
  // one request. All three paths must refuse the list with 400.
  for (int i = 0; i < 21; ++i) ids += (i ? "," : "") + std::string("0x") + std::to_string(100 + i);
  for (const char* path : {"/v2/holders", "/v2/positions", "/v2/activity"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(get(std::string(path) + "?user=" + a + "&condition=" + ids).status, 400);
  }
}

// The insight window's seeded traders: holders of every market beside the
// real funders, largest first, with their profiles and positions answered
// for their wallets.
TEST(InsightTraders, HoldersProfilesAndPositionsOfTheSeededTraders) {
  // Built without the fixture because the number of traders has to be in the scenario before it is
  // parsed. The parts are then created in the same order as the fixture's, each taking references
  // to the earlier ones.
  Json j = maker_scenario();
  j["insight_traders"] = 12;
  Scenario s = *parse_scenario(j.dump(), "i.json");
  Exchange x(s);
  Trading t(s, x);
  Chain chain(s, t, x);
  MakerState st;
  PriceHistory history;
  const DataWorld world{chain, st.modes, history};
  auto get = [&](const std::string& target) { return data_answer(t, x, *parse_target("GET", target, ""), &world); };
  // Asked for directly, to have the expected wallets, names and figures that the data API's
  // answers are compared with.
  const std::vector<SeededTrader> traders = seeded_traders(s);
  ASSERT_EQ(traders.size(), 12u);
  const std::string cond = kCond;

  const Json data = body_of(get("/v2/holders?condition=" + cond + "&limit=50"))["data"];
  ASSERT_EQ(data.size(), 2u);
  std::map<std::string, double> yes, no;
  for (const Json& entry : data) {
    // Starts above any amount a holder could have, so the first entry passes; from then on each
    // must not exceed the one before. It is reset for each token, since the order holds within a
    // token.
    double last = 1e18;
    for (const Json& h : entry["holders"]) {
      const double amount = h["amount"].get<double>();
      EXPECT_LE(amount, last) << "largest first";
      last = amount;
      (entry["token_id"] == "101" ? yes : no)[h["proxy_wallet"].get<std::string>()] = amount;
    }
  }
  // The same trader holds both sides, 10.0 and 10.3, and so appears once in each map. The
  // positions checked near the end must show the same two sizes.
  EXPECT_EQ(yes.at(traders[1].wallet), 10.0);
  EXPECT_EQ(no.at(traders[1].wallet), 10.3);
  EXPECT_EQ(yes.count(chain.wallets()[1].proxy), 1u) << "real funders stay among the holders";
  // Holdings differ from market to market.
  const Json other = body_of(get("/v2/holders?condition=0xc2&limit=50"))["data"];
  EXPECT_NE(other[0]["holders"][0]["amount"], data[0]["holders"][0]["amount"]);
  // Names: some only a pseudonym, some neither.
  EXPECT_TRUE(traders[4].name.empty() && !traders[4].pseudonym.empty());
  EXPECT_TRUE(traders[6].name.empty() && traders[6].pseudonym.empty());

  // Profiles over every P&L tier, one elite smart trader and one bot.
  std::set<int> tiers;
  for (const SeededTrader& tr : traders) {
    SCOPED_TRACE(tr.wallet);
    const Json pnl = body_of(get("/v2/leaderboard?time_period=all&limit=1&user=" + tr.wallet));
    EXPECT_EQ(pnl["data"]["pnl"].get<double>(), tr.pnl);
    const Json stats = body_of(get("/v2/user-stats?user=" + tr.wallet))["data"];
    EXPECT_EQ(stats["trades"].get<std::int64_t>(), tr.trades);
    EXPECT_LT(stats["join_date"].get<std::int64_t>(), s.clock_start_ms / 1000);
    const double p = tr.pnl;
    // Sorts the profit into six bands: -50,000 or less is 0, 999 is 2, and 100,000 or more is 5.
    // The set must end up with six entries, so each band has at least one trader.
    tiers.insert(p <= -50'000 ? 0 : p < -1'000 ? 1 : p < 1'000 ? 2 : p < 10'000 ? 3 : p < 100'000 ? 4 : 5);
  }
  EXPECT_EQ(tiers.size(), 6u);
  EXPECT_GE(traders[5].pnl, 100'000);
  EXPECT_GE(traders[5].trades, 100);
  EXPECT_GE(traders[7].trades, 10'000);

  // Positions: both tokens of the pair holder; the closed one with what it realized.
  const Json open = body_of(
      get("/v2/positions?user=" + traders[1].wallet + "&condition=" + cond + "&filter_type=TOKENS&filter_amount=0.1"));
  ASSERT_EQ(open["data"].size(), 2u);
  EXPECT_EQ(open["data"][0]["current_size"], 10.0);
  EXPECT_EQ(open["data"][1]["current_size"], 10.3);
  EXPECT_GT(open["data"][0]["avg_price"].get<double>(), 0);
  const Json closed = body_of(get("/v2/positions?user=" + traders[0].wallet + "&status=CLOSED&condition=" + cond));
  ASSERT_EQ(closed["data"].size(), 1u);
  EXPECT_EQ(closed["data"][0]["realized_pnl"], 120.5);
  EXPECT_EQ(closed["data"][0]["current_size"], 0.0);
  // A real wallet with nothing closed gets an ordinary answer with an empty list, not an error.
  const HttpAnswer none = get("/v2/positions?user=" + chain.wallets()[1].proxy + "&status=CLOSED");
  EXPECT_EQ(none.status, 200);
  EXPECT_TRUE(body_of(none)["data"].empty());
}

// The walk's trades, taken by the seeded traders: listed by `/v2/trades` of
// the market (both tokens, names, distinct hashes) and of the taker's wallet,
// and the same trade, hash and all, as the live-data activity frame.
TEST(InsightTraders, WalkTradesAreListedAndFramedWithOneHash) {
  Json j = maker_scenario();
  j["insight_traders"] = 12;
  // Makes the price walk trade on each step, so a short run yields enough prints and the test does
  // not hang on chance.
  j["trade_every_step"] = true;
  Scenario s = *parse_scenario(j.dump(), "i.json");
  Exchange x(s);
  Trading t(s, x);
  Chain chain(s, t, x);
  MakerState st;
  PriceHistory history;
  // Keeps the recorded trades for the data API. The world below must be given this same object, or
  // the list would have nothing to show.
  WalkPrints prints;
  std::vector<WalkPrint> printed;
  // Each step's events are turned into trades and also collected here, so the test can compare its
  // own copies with what the API lists.
  for (int i = 0; i < 40; ++i)
    for (WalkPrint& p : prints.record(s, x.step())) printed.push_back(std::move(p));
  ASSERT_GT(printed.size(), 4u);
  // The null stands for no seeded account history; the trades come from the recorded prints.
  const DataWorld world{chain, st.modes, history, nullptr, &prints};
  auto get = [&](const std::string& target) { return data_answer(t, x, *parse_target("GET", target, ""), &world); };

  const Json rows = body_of(get(std::string("/v2/trades?condition=") + kCond + "&limit=500&taker_only=true"))["data"];
  std::set<std::string> hashes, tokens;
  // Starts at the largest value so the first row passes, and then each stamp must be equal to or
  // older than the one before.
  std::int64_t last = INT64_MAX;
  for (const Json& r : rows) {
    EXPECT_EQ(r["condition_id"], kCond);
    EXPECT_EQ(r["proxy_wallet"].get<std::string>().rfind("0x5eed", 0), 0u);
    EXPECT_TRUE(r.contains("name") && r.contains("pseudonym"));
    EXPECT_LE(r["timestamp"].get<std::int64_t>(), last) << "newest first";
    last = r["timestamp"].get<std::int64_t>();
    const double price = r["price"].get<double>();
    EXPECT_TRUE(price > 0 && price < 1) << price;
    hashes.insert(r["transaction_hash"].get<std::string>());
    tokens.insert(r["token_id"].get<std::string>());
  }
  ASSERT_FALSE(rows.empty());
  // A set drops repeats, so equal sizes mean that no two rows share a hash. A client that removes
  // duplicates by hash would otherwise lose trades.
  EXPECT_EQ(hashes.size(), rows.size()) << "one hash per trade";
  EXPECT_EQ(tokens, (std::set<std::string>{"101", "102"}));

  // The taker's own read lists only its trades; a wallet without any lists none of them.
  const WalkPrint& first = printed.front();
  const Json own = body_of(get("/v2/trades?user=" + first.taker.wallet + "&taker_only=false"))["data"];
  ASSERT_FALSE(own.empty());
  for (const Json& r : own) EXPECT_EQ(r["proxy_wallet"], first.taker.wallet);

  const Json frame = zr::json::parse_strict(activity_frame(first)).value();
  EXPECT_EQ(frame["topic"], "activity");
  EXPECT_EQ(frame["type"], "orders_matched");
  EXPECT_EQ(frame["payload"]["transactionHash"], first.tx);
  EXPECT_EQ(frame["payload"]["proxyWallet"], first.taker.wallet);
  EXPECT_EQ(frame["payload"]["slug"], first.slug);
  // The frame and the list must agree on hash, size, price and side, not on the hash alone; a
  // reader that has seen the trade in the feed can then drop it from the list.
  bool listed = false;
  // The trade looked for is the first one printed and the list runs newest first, so the limit is
  // set high enough to reach the oldest row.
  const Json market = body_of(get("/v2/trades?condition=" + first.condition + "&limit=1000"));
  for (const Json& r : market["data"])
    listed = listed || (r["transaction_hash"] == first.tx && r["size"] == frame["payload"]["size"] &&
                        r["price"] == frame["payload"]["price"] && r["side"] == frame["payload"]["side"]);
  EXPECT_TRUE(listed) << "the feed's trade is the list's, so a reader can drop the repeat";

  // Without seeded traders the walk's trades stay the house's: nothing is listed.
  Scenario plain = *parse_scenario(maker_scenario().dump(), "p.json");
  // The events come from the exchange with traders, but the scenario passed in has none, and that
  // is what decides: nothing is recorded.
  WalkPrints none;
  EXPECT_TRUE(none.record(plain, x.step()).empty());
}

// The history's modes: stamps in ms as some answers carry them, and prices
// of 0 and 1 mixed in, which a chart must drop.
TEST_F(MakerTest, PriceHistoryModesGiveStampsInMsAndPricesOutsideTheOpenRange) {
  steps(3);
  const DataWorld world{chain_, st_.modes, history_};
  const std::string target = "/v2/prices-history?tokenId=101&interval=1h&bucketSeconds=60";
  auto points = [&] { return body_of(data_answer(t_, x_, *parse_target("GET", target, ""), &world))["data"]; };
  const Json plain = points();
  // Three steps cannot fill thirty one-minute buckets, so the answer also has to reach back before
  // the test's own steps.
  ASSERT_GE(plain.size(), 30u);
  for (const Json& p : plain) {
    // Tells seconds from milliseconds: a stamp near 1765800000 is far below this limit, while the
    // same time in milliseconds is above it.
    EXPECT_LT(p["timestamp"].get<std::int64_t>(), 1'000'000'000'000);
    EXPECT_GT(p["price"].get<double>(), 0);
    EXPECT_LT(p["price"].get<double>(), 1);
  }
  ASSERT_TRUE(apply_modes(st_.modes, {{"prices_history_stamps", "ms"}, {"prices_history_extremes", true}}));
  const Json odd = points();
  ASSERT_EQ(odd.size(), plain.size());
  std::set<double> extremes;
  // The clock does not move between the two reads, so point i is the same moment in both and its
  // stamp must be exactly 1000 times larger.
  for (std::size_t i = 0; i < odd.size(); ++i) {
    EXPECT_EQ(odd[i]["timestamp"].get<std::int64_t>(), plain[i]["timestamp"].get<std::int64_t>() * 1000);
    const double price = odd[i]["price"].get<double>();
    if (price <= 0 || price >= 1) extremes.insert(price);
  }
  // Both ends have to appear. A chart that drops just zeros, or just ones, would otherwise pass
  // unnoticed.
  EXPECT_EQ(extremes, (std::set<double>{0.0, 1.0}));
  EXPECT_FALSE(apply_modes(st_.modes, {{"prices_history_stamps", "us"}}));
}

// Reads a seeded account history through its filters, pages and failure modes, then appends to it.
// The full list read at the start is the yardstick for the later checks, so the append has to come
// last.
TEST_F(MakerTest, AccountActivityServesSeededHistoriesByTheirQueryKeys) {
  AccountHistory accounts(x_, chain_.funders());
  const DataWorld world{chain_, st_.modes, history_, &accounts};
  const std::string wallet = chain_.funders().front();
  auto get = [&](const std::string& query) {
    return data_answer(t_, x_, *parse_target("GET", "/v2/activity?user=" + wallet + query, ""), &world);
  };
  auto rows = [&](const std::string& query) {
    const HttpAnswer a = get(query);
    EXPECT_EQ(a.status, 200) << a.body;
    return body_of(a);
  };

  // Every kind of row over the last 120 scenario days, some stamped in milliseconds, two identical,
  // and the reward rows at the edges of a 30-day ledger (one two days ahead, one listed twice).
  const Json all = rows("&limit=1000")["data"];
  ASSERT_EQ(all.size(), 156u);
  std::set<std::string> types;
  int millis = 0, fees = 0, identical = 0;
  const std::int64_t end_s = s_.clock_start_ms / 1000;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Json& r = all[i];
    types.insert(r["type"].get<std::string>());
    // Adds 1 for each row stamped in milliseconds. Second stamps are around 1.77e9 and millisecond
    // ones around 1.77e12, with the limit of 1e10 between them.
    millis += r["timestamp"].get<std::int64_t>() > 10000000000LL;
    fees += r.contains("fee_rate_bps");
    // The list is sorted, so equal rows stand next to each other and comparing with the previous
    // row finds them. Two are expected: the plain repeated row and the reward listed twice.
    identical += i > 0 && r == all[i - 1];
    // The helper brings both kinds of stamp to seconds; comparing the raw values would break the
    // range and the order wherever a millisecond row appears.
    EXPECT_GE(activity_seconds(r), end_s - kHistoryDays * 86400);
    EXPECT_LE(activity_seconds(r), r["type"] == "MAKER_REBATE" ? end_s + 2 * 86400 : end_s);
    EXPECT_EQ(r["icon"].get<std::string>().rfind(kImageHost, 0), 0u);
    if (i > 0) {
      EXPECT_GE(activity_seconds(all[i - 1]), activity_seconds(r)) << "newest first";
    }
  }
  EXPECT_EQ(types, (std::set<std::string>{"TRADE", "REDEEM", "SPLIT", "MERGE", "CONVERSION", "DEPOSIT", "WITHDRAWAL",
                                          "YIELD", "REWARD", "MAKER_REBATE", "TAKER_REBATE", "REFERRAL_REWARD"}));
  EXPECT_GT(millis, 0);
  EXPECT_GT(fees, 0);
  EXPECT_EQ(identical, 2);
  const Json ahead = rows("&start=" + std::to_string(end_s + 1) + "&limit=10")["data"];
  ASSERT_EQ(ahead.size(), 1u);
  EXPECT_EQ(activity_seconds(ahead[0]), end_s + 2 * 86400);

  // Pages of 50 by cursor read every row once.
  std::size_t paged = 0;
  std::string cursor;
  // At 50 a page, 156 rows take four pages, the last with 6. The limit of ten ends the loop should
  // a cursor keep coming back.
  for (int n = 0; n < 10; ++n) {
    const Json page = rows("&limit=50" + (cursor.empty() ? "" : "&cursor=" + cursor));
    paged += page["data"].size();
    if (page["pagination"]["next_cursor"].is_null()) break;
    cursor = page["pagination"]["next_cursor"].get<std::string>();
  }
  EXPECT_EQ(paged, all.size());

  // Filters and order.
  const std::int64_t from = activity_seconds(all[100]), to = activity_seconds(all[20]);
  // Each answer is held in a local: a range over a member of a temporary would outlive it.
  const Json kinds = rows("&type=REDEEM,reward&limit=1000");
  // The filter takes several types separated by commas, here one in capitals and one in lower
  // case, and must let no other type through.
  for (const Json& r : kinds["data"]) EXPECT_TRUE(r["type"] == "REDEEM" || r["type"] == "REWARD") << r.dump();
  const Json span = rows("&start=" + std::to_string(from) + "&end=" + std::to_string(to) + "&limit=1000")["data"];
  // The list runs newest first, so row 100 is the start and row 20 the end, and both ends count:
  // 100 - 20 + 1 = 81.
  EXPECT_EQ(span.size(), 81u);
  const Json asc = rows("&sort_direction=ASC&limit=1000")["data"];
  EXPECT_EQ(asc.front(), all.back());
  const std::string cond = all[1]["condition_id"];  // the first is the reward row ahead, of no market
  ASSERT_FALSE(cond.empty());
  const Json of_condition = rows("&condition=" + cond + "&limit=1000");
  for (const Json& r : of_condition["data"]) EXPECT_EQ(r["condition_id"], cond);
  EXPECT_EQ(get("&sort_direction=UP").status, 400);
  EXPECT_EQ(get("&start=soon").status, 400);

  // The statement modes.
  ASSERT_TRUE(apply_modes(st_.modes, {{"activity_error_page", 2}}));
  EXPECT_EQ(get("&limit=50").status, 200);
  // A cursor at offset 50 is the second page of 50, the one the mode breaks. The first page still
  // works, so a client meets the error halfway through its reading.
  EXPECT_EQ(get("&limit=50&cursor=" + clob_cursor(50)).status, 500);
  st_.modes = Modes{};
  ASSERT_TRUE(apply_modes(st_.modes, {{"activity_data_null", true}}));
  EXPECT_TRUE(rows("")["data"].is_null());
  st_.modes = Modes{};
  ASSERT_TRUE(apply_modes(st_.modes, {{"activity_endless", true}}));
  // Offset 5000 is far beyond the 156 rows, yet another page is promised. A client needs its own
  // limit to stop.
  EXPECT_FALSE(rows("&limit=50&cursor=" + clob_cursor(5000))["pagination"]["next_cursor"].is_null());
  st_.modes = Modes{};
  ASSERT_TRUE(apply_modes(st_.modes, {{"activity_deep_wallet", wallet}}));
  std::size_t deep = 0;
  // Six reads of up to 1000 rows, at offsets 0 to 5000. Their sum must equal the deep wallet's
  // full row count.
  for (long offset = 0; offset < 6000; offset += 1000)
    deep += rows("&limit=1000&cursor=" + clob_cursor(offset))["data"].size();
  EXPECT_EQ(deep, static_cast<std::size_t>(kDeepWalletRows));
  st_.modes = Modes{};
  EXPECT_FALSE(apply_modes(st_.modes, {{"activity_deep_wallet", "me"}}));

  // The control port's append: stamped now, read first.
  const Json row = {{"type", "DEPOSIT"}, {"usdc_size", 12.5}, {"transaction_hash", "0xappended"}};
  auto append = [&](const Json& body) {
    return accounts.append(*parse_target("POST", "/activity", body.dump()), x_.now_ms());
  };
  // An unknown wallet and an empty list of rows are both refused, so an append that would add
  // nothing does not look like a success.
  EXPECT_EQ(append({{"wallet", "nobody"}, {"rows", {row}}}).status, 422);
  EXPECT_EQ(append({{"wallet", wallet}, {"rows", Json::array()}}).status, 422);
  const HttpAnswer added = append({{"wallet", wallet}, {"rows", {row}}});
  ASSERT_EQ(added.status, 200) << added.body;
  // The end is set to now because one seeded reward row lies two days ahead and would otherwise
  // come first in place of the appended one.
  const Json newest = rows("&end=" + std::to_string(x_.now_ms() / 1000) + "&limit=1")["data"][0];
  EXPECT_EQ(newest["transaction_hash"], "0xappended");
  EXPECT_EQ(newest["timestamp"], x_.now_ms() / 1000);
  EXPECT_EQ(newest["proxy_wallet"], wallet);

  // A scenario switches the history on with a flag and nothing else.
  EXPECT_FALSE(check_maker_section({{"account_history", "yes"}}));
  EXPECT_TRUE(check_maker_section({{"account_history", true}}));
}

// Seeded positions are added to a wallet's real ones and obey the same filters. The second half
// gives another wallet more rows than twenty pages can hold, to test clients that stop reading too
// early.
TEST_F(MakerTest, AccountPositionsAddTheSeededOnesAndADeepWalletOutrunsTwentyPages) {
  AccountHistory accounts(x_, chain_.funders());
  const DataWorld world{chain_, st_.modes, history_, &accounts};
  const std::string first = chain_.funders().front(), other = chain_.funders().back();
  // The two wallets play different parts below, one with seeded positions and one without, so they
  // must not be the same.
  ASSERT_NE(first, other);
  auto rows = [&](const std::string& user, const std::string& query) {
    const HttpAnswer a = data_answer(t_, x_, *parse_target("GET", "/v2/positions?user=" + user + query, ""), &world);
    EXPECT_EQ(a.status, 200) << a.body;
    return body_of(a);
  };
  // Picks the seeded rows by their slug prefix and files them by slug, so the checks depend
  // neither on the order of rows nor on the wallet's real positions.
  auto seeded = [](const Json& list) {
    std::map<std::string, Json> out;
    for (const Json& r : list)
      if (r["slug"].get<std::string>().rfind("seeded-", 0) == 0) out[r["slug"]] = r;
    return out;
  };

  // The first wallet's three: won and redeemable, priced out (5 shares at 0, worth 0), and one without a price.
  const Json listed = rows(first, "&filter_type=TOKENS&filter_amount=1&limit=1000");
  const auto mine = seeded(listed["data"]);
  ASSERT_EQ(mine.size(), 3u) << listed.dump();
  EXPECT_EQ(mine.at("seeded-resolved-winner")["redeemable"], true);
  EXPECT_EQ(mine.at("seeded-resolved-winner")["current_value"], 40.0);
  EXPECT_EQ(mine.at("seeded-priced-out")["current_size"], 5.0);
  EXPECT_EQ(mine.at("seeded-priced-out")["current_price"], 0.0);
  EXPECT_EQ(mine.at("seeded-priced-out")["current_value"], 0.0);
  EXPECT_EQ(mine.at("seeded-priced-out")["redeemable"], false);
  EXPECT_FALSE(mine.at("seeded-unpriced").contains("current_price"));
  for (const Json& r : listed["data"]) EXPECT_EQ(r["icon"].get<std::string>().rfind(kImageHost, 0), 0u) << r.dump();
  // The query keys still apply to them.
  EXPECT_EQ(seeded(rows(first, "&status=REDEEMABLE")["data"]).size(), 1u);
  // The minimum of 6 drops the position of 5 shares and keeps the other two.
  EXPECT_EQ(seeded(rows(first, "&filter_amount=6")["data"]).size(), 2u);
  EXPECT_EQ(
      seeded(rows(first, "&condition=" + mine.at("seeded-unpriced")["condition_id"].get<std::string>())["data"]).size(),
      1u);
  EXPECT_TRUE(seeded(rows(other, "")["data"]).empty());
  // The holdings' value counts them too: only the won one is worth anything.
  const DataWorld bare{chain_, st_.modes, history_};
  const auto value = [&](const DataWorld& w) {
    return body_of(data_answer(t_, x_, *parse_target("GET", "/v2/value?user=" + first, ""), &w))["data"]["value"]
        .get<double>();
  };
  EXPECT_DOUBLE_EQ(value(world) - value(bare), 40.0);

  // A deep wallet: twenty full pages of a thousand, each handing out a next cursor, then one more row.
  ASSERT_TRUE(apply_modes(st_.modes, {{"positions_deep_wallet", other}}));
  std::set<std::string> tokens;
  std::string cursor;
  int pages = 0;
  // The loop is left on the page without a next cursor, before the counter goes up, so pages
  // counts the ones that led further: 20, plus the last makes 21. The limit of 25 guards against
  // cursors without end.
  for (; pages < 25; ++pages) {
    const Json page = rows(other, "&limit=1000" + (cursor.empty() ? "" : "&cursor=" + cursor));
    for (const Json& r : page["data"]) tokens.insert(r["token_id"].get<std::string>());
    if (page["pagination"]["next_cursor"].is_null()) break;
    cursor = page["pagination"]["next_cursor"].get<std::string>();
  }
  EXPECT_EQ(pages + 1, 21);
  // Token ids are collected in a set, so a row handed out twice would not hide a missing one.
  EXPECT_EQ(tokens.size(), static_cast<std::size_t>(kDeepPositionRows));
  EXPECT_EQ(seeded(rows(first, "")["data"]).size(), 3u) << "other wallets keep their own";
  EXPECT_FALSE(apply_modes(st_.modes, {{"positions_deep_wallet", "me"}}));
  EXPECT_EQ(st_.modes.positions_deep_wallet, other) << "a refused mode changes nothing";
}

// One mode replaces the answers of both relayers. The requests carry no key and no session, and
// one path does not exist, so the forced answer has to come before the checks of either.
TEST_F(MakerTest, RelayerAnswerModeAnswersEveryPathOfBothDoors) {
  const Json body = {{"code", "relayer_budget_exhausted"}, {"scope", "wallet"}, {"retryAfterSeconds", 42}};
  ASSERT_TRUE(apply_modes(st_.modes, {{"relayer_answer", {{"status", 429}, {"body", body}}}}));
  for (const char* target : {"/transactions", "/nonce?address=0x1&type=SAFE", "/no-such-path"}) {
    SCOPED_TRACE(target);
    for (const HttpAnswer& a : {relayer_.own_answer(request("GET", target, "", {})),
                                relayer_.shared_answer(request("POST", target, "{}", {}))}) {
      EXPECT_EQ(a.status, 429);
      EXPECT_EQ(body_of(a), body);
    }
  }
  // With a status and no body given, the answer is an empty object, so a client still gets JSON to
  // read.
  ASSERT_TRUE(apply_modes(st_.modes, {{"relayer_answer", {{"status", 451}}}}));
  EXPECT_EQ(body_of(relayer_.own_answer(request("GET", "/transactions", "", {}))), Json::object());

  // A held connection: the server takes it and never answers (status 0).
  ASSERT_TRUE(apply_modes(st_.modes, {{"relayer_answer", {{"hold", true}}}}));
  EXPECT_EQ(relayer_.own_answer(request("GET", "/transactions", "", {})).status, 0);
  EXPECT_EQ(relayer_.shared_answer(request("GET", "/transactions", "", {})).status, 0);

  // One fault each: a status below 100, a body that is no object, a hold of false, a hold with a
  // status, an unknown member, and a plain string in place of an object.
  for (const char* bad : {R"({"status": 99})", R"({"status": 200, "body": [1]})", R"({"hold": false})",
                          R"({"hold": true, "status": 200})", R"({"status": 200, "extra": 1})", R"("hold")"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(apply_modes(st_.modes, {{"relayer_answer", Json::parse(bad)}}));
    // The mode set before is still in force after each refusal, so a bad request does not leave it
    // half changed.
    EXPECT_EQ(st_.modes.relayer_answer, Json({{"hold", true}}));
  }
  // Null takes the mode away, and the ordinary check is back: without an API key the relayer
  // answers 401.
  ASSERT_TRUE(apply_modes(st_.modes, {{"relayer_answer", nullptr}}));
  EXPECT_EQ(relayer_.own_answer(request("GET", "/transactions", "", {})).status, 401);
}

}  // namespace
}  // namespace zr::sim
