/*
 * Checks the signer commands against signatures stored in two JSON files. A private key is loaded
 * through signer_load, then each stored message or digest is signed and the answer is compared
 * with the stored text. Digests go both through the command and straight through sign_digest, by
 * way of expect_digest_signature. The signing calls carry no key, so they depend on the load made
 * before them on the same fixture object.
 */
#include "signer/signer_rows.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "commands_fixture.h"

namespace zr::signer::testing {
namespace {

json::Value read_json(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
  // returns a value.
  auto parsed = json::parse_strict(text.str());
  EXPECT_TRUE(parsed) << path;
  return parsed ? *parsed : json::Value::object();
}

json::Value arg(const char* key, const json::Value& value) { return json::Value{{key, value}}; }

// Nothing is escaped, so the result is valid JSON only for text without quotes or backslashes,
// such as hex.
std::string quoted(const json::Value& text) { return "\"" + text.get<std::string>() + "\""; }

// Every signature also goes through sign_digest directly, so a fault in the
// command's hex handling and one in the core cannot hide each other.
void expect_digest_signature(SignerCommands& f, const json::Value& key, const json::Value& digest,
                             const json::Value& signature) {
  EXPECT_EQ(f.call("signer_sign_hash", market_window(), arg("digestHex", digest)), ok(quoted(signature)));
  auto parsed = parse_private_key(key.get<std::string>());
  ASSERT_TRUE(parsed);
  auto bytes = decode_hex_payload(digest.get<std::string>());
  ASSERT_TRUE(bytes);
  auto direct = sign_digest(*parsed->key, *bytes);
  ASSERT_TRUE(direct);
  EXPECT_EQ(format_signature(*direct), signature.get<std::string>());
}

TEST(SignerVectors, DerivedByTheWebLibraries) {
  const json::Value vectors = read_json(ZR_SIGNER_VECTORS);
  // An empty list would let the loops below pass without checking anything.
  ASSERT_FALSE(vectors["keys"].empty());
  for (const auto& key : vectors["keys"]) {
    SCOPED_TRACE(key["privateKey"].get<std::string>());
    SignerCommands f;
    EXPECT_EQ(f.call("signer_load", arg("privateKey", key["privateKey"])), ok(quoted(key["address"])));
    for (const auto& p : key["personal"]) {
      EXPECT_EQ(f.call("signer_sign_personal_message", market_window(), arg("messageHex", p["messageHex"])),
                ok(quoted(p["signature"])))
          << p["messageHex"];
    }
    for (const auto& t : key["typed"]) expect_digest_signature(f, key["privateKey"], t["digest"], t["signature"]);
  }
}

// The wire contract's file, the one the page's tests read as well; its
// address is checksummed, and the back end answers in lower case.
TEST(SignerVectors, ExchangeWireContract) {
  const json::Value wire = read_json(ZR_EXCHANGE_VECTORS);
  SignerCommands f;
  std::string address = wire["address"].get<std::string>();
  std::transform(address.begin(), address.end(), address.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  EXPECT_EQ(f.call("signer_load", arg("privateKey", wire["privateKey"])), ok("\"" + address + "\""));
  const auto& pm = wire["personalMessage"];
  EXPECT_EQ(f.call("signer_sign_personal_message", arg("messageHex", pm["messageHex"])), ok(quoted(pm["signature"])));
  for (const char* name : {"level1", "legacyOrder", "v2Order"}) {
    SCOPED_TRACE(name);
    // Checked first, because operator[] on a const JSON object must not be given a missing key.
    ASSERT_TRUE(wire.contains(name) && wire[name].contains("digest"));
    const auto& d = wire[name];
    expect_digest_signature(f, wire["privateKey"], d["digest"], d["signature"]);
  }
}

}  // namespace
}  // namespace zr::signer::testing
