/*
 * Pins down the JSON text of a secrets bundle and the spelling of wallet addresses. Bundles go
 * through write_bundle_json and back through read_bundle_json, so the exact text and the lossless
 * return are checked together. The reader is then given other forms it must accept and broken ones
 * it must refuse. Size is measured on the same JSON, while the address cases use no bundle. Each
 * test walks a table of cases in one loop.
 */
#include "secrets_bundle/secrets_bundle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zr::secrets {
namespace {

SecretString S(std::string_view s) { return SecretString(s); }

TEST(BundleWriter, WritesMembersInOrderAndOnlyThosePresent) {
  struct Case {
    const char* name;
    SecretsBundle bundle;
    std::string json;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, "{}"});
  cases.push_back({"empty text is present", {.pk = S("")}, R"({"pk":""})"});
  cases.push_back(
      {"order kept with gaps", {.session = S("s"), .relayer_key = S("r")}, R"({"session":"s","relayer_key":"r"})"});
  cases.push_back({"every field",
                   {.pk = S("p"),
                    .session = S("s"),
                    .refresh = S("f"),
                    .ridi_token = S("t"),
                    .relayer_key = S("r"),
                    .relayer_keys = {{"0xa", S("1")}, {"0xb", S("2")}}},
                   R"({"pk":"p","session":"s","refresh":"f","ridi_token":"t","relayer_key":"r",)"
                   R"("relayer_keys":[{"address":"0xa","key":"1"},{"address":"0xb","key":"2"}]})"});
  cases.push_back({"escapes",
                   {.pk = S("q\"b\\s\b\f\n\r\t\x01\x1f\x7f\xc3\xa9/")},
                   "{\"pk\":\"q\\\"b\\\\s\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xc3\xa9/\"}"});
  for (const auto& c : cases) {
    auto text = write_bundle_json(c.bundle);
    // A failed ASSERT leaves the whole test, not just this case, which keeps the dereferences
    // below away from a failed result.
    ASSERT_TRUE(text) << c.name;
    EXPECT_EQ(text->view(), c.json) << c.name;
    auto back = read_bundle_json(text->view());
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(*back, c.bundle) << c.name << ": round trip";
  }
}

TEST(BundleReader, AcceptsEveryFormTheRecordMayTake) {
  struct Case {
    const char* name;
    std::string text;
    SecretsBundle expected;
  };
  const std::vector<Case> cases = {
      {"unknown members skipped, both entry forms",
       R"({"pk":"k","later":{"a":[1,-2.5e+3,true,false,null,"x"]},)"
       R"("relayer_keys":[{"key":"1","note":0,"address":"0xa"},["0xb","2"]]})",
       {.pk = S("k"), .relayer_keys = {{"0xa", S("1")}, {"0xb", S("2")}}}},
      {"null is absent, empty is present", R"({"pk":null,"session":""})", {.session = S("")}},
      {"array of six values", R"(["k",null,null,null,"r",[]])", {.pk = S("k"), .relayer_key = S("r")}},
      {"array of fewer values", R"(["k"])", {.pk = S("k")}},
      {"white space around and escapes",
       " \n{ \"ridi_token\" : \"t\\u00e9\\ud83d\\ude00\\/\" }\t\r\n",
       {.ridi_token = S("t\xc3\xa9\xf0\x9f\x98\x80/")}},
      {"addresses kept as stored", R"({"relayer_keys":[["0XABC","k"]]})", {.relayer_keys = {{"0XABC", S("k")}}}},
  };
  for (const auto& c : cases) {
    auto b = read_bundle_json(c.text);
    ASSERT_TRUE(b) << c.name << ": " << b.error();
    EXPECT_EQ(*b, c.expected) << c.name;
  }
}

