/*
 * Checks the in-memory steps of the ledger: normalizing a wallet, reading a JSON value as a
 * number, parsing an entry, deriving its key, merging lists and writing the text. Tables pair an
 * input with its expected result, where an empty optional means the input is refused. A case file
 * supplies further expectations for keys, parsing, order and window. The current time is passed to
 * the merge as an argument, so results do not depend on when the tests run.
 */
#include "rewards_ledger/rewards_ledger.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <limits>

namespace zr::ledger {
namespace {

using nlohmann::json;

// Parsed on first use and then kept. A missing or broken case file therefore throws inside the
// first test that asks for it, not at program start.
const json& cases() {
  static const json doc = json::parse(std::ifstream(ZR_LEDGER_CASES));
  return doc;
}

// Dereferences each result unchecked, so the list may hold only entries that the parser accepts.
std::vector<RewardEntry> entries_of(const json& list) {
  std::vector<RewardEntry> out;
  for (const auto& v : list) out.push_back(*parse_reward_entry(v));
  return out;
}

TEST(Wallet, Normalize) {
  const std::string lower = "0x" + std::string(38, 'a') + "09";
  // Trimming covers Unicode spaces such as U+00A0 and U+3000 as well as tabs. After it, exactly 40
  // hex digits must follow the prefix: 39, 41 or a stray "g" fail, and so do 42 characters without
  // a prefix.
  const struct {
    std::string in;
    std::optional<std::string> out;
  } table[] = {
      {"0x" + std::string(38, 'A') + "09", lower},
      {"0X" + std::string(38, 'a') + "09", lower},
      {"\u00a0 " + lower + "\u3000\t", lower},
      {"0x" + std::string(39, 'a'), std::nullopt},
      {"0x" + std::string(41, 'a'), std::nullopt},
      {std::string(42, 'a'), std::nullopt},
      {"0x" + std::string(39, 'a') + "g", std::nullopt},
      {" \u3000 ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : table) EXPECT_EQ(normalize_wallet(c.in), c.out) << c.in;
}

TEST(Numbers, ValueAsNumber) {
  const double inf = std::numeric_limits<double>::infinity();
  // Text is read as a decimal number with optional sign, surrounding spaces and exponent; "5." and
  // ".5" count, but hex, digit separators and trailing letters do not. Overflow gives infinity and
  // underflow gives zero instead of a refusal, so a caller that needs a finite number has to check
  // for it. Booleans are not taken as 0 or 1.
  const struct {
    json in;
    std::optional<double> out;
  } table[] = {
      {5, 5.0},
      {-5, -5.0},
      {2.5, 2.5},
      {"12.5", 12.5},
      {" 3 ", 3.0},
      {"+3", 3.0},
      {"-4", -4.0},
      {"5.", 5.0},
      {".5", 0.5},
      {"1E3", 1000.0},
      {"1e+3", 1000.0},
      {"007", 7.0},
      {"1e-400", 0.0},
      {"1e400", inf},
      {"-1e400", -inf},
      {"INF", inf},
      {"-Infinity", -inf},
      {"", std::nullopt},
      {".", std::nullopt},
      {"1e", std::nullopt},
      {"0x10", std::nullopt},
      {"1 000", std::nullopt},
      {"1_000", std::nullopt},
      {"nan(1)", std::nullopt},
      {"3abc", std::nullopt},
      {"e5", std::nullopt},
      {"++3", std::nullopt},
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {json::array({1}), std::nullopt},
  };
  for (const auto& c : table) EXPECT_EQ(value_as_number(c.in), c.out) << c.in.dump();
  // NaN is unequal even to itself, so it cannot be a row in the table above.
  EXPECT_TRUE(std::isnan(*value_as_number("NaN")));
}

TEST(Entries, Parse) {
  const json base = {{"type", "REWARD"}, {"usdcSize", 1.5}, {"timestamp", 1700000000}, {"transactionHash", "0xab"}};
  // Changes one field of a valid entry, so a failing row points at that field.
  const auto with = [&](const char* key, json v) {
    json e = base;
    e[key] = std::move(v);
    return e;
  };
  const auto without = [&](const char* key) {
    json e = base;
    e.erase(key);
    return e;
  };
  const std::string h128 = "0x" + std::string(128, 'a');
  // The defaults are what `base` parses to, so a row names only the field that should differ.
  struct Expect {
    std::string type = "REWARD";
    double size = 1.5;
    std::int64_t ts = 1700000000;
    std::string hash = "0xab";
  };
  // Large timestamps are taken as milliseconds: 1700000000123 becomes 1700000000, while 9999999999
  // stays as it is. 1e300 is first clamped to the largest 64-bit integer and then divided by 1000.
  // An unusable hash only becomes empty and the entry survives, whereas a bad size, timestamp or
  // type refuses the whole entry. A size of 1e12 is still accepted; slightly more is not.
  const struct {
    const char* what;
    json in;
    std::optional<Expect> out;
  } table[] = {
      {"plain", base, Expect{}},
      {"milliseconds", with("timestamp", 1700000000123LL), Expect{}},
      {"9999999999 stays seconds", with("timestamp", 9999999999LL), Expect{.ts = 9999999999LL}},
      {"seconds as text", with("timestamp", "1700000000"), Expect{}},
      {"fraction truncated", with("timestamp", 1700000000.9), Expect{}},
      {"huge saturates", with("timestamp", 1e300), Expect{.ts = std::numeric_limits<std::int64_t>::max() / 1000}},
      {"size as text", with("usdcSize", "12.5"), Expect{.size = 12.5}},
      {"size +3", with("usdcSize", " +3 "), Expect{.size = 3}},
      {"size -4", with("usdcSize", -4), Expect{.size = -4}},
      {"size 1e12", with("usdcSize", 1e12), Expect{.size = 1e12}},
      {"type trimmed, upper-cased", with("type", " reward "), Expect{}},
      {"type maker", with("type", "maker_rebate"), Expect{.type = "MAKER_REBATE"}},
      {"hash upper case", with("transactionHash", "0XAB"), Expect{}},
      {"hash bare prefix", with("transactionHash", "0x"), Expect{.hash = ""}},
      {"hash without prefix", with("transactionHash", "ab"), Expect{.hash = ""}},
      {"hash non-hex", with("transactionHash", "0xag"), Expect{.hash = ""}},
      {"hash 128 digits", with("transactionHash", h128), Expect{.hash = h128}},
      {"hash 129 digits", with("transactionHash", h128 + "a"), Expect{.hash = ""}},
      {"hash not a string", with("transactionHash", 12), Expect{.hash = ""}},
      {"hash missing", without("transactionHash"), Expect{.hash = ""}},
      {"size 1.0000001e12", with("usdcSize", 1.0000001e12), std::nullopt},
      {"size inf", with("usdcSize", "inf"), std::nullopt},
      {"size NaN", with("usdcSize", "NaN"), std::nullopt},
      {"size empty", with("usdcSize", ""), std::nullopt},
      {"size null", with("usdcSize", nullptr), std::nullopt},
      {"size true", with("usdcSize", true), std::nullopt},
      {"size missing", without("usdcSize"), std::nullopt},
      {"timestamp 0", with("timestamp", 0), std::nullopt},
      {"timestamp -0", with("timestamp", -0.0), std::nullopt},
      {"timestamp -5", with("timestamp", -5), std::nullopt},
      {"timestamp text", with("timestamp", "soon"), std::nullopt},
      {"timestamp true", with("timestamp", true), std::nullopt},
      {"type other word", with("type", "BONUS"), std::nullopt},
      {"type number", with("type", 1), std::nullopt},
      {"type blank", with("type", "  "), std::nullopt},
      {"not an object", json::array({base}), std::nullopt},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.what);
    const auto got = parse_reward_entry(c.in);
    ASSERT_EQ(got.has_value(), c.out.has_value());
    if (!got) continue;
    EXPECT_EQ(got->type, c.out->type);
    EXPECT_EQ(got->usdcSize, c.out->size);
    EXPECT_EQ(got->timestamp, c.out->ts);
    EXPECT_EQ(got->transactionHash, c.out->hash);
  }
  // 0.5 s truncates to 0, which the window then drops.
  const auto half = parse_reward_entry(with("timestamp", 0.5));
  // A raw 0 is refused by the parser, but 0.5 is positive before truncation, so it gets through
  // with timestamp 0 and the merge has to remove it.
  ASSERT_TRUE(half);
  EXPECT_EQ(half->timestamp, 0);
  EXPECT_TRUE(merge_reward_entries({}, {*half}, 1700000000).empty());
}

TEST(Entries, KeysFromTheCaseFile) {
  // `at` throws when a member is absent, so an incomplete case file fails the test instead of
  // quietly checking nothing.
  for (const auto& c : cases().at("keys")) {
    const auto entry = parse_reward_entry(c.at("entry"));
    ASSERT_TRUE(entry) << c.dump();
    EXPECT_EQ(reward_entry_key(*entry), c.at("key").get<std::string>());
  }
}

TEST(Entries, ReadFromTheCaseFile) {
  for (const auto& c : cases().at("entries")) {
    SCOPED_TRACE(c.dump());
    const auto entry = parse_reward_entry(c.at("raw"));
    const json& want = c.at("entry");
    // A null entry in the case file means that the raw value must be refused.
    if (want.is_null()) {
      EXPECT_FALSE(entry);
      continue;
    }
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->type, want.at("type").get<std::string>());
    EXPECT_EQ(entry->usdcSize, want.at("usdcSize").get<double>());
    EXPECT_EQ(entry->timestamp, want.at("timestamp").get<std::int64_t>());
    EXPECT_EQ(entry->transactionHash, want.at("transactionHash").get<std::string>());
  }
}

TEST(Merge, OrderAndWindowFromTheCaseFile) {
  for (const char* name : {"order", "window"}) {
    SCOPED_TRACE(name);
    const json& c = cases().at(name);
    const auto incoming = entries_of(c.at("incoming"));
    const std::int64_t now = c.at("now");
    // Comparing the written text checks the order and all four fields in one step.
    EXPECT_EQ(reward_entries_json(merge_reward_entries({}, incoming, now)),
              reward_entries_json(entries_of(c.at("ledger"))));
    // Stored entries go through the same window and order.
    EXPECT_EQ(reward_entries_json(merge_reward_entries(incoming, {}, now)),
              reward_entries_json(entries_of(c.at("ledger"))));
  }
}

TEST(Merge, StoredWinsAndTheNewestFiveThousandStay) {
  const std::int64_t now = 1'700'000'000;
  // The two sizes differ only in the seventh decimal, yet the merge treats them as one entry. The
  // size that survives shows which side won.
  const RewardEntry stored{"REWARD", 1.0000001, now, "0x01"};
  const RewardEntry incoming{"REWARD", 1.0000002, now, "0x01"};
  const auto merged = merge_reward_entries({stored}, {incoming}, now);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].usdcSize, 1.0000001);

