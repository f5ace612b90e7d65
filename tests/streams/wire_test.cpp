/*
 * Pins the byte-exact JSON text of the market and user stream messages, and the rules for what
 * goes into them: credentials, id lists, socket addresses and per-scope state. The calls under
 * test are plain functions, so the tests share no state and need no order among themselves.
 * user_params supplies the inputs for the user-subscribe tests, and tables of literal inputs and
 * wanted results carry the edge cases. An empty optional from a builder or from auth_fingerprint
 * stands for a refusal, so the tests check presence before they compare text.
 */
#include "streams/wire.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace zr::streams;
using zr::SecretString;
using Ids = std::vector<std::string>;

// Passes the values on untrimmed and keeps nullopt apart from an empty string, so a test can show
// that missing, empty and blank credentials are all refused by the builder itself.
StreamParams user_params(std::optional<std::string> key, std::optional<std::string> secret,
                         std::optional<std::string> passphrase, Ids markets,
                         std::optional<std::string> address = std::nullopt) {
  auto secret_of = [](const std::optional<std::string>& v) {
    return v ? std::optional<SecretString>(SecretString(*v)) : std::nullopt;
  };
  StreamParams p;
  p.api_key = secret_of(key);
  p.api_secret = secret_of(secret);
  p.api_passphrase = secret_of(passphrase);
  p.condition_ids = std::move(markets);
  p.funder_address = std::move(address);
  return p;
}

TEST(stream_wire, MarketTextsAreCompactWithKeysInByteOrder) {
  StreamParams p;
  p.asset_ids = {"123", "a\"b", "é"};
  // The flag has not been set yet, so this text also pins true as its default.
  EXPECT_EQ(build_market_subscribe(p),
            R"({"assets_ids":["123","a\"b","é"],"custom_feature_enabled":true,"type":"market"})");
  p.custom_feature_enabled = false;
  // An empty list and a false flag are still written out; neither key may be dropped.
  p.asset_ids = {};
  EXPECT_EQ(build_market_subscribe(p), R"({"assets_ids":[],"custom_feature_enabled":false,"type":"market"})");
  // The two updates differ in the list's key: assets_ids for market, markets for user.
  EXPECT_EQ(build_market_update({"1", "2"}, "subscribe"), R"({"assets_ids":["1","2"],"operation":"subscribe"})");
  EXPECT_EQ(build_user_update({"0xab"}, "unsubscribe"), R"({"markets":["0xab"],"operation":"unsubscribe"})");
}

TEST(stream_wire, UserSubscribeTextGoldenBytes) {
  struct Case {
    const char* name;
    StreamParams params;
    // Left empty when the builder has to refuse the parameters.
    std::optional<std::string> text;
  };
  // Blank and trimmed are separate rules here. The address is trimmed, so "  0xAbC  " goes out as
  // "0xAbC", and a blank one loses its key. A credential made of whitespace, Unicode spaces
  // included, is refused, yet "k " is sent with its trailing space.
  const std::vector<Case> cases = {
      {"no address", user_params("k", "s", "p", {"0x1", "0x2"}),
       R"({"auth":{"apiKey":"k","passphrase":"p","secret":"s"},"markets":["0x1","0x2"],"type":"user"})"},
      {"padded funder address, case kept", user_params("k ", "s", "p", {"c"}, "  0xAbC  "),
       R"({"address":"0xAbC","auth":{"apiKey":"k ","passphrase":"p","secret":"s"},"markets":["c"],"type":"user"})"},
      {"blank address left out", user_params("k", "s", "p", {"c"}, " \u00a0"),
       R"({"auth":{"apiKey":"k","passphrase":"p","secret":"s"},"markets":["c"],"type":"user"})"},
      {"quote and non-ASCII in ids", user_params("k", "s", "p", {"a\"b", "ü\\"}),
       R"({"auth":{"apiKey":"k","passphrase":"p","secret":"s"},"markets":["a\"b","ü\\"],"type":"user"})"},
      {"passphrase of one space", user_params("k", "s", " ", {"c"}), std::nullopt},
      {"passphrase missing", user_params("k", "s", std::nullopt, {"c"}), std::nullopt},
      {"key blank by Unicode", user_params("\u3000\u2028", "s", "p", {"c"}), std::nullopt},
      {"secret empty", user_params("k", "", "p", {"c"}), std::nullopt},
      {"no condition ids", user_params("k", "s", "p", {}), std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = build_user_subscribe(c.params);
    // ASSERT ends the test on a mismatch, so *c.text below is read just when it holds a value.
    ASSERT_EQ(got.has_value(), c.text.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->view(), *c.text) << c.name;
    }
    // The redacted form must exist for exactly the inputs that give a real message.
    EXPECT_EQ(build_user_subscribe_redacted(c.params).has_value(), c.text.has_value()) << c.name;
  }
}

