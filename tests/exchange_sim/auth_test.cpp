/*
 * Checks wallet login, order signing and API keys against a file of fixed wire vectors, so that
 * hashes and signatures are compared with known text and not only with themselves. The small
 * helpers turn vector JSON into typed values, rebuild the signed message and hash it; the tests
 * then recover the signing address from the digest and signature. Level-1 cases sign fresh headers
 * with the vector's key, while level-2 cases reuse the vector's HMAC. The header tests pass the
 * time in as an argument, so their results do not depend on the machine's clock.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "auth/eip712.h"
#include "auth/levels.h"
#include "common/json.h"
#include "signer/signer.h"

namespace zr::sim::auth {
namespace {

using Json = nlohmann::json;

// The static local is filled on the first call and shared by the tests afterwards. It is const,
// and operator[] on a const Json needs the key to exist, so optional members must be tested with
// contains first.
const Json& vectors() {
  static const Json v = [] {
    std::ifstream in(ZR_WIRE_VECTORS);
    std::stringstream ss;
    ss << in.rdbuf();
    return *zr::json::parse_strict(ss.str());
  }();
  return v;
}

Address addr(const Json& j) { return *parse_address(j.get<std::string>()); }
// Accepts both JSON forms of a number. An unquoted one passes through long long, so a value above
// 9223372036854775807 has to be written as a string in the vectors.
Bytes32 num(const Json& j) {
  return *parse_uint256(j.is_string() ? j.get<std::string>() : std::to_string(j.get<long long>()));
}

// The two order forms carry different members. Those guarded by contains keep the OrderStruct
// default when the message lacks them, and version is given by the caller because the message does
// not state it.
OrderStruct order_from(const Json& m, int version) {
  OrderStruct o;
  o.version = version;
  o.salt = num(m["salt"]);
  o.maker = addr(m["maker"]);
  o.signer = addr(m["signer"]);
  if (m.contains("taker")) o.taker = addr(m["taker"]);
  o.token_id = num(m["tokenId"]);
  o.maker_amount = num(m["makerAmount"]);
  o.taker_amount = num(m["takerAmount"]);
  o.expiration = num(m["expiration"]);
  if (m.contains("nonce")) o.nonce = num(m["nonce"]);
  if (m.contains("feeRateBps")) o.fee_rate_bps = num(m["feeRateBps"]);
  o.side = m["side"];
  o.signature_type = m["signatureType"];
  if (m.contains("metadata")) o.metadata = *parse_bytes32(m["metadata"].get<std::string>());
  return o;
}

// Rebuilds the digest from the message fields instead of reading the stored one, so a wrong field,
// type or domain shows up as a different hash. Any name other than level1 is handled as an order:
// v2Order hashes as version 3 and the rest as version 2.
Bytes32 vector_digest(const std::string& name) {
  const Json& v = vectors()[name];
  if (name == "level1") {
    ClobAuth m;
    m.address = addr(v["message"]["address"]);
    m.timestamp = v["message"]["timestamp"];
    m.nonce = num(v["message"]["nonce"]);
    m.message = v["message"]["message"];
    return clob_auth_digest(m);
  }
  return order_digest(order_from(v["message"], name == "v2Order" ? 3 : 2), addr(v["domain"]["verifyingContract"]));
}

TEST(WireVectors, EachDigestAndItsSignerMatch) {
  const Address signer = addr(vectors()["address"]);
  for (const std::string name : {"level1", "legacyOrder", "v2Order"}) {
    SCOPED_TRACE(name);
    const Json& v = vectors()[name];
    const Bytes32 digest = vector_digest(name);
    EXPECT_EQ(hex32(digest), v["digest"].get<std::string>());
    const auto sig = parse_signature(v["signature"].get<std::string>());
    ASSERT_TRUE(sig);
    // No public key is supplied: the address comes out of the digest and signature alone, so
    // equality proves both were read correctly.
    EXPECT_EQ(recover_signer(digest, *sig), signer);
  }
  EXPECT_EQ(checksum_address(signer), vectors()["address"].get<std::string>());
}

// One valid signature is tried against three digests, each differing from the signed one in a
// single respect: the exchange address, the order version or the maker amount. The comparison with
// the known signer is what tells them apart.
TEST(WireVectors, AnOrderUnderTheOtherFormOrExchangeRecoversSomeoneElse) {
  const Json& v = vectors()["legacyOrder"];
  const auto sig = *parse_signature(v["signature"].get<std::string>());
  const Address signer = addr(vectors()["address"]);
  OrderStruct o = order_from(v["message"], 2);
  const Address exchange = addr(v["domain"]["verifyingContract"]);
  Address other_exchange = exchange;
  other_exchange[19] ^= 1;
  OrderStruct as_v2 = o;
  as_v2.version = 3;
  OrderStruct bigger = o;
  bigger.maker_amount[31] ^= 1;
  // std::pair deduces const char* for the labels, so the three elements have one common type, as
  // the braced list needs, although the literals differ in length.
  for (const auto& [what, digest] : {std::pair{"other exchange", order_digest(o, other_exchange)},
                                     std::pair{"V2 form", order_digest(as_v2, exchange)},
                                     std::pair{"one unit more", order_digest(bigger, exchange)}}) {
    SCOPED_TRACE(what);
    EXPECT_NE(recover_signer(digest, sig), signer);
  }
}

TEST(WireVectors, WalletAddressesByCreate2) {
  const Json& c = vectors()["create2"];
  const Address owner = addr(c["owner"]);
  // The two wallet kinds differ only in their salt here. This one hashes the owner's 20 raw bytes;
  // the other hashes 32 bytes, 12 zeros followed by the same 20. Factory and init code hash are
  // shared, so mixing up the salts would swap the two addresses.
  const Bytes32 proxy_salt = keccak(std::span<const std::uint8_t>(owner));
  Bytes32 padded{};
  std::copy(owner.begin(), owner.end(), padded.begin() + 12);
  const Bytes32 safe_salt = keccak(std::span<const std::uint8_t>(padded));
  EXPECT_EQ(hex32(proxy_salt), c["proxySalt"].get<std::string>());
  EXPECT_EQ(hex32(safe_salt), c["safeSalt"].get<std::string>());
  const Address factory = addr(c["factory"]);
  const Bytes32 init = *parse_bytes32(c["initCodeHash"].get<std::string>());
  EXPECT_EQ(checksum_address(create2(factory, proxy_salt, init)), c["proxyWallet"].get<std::string>());
  EXPECT_EQ(checksum_address(create2(factory, safe_salt, init)), c["safe"].get<std::string>());
}

TEST(Parsing, NumbersAndSignaturesAtTheirLimits) {
  // The largest 256-bit value, 2^256 - 1, is accepted and the next integer is refused instead of
  // wrapping to zero.
  EXPECT_TRUE(parse_uint256("115792089237316195423570985008687907853269984665640564039457584007913129639935"));
  EXPECT_FALSE(parse_uint256("115792089237316195423570985008687907853269984665640564039457584007913129639936"));
  for (const char* bad : {"", "-1", "+1", "1.0", "0x10", " 1"}) EXPECT_FALSE(parse_uint256(bad)) << bad;
  EXPECT_EQ(parse_uint256("5500000"), uint256(5500000));
  std::string sig = vectors()["level1"]["signature"];
  sig.back() = 'd';  // v = 29
  EXPECT_FALSE(parse_signature(sig));
  // 39 hex digits, one short of the 40 that 20 bytes need.
  EXPECT_FALSE(parse_address("0x19E7E376E7C213B7E7e7e46cc70A5dD086DAff2"));
}

// Level-1 headers signed now with the wire vector's test key.
HeaderList level1_headers(std::int64_t ts, const std::string& claimed = "", const std::string& nonce = "0") {
  const auto key = zr::signer::parse_private_key(vectors()["privateKey"].get<std::string>()).value();
  ClobAuth m;
  m.address = addr(vectors()["address"]);
  m.timestamp = std::to_string(ts);
  m.nonce = *parse_uint256(nonce);
  const Bytes32 d = clob_auth_digest(m);
  const auto sig = *zr::signer::sign_digest(*key.key, d);
  // The claimed address goes into the header alone; the signature still covers the vector's
  // address. The lower-case signature name is deliberate input: these headers are expected to
  // pass, so names must match without regard to case.
  return {{"RIDI_ADDRESS", claimed.empty() ? checksum_address(m.address) : claimed},
          {"ridi_signature", zr::signer::format_signature(sig)},
          {"RIDI_TIMESTAMP", m.timestamp},
          {"RIDI_NONCE", nonce}};
}

TEST(Level1, SignerAndClockDecide) {
  // Equal to the timestamp in the first case, which is therefore 0 s off. The window includes 300
  // s and excludes 301 s.
  constexpr std::int64_t now = 1765800000;
  struct Case {
    const char* name;
    HeaderList headers;
    bool ok;
  } cases[] = {
      {"the vector's own headers",
       {{"RIDI_ADDRESS", vectors()["address"]},
        {"RIDI_SIGNATURE", vectors()["level1"]["signature"]},
        {"RIDI_TIMESTAMP", "1765800000"},
        {"RIDI_NONCE", "0"}},
       true},
      {"300 s behind", level1_headers(now - 300), true},
      {"301 s behind", level1_headers(now - 301), false},
      {"301 s ahead", level1_headers(now + 301), false},
      {"another address claimed", level1_headers(now, "0x00000000000000000000000000000000000000e1"), false},
      {"lower-case address", level1_headers(now, "0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a"), true},
      {"no signature", {{"RIDI_ADDRESS", vectors()["address"]}, {"RIDI_TIMESTAMP", "1765800000"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = check_level1(c.headers, "RIDI_", now);
    EXPECT_EQ(r.ok(), c.ok);
    if (!r) {
      EXPECT_EQ(r.error(), "Invalid L1 Request headers");
    }
  }
  // A nonce is part of what is signed: the same signature with another nonce fails.
  HeaderList swapped = level1_headers(now, "", "1");
  // Index 1 is the signature's place in the list level1_headers returns, so reordering that list
  // would break this swap. The header now says nonce 1 over a signature made for nonce 0.
  swapped[1].second = level1_headers(now)[1].second;
  EXPECT_FALSE(check_level1(swapped, "RIDI_", now));
  auto with_nonce = check_level1(level1_headers(now, "", "7"), "RIDI_", now);
  ASSERT_TRUE(with_nonce);
  EXPECT_EQ(with_nonce->nonce, uint256(7));
  // The prefix is a setting.
  HeaderList other = level1_headers(now);
  // Cuts the five characters of the old prefix, in either case: ridi_signature becomes
  // X_signature.
  for (auto& [k, v] : other) k = "X_" + k.substr(5);
  EXPECT_TRUE(check_level1(other, "X_", now));
  EXPECT_FALSE(check_level1(other, "RIDI_", now));
}

TEST(Level2, TheHmacCoversTheExactRequest) {
  const Json& v = vectors()["level2"];
  EXPECT_EQ(
      level2_signature(v["secret"].get<std::string>(), v["timestamp"].get<std::string>(),
                       v["method"].get<std::string>(), v["path"].get<std::string>(), v["body"].get<std::string>()),
      v["signature"].get<std::string>());
  const std::vector<ApiKey> keys = {{"key-1", v["secret"], "pass-1", std::nullopt, {}}};
  constexpr std::int64_t now = 1765800000;
  auto headers = [&](const std::string& sig, const std::string& ts = "1765800000", const std::string& pass = "pass-1",
                     const std::string& key = "key-1") {
    return HeaderList{{"RIDI_API_KEY", key},
                      {"RIDI_PASSPHRASE", pass},
                      {"RIDI_SIGNATURE", sig},
                      {"RIDI_TIMESTAMP", ts},
                      {"RIDI_ADDRESS", vectors()["address"]}};
  };
  const std::string body = v["body"];
  std::string changed = body;
  // Keeps the length and alters one byte, which works only while the vector's third byte from the
  // end is not already d.
  changed[changed.size() - 3] = 'd';
  const std::string good = v["signature"];
  // Signed anew for the later second, so the HMAC is right and only the clock, 301 s off, can
  // refuse it.
  const std::string late = *level2_signature(v["secret"].get<std::string>(), "1765800301", "POST", "/order", body);
  struct Case {
    const char* name;
    HeaderList headers;
    std::string method, body;
    bool ok;
  } cases[] = {
      {"as signed", headers(good), "POST", body, true},
      {"lower-case method is the same text", headers(good), "post", body, true},
      {"one body byte changed", headers(good), "POST", changed, false},
      {"other method", headers(good), "DELETE", body, false},
      {"wrong passphrase", headers(good, "1765800000", "pass-2"), "POST", body, false},
      {"unknown key", headers(good, "1765800000", "pass-1", "key-2"), "POST", body, false},
      {"301 s off", headers(late, "1765800301"), "POST", body, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = check_level2(c.headers, "RIDI_", now, c.method, "/order", c.body, keys);
    EXPECT_EQ(r.ok(), c.ok);
    if (r) {
      EXPECT_EQ((*r)->api_key, "key-1");
    } else {
      // An unknown key, a wrong passphrase, a bad HMAC and a stale time share one message, so the
      // caller cannot learn which check failed.
      EXPECT_EQ(r.error(), "Unauthorized/Invalid api key");
    }
  }
}

// The three values must depend on the address and nonce alone; a random or clock input would make
// the repeated call differ.
TEST(ApiKeys, OneWalletAndNonceAlwaysGetTheSameThree) {
  const Address a = addr(vectors()["address"]);
  const ApiKey k0 = make_api_key(a, uint256(0)), again = make_api_key(a, uint256(0)), k1 = make_api_key(a, uint256(1));
  EXPECT_EQ(k0.api_key, again.api_key);
  EXPECT_EQ(k0.secret, again.secret);
  EXPECT_EQ(k0.passphrase, again.passphrase);
  EXPECT_NE(k0.api_key, k1.api_key);
  EXPECT_NE(k0.secret, k1.secret);
  // The secret it hands out is one the level-2 check can key with.
  EXPECT_TRUE(level2_signature(k0.secret, "1", "GET", "/x", ""));
}

}  // namespace
}  // namespace zr::sim::auth