TEST(BundleReader, RefusesAnyTextThatBreaksTheRules) {
  // Null stands for an absent pk but is an error for relayer_keys, and a second pk is refused even
  // when the first is null. Unknown members are skipped, yet must still be valid JSON, so 01 and a
  // trailing comma fail. The last text is balanced, but its 100 nested arrays go deeper than the
  // reader allows.
  const std::vector<std::string> texts = {
      "",
      "  \n",
      "not json",
      "42",
      R"(["a","b","c","d","e",[],"g"])",
      R"({"relayer_keys":null})",
      R"({"relayer_keys":{}})",
      R"({"pk":5})",
      R"({"pk":true})",
      R"({"pk":"a","pk":"b"})",
      R"({"pk":null,"pk":"b"})",
      R"({"pk":"a"} x)",
      R"({"pk":"a"}{})",
      R"({"pk":"a",})",
      R"({"relayer_keys":[{"address":"0xa"}]})",
      R"({"relayer_keys":[{"address":"0xa","key":null}]})",
      R"({"relayer_keys":[{"address":"0xa","key":"b","key":"c"}]})",
      R"({"relayer_keys":[["0xa"]]})",
      R"({"relayer_keys":[["0xa","b","c"]]})",
      R"({"relayer_keys":["0xa"]})",
      R"({"pk":"\ud800"})",
      R"({"pk":"\udc00x"})",
      R"({"pk":"\x"})",
      "{\"pk\":\"a\x01\"}",
      "{\"pk\":\"\xff\"}",
      R"({"pk":"unterminated)",
      R"({"later":01})",
      R"({"later":[1,]})",
      std::string(R"({"later":)") + std::string(100, '[') + std::string(100, ']') + "}",
  };
  for (const auto& t : texts) EXPECT_FALSE(read_bundle_json(t)) << t;
}

TEST(BundleMeasure, CountsUtf16CodeUnits) {
  struct Case {
    SecretsBundle bundle;
    std::size_t units;
  };
  // The JSON around an empty pk takes 9 units, so two letters give 11. An astral character needs a
  // surrogate pair, so two of them give 9 + 4 = 13 although they fill eight bytes.
  const std::vector<Case> cases = {
      {{}, 2},
      {{.pk = S("ab")}, 11},                                // {"pk":"ab"}
      {{.pk = S("\xc3\xa9")}, 10},                          // one BMP character, two bytes
      {{.pk = S("\xe2\x82\xac")}, 10},                      // three bytes
      {{.pk = S("\xf0\x9f\x98\x80\xf0\x9f\x98\x80")}, 13},  // two astral characters
      {{.pk = S("\n")}, 11},                                // escaped as two characters
  };
  for (const auto& c : cases) {
    auto n = measure_secrets_bundle(c.bundle);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, c.units) << write_bundle_json(c.bundle)->view();
  }
}

TEST(NormalizeAddress, AcceptsOnlyTheWalletForm) {
  const std::string digits = "AbCdEf0123456789aBcDeF0123456789abcdef01";
  const std::string lower = "0xabcdef0123456789abcdef0123456789abcdef01";
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  // The accepted form is 0x or 0X and exactly 40 ASCII hex digits, with Unicode spaces trimmed
  // from both ends and the result in lower case. The case digits + "00" has the right length of 42
  // but no prefix. The literal is split after \xa0 because a following 0 would be read as part of
  // the hex escape.
  const std::vector<Case> cases = {
      {"0x" + digits, lower},
      {"0X" + digits, lower},
      {" \t\xc2\xa0"
       "0X" +
           digits + "\n\xe3\x80\x80",
       lower},
      {"0x" + digits.substr(1), std::nullopt},
      {"0x" + digits + "0", std::nullopt},
      {"0x" + digits.substr(1) + "g", std::nullopt},
      {"0x" + digits.substr(0, 20) + " " + digits.substr(21), std::nullopt},
      {"0x" + digits.substr(1) + "\xef\xbc\x90", std::nullopt},  // a full-width digit
      {"1x" + digits, std::nullopt},
      {digits + "00", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_address(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace zr::secrets