  std::vector<RewardEntry> many;
  // One entry per second, from now back to now - 5999, all with distinct timestamps. The cap keeps
  // offsets 0 to 4999 and drops the oldest thousand.
  for (int i = 0; i < 6000; ++i) many.push_back({"REWARD", 1, now - i, ""});
  const auto kept = merge_reward_entries({}, many, now);
  ASSERT_EQ(kept.size(), kMaxEntries);
  EXPECT_EQ(kept.front().timestamp, now);
  EXPECT_EQ(kept.back().timestamp, now - 4999);
}

TEST(Writer, Numbers) {
  // Whole numbers keep a ".0", and even 1e12 is written out in full. Small values switch to an
  // exponent below 0.00001: that value stays plain, 9.9e-6 does not. Exponents are not padded, and
  // negative zero keeps its sign.
  const struct {
    double v;
    const char* text;
  } table[] = {
      {12.0, "12.0"},       {0.5, "0.5"},         {1234.5678, "1234.5678"},
      {-3.25, "-3.25"},     {1e-7, "1e-7"},       {1.5e-7, "1.5e-7"},
      {9.9e-6, "9.9e-6"},   {0.00001, "0.00001"}, {1e12, "1000000000000.0"},
      {-0.0, "-0.0"},       {0.0, "0.0"},         {0.1 + 0.2, "0.30000000000000004"},
      {-1e-300, "-1e-300"}, {5e-324, "5e-324"},
  };
  for (const auto& c : table) EXPECT_EQ(format_usdc_size(c.v), c.text) << c.text;
}