TEST(stream_wire, RedactedUserTextShowsNoCharacterOfSecretOrPassphrase) {
  auto p = user_params("key-0123456789", "SECRETsecret", "pass\"phrase", {"c"});
  // The key keeps its first and last four characters plus its length; the other two show a length
  // alone, 11 with the quote counted. The J delimiter is needed because the text contains )" after
  // len=14, which would end a plain raw string.
  EXPECT_EQ(
      build_user_subscribe_redacted(p),
      R"J({"auth":{"apiKey":"key-...6789 (len=14)","passphrase":"<11 chars>","secret":"<12 chars>"},"markets":["c"],"type":"user"})J");
}

TEST(stream_wire, FingerprintTellsCredentialTuplesApart) {
  auto fp = [](const char* k, const char* s, const char* p, std::optional<std::string> a) {
    return auth_fingerprint(SecretString(k), SecretString(s), SecretString(p), a);
  };
  // Without this check the equalities below would also hold between two empty results.
  ASSERT_TRUE(fp("k", "s", "p", "0x1").has_value());
  EXPECT_EQ(fp("k", "s", "p", "0x1"), fp("k", "s", "p", "0x1"));
  EXPECT_EQ(fp("k", "s", "p", std::nullopt), fp("k", "s", "p", ""));
  EXPECT_NE(fp("k", "s", "p", "0x1"), fp("k", "s", "p", "0x2"));
  EXPECT_NE(fp("k", "s", "p", std::nullopt), fp("k ", "s", "p", std::nullopt)) << "untrimmed values";
  // Joined with plain colons, both tuples would read a:b:c:p.
  EXPECT_NE(fp("a:b", "c", "p", std::nullopt), fp("a", "b:c", "p", std::nullopt)) << "a ':' cannot shift fields";
  EXPECT_FALSE(fp("k", " ", "p", std::nullopt).has_value());
  EXPECT_FALSE(auth_fingerprint(SecretString("k"), std::nullopt, SecretString("p"), std::nullopt).has_value());
}

TEST(stream_wire, DiffIdLists) {
  struct Case {
    Ids old_ids, new_ids, added, removed;
  };
  // Added ids come as they stand in the new list, duplicates included, so {"a", "a"} against {"b"}
  // adds "a" twice. A mere change of order gives no difference, and case counts.
  const Case cases[] = {
      {{"a", "b", "c"}, {"c", "d", "a", "e"}, {"d", "e"}, {"b"}},
      {{"a", "b", "c"}, {"c", "a", "b"}, {}, {}},
      {{}, {"x", "y"}, {"x", "y"}, {}},
      {{"x", "y"}, {}, {}, {"x", "y"}},
      {{"A"}, {"a"}, {"a"}, {"A"}},
      {{"b"}, {"a", "a"}, {"a", "a"}, {"b"}},
  };
  for (const auto& c : cases) {
    auto diff = diff_id_lists(c.old_ids, c.new_ids);
    EXPECT_EQ(diff.added, c.added);
    EXPECT_EQ(diff.removed, c.removed);
  }
}

TEST(stream_wire, NormalizeIdList) {
  struct Case {
    Ids in, out;
  };
  // The rows fit one order of steps: trim whitespace, strip double quotes from the ends, then
  // single quotes, drop what is empty, keep the first of equal ids. So '"a"' loses just its single
  // quotes, while "'a'" loses both kinds. Nothing is trimmed after the quotes go: " \" ' " becomes
  // one space and stays in the list.
  const Case cases[] = {
      {{" a ", "\"a\"", "a", "", "'b'"}, {"a", "b"}},
      {{"'\"a\"'"}, {"\"a\""}},
      {{"\"'a'\""}, {"a"}},
      {{"\"\"a\"\"", "''b''"}, {"a", "b"}},
      {{"\u00a0\tc\u3000", "\" d \""}, {"c", " d "}},
      {{" ", "\"\"", "''", " \" ' "}, {" "}},
      {{"\"'\"'"}, {"\""}},
      {{"B", "b", "B"}, {"B", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_id_list(c.in), c.out);
}

TEST(stream_wire, AddressRule) {
  // The domain itself or a name ending in a dot plus the domain passes, in any letter case. What
  // stands before the @ is user info, so evil.com there does not count as the host.
  const char* accepted[] = {
      "wss://ridivedaza.com",
      "wss://ws.clob.ridivedaza.com/ws/market",
      "wss://a.b.c.ridivedaza.com/ws/user",
      "wss://WS.RidiVedaza.COM/ws/market",
      "wss://user:pw@ws.ridivedaza.com/ws/market",
      "wss://ws.ridivedaza.com:443/ws/market",
      "wss://ws.ridivedaza.com?x=1",
      "wss://ws.ridivedaza.com#top",
      "wss://evil.com@ws.ridivedaza.com/",
      " \t\u00a0wss://ws.ridivedaza.com/ws/market\n\u3000",
  };
  // The scheme must be lower-case wss. Sharing the last letters is not enough, as
  // notridivedaza.com shows, and the domain must end the host, not begin it.
  const char* refused[] = {
      "WSS://ws.ridivedaza.com/ws/market",
      "ws://ws.ridivedaza.com/ws/market",
      "https://ws.ridivedaza.com",
      "wss://notridivedaza.com",
      "wss://ridivedaza.com.evil.com",
      "wss://ridivedaza.comx",
      "wss://",
      "wss:/",
      "wss://:443",
      "wss://ws.ridivedaza.com@evil.com/ws/market",
      "",
      // hosts that another reader could see differently
      "wss://evil.com\\.ridivedaza.com/ws/market",
      "wss://evil.com%2f.ridivedaza.com/",
      "wss://[evil.com].ridivedaza.com/",
      "wss://evil.com\\@ws.ridivedaza.com/",
      "wss://ws.ridivedaza.com\\evil.com/",
      "wss://ev il.ridivedaza.com/",
      "wss://ws.ridivedaza.com_/",
  };
  for (const char* url : accepted) EXPECT_TRUE(is_ridivedaza_ws_url(url)) << url;
  for (const char* url : refused) EXPECT_FALSE(is_ridivedaza_ws_url(url)) << url;

  auto url = ridivedaza_ws_url(" wss://u@WS.ridivedaza.com:8443/ws/user?x=1 ");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->host, "WS.ridivedaza.com") << "the connector is handed the host the rule examined";
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->target, "/ws/user?x=1");
  // The second argument makes localhost an accepted host.
  EXPECT_TRUE(ridivedaza_ws_url("wss://localhost:9001/ws/market", "localhost").has_value());
}

TEST(stream_wire, ScopeEntryIsMadeOnceWithItsInitialValues) {
  std::unordered_map<std::string, ScopeStreams> scopes;
  // References into an unordered_map stay valid when later inserts rehash it, so fresh can be held
  // across the lookups below.
  ScopeStreams& fresh = scope_streams_entry(scopes, "main");
  EXPECT_EQ(scopes.size(), 1u);
  // Unlike StreamParams, where the flag of this name starts as true.
  EXPECT_FALSE(fresh.market.custom_feature_enabled);
  EXPECT_FALSE(fresh.market.task || fresh.market.control || fresh.market.latest_subscribe || fresh.market.url);
  EXPECT_FALSE(fresh.user.auth_fingerprint);
  EXPECT_EQ(fresh.user_diag.frames_received, 0u);
  EXPECT_FALSE(fresh.user_diag.last_error || fresh.market_diag.last_frame_at_unix_ms);

  // Leaves marks in the entry; a second lookup that rebuilt it would wipe them.
  fresh.market.ids = {"a"};
  fresh.market_diag.frames_received = 7;
  ScopeStreams& again = scope_streams_entry(scopes, "main");
  EXPECT_EQ(&again, &fresh);
  EXPECT_EQ(again.market.ids, Ids{"a"});
  EXPECT_EQ(again.market_diag.frames_received, 7u);
  scope_streams_entry(scopes, "Main");
  EXPECT_EQ(scopes.size(), 2u) << "scopes are compared byte for byte";
}

}  // namespace