TEST(Writer, RandomSizesReadBackBitForBit) {
  // A fixed starting value makes each run test the same numbers. It must not be zero, because the
  // xorshift step below would never leave zero.
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  for (int i = 0; i < 20000; ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    double v;
    // Random bits reinterpreted as a double reach all signs and exponents, including very small
    // values. Those that are not finite or exceed the size limit are skipped.
    std::memcpy(&v, &state, sizeof v);
    if (!std::isfinite(v) || std::fabs(v) > kMaxUsdcSize) continue;
    const std::string text = format_usdc_size(v);
    const json parsed = json::parse(text);
    // Compares bits because == would accept 0.0 in place of -0.0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(parsed.get<double>()), std::bit_cast<std::uint64_t>(v)) << text;
  }
}

TEST(Writer, GoldenFile) {
  // Pins the stored form byte for byte: the version first, a fixed key order, no spaces, and an
  // empty hash written as "" and not left out.
  const std::vector<RewardEntry> entries = {{"REWARD", 12.0, 1700000000, "0xab"},
                                            {"MAKER_REBATE", 1e-7, 1699999999, ""}};
  EXPECT_EQ(
      rewards_ledger_text(entries),
      R"({"version":1,"entries":[{"type":"REWARD","usdcSize":12.0,"timestamp":1700000000,"transactionHash":"0xab"},)"
      R"({"type":"MAKER_REBATE","usdcSize":1e-7,"timestamp":1699999999,"transactionHash":""}]})");
  EXPECT_EQ(reward_entries_json({}), "[]");
}

}  // namespace
}  // namespace zr::ledger
