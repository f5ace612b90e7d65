#include "crash_report/redaction.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using zr::journal::redact_private_keys;

const std::string hex64 = "0123456789abcdefABCDEF0123456789abcdef0123456789abcdef0123456789";

TEST(Redaction, TextTable) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"key 0x" + hex64 + " end", "key [REDACTED-PK] end"},
      {"0X" + hex64, "[REDACTED-PK]"},
      {"0x" + hex64.substr(0, 63), "0x" + hex64.substr(0, 63)},  // 63 digits stay
      {"0x" + hex64 + "f", "[REDACTED-PK]f"},                    // 65: the last digit stays
      {"word0x" + hex64, "word[REDACTED-PK]"},                   // glued to a word, the word kept
      {hex64, "[REDACTED-PK]"},                                  // bare 64 hex digits too
      {"a 0x" + hex64 + " and 0x" + hex64, "a [REDACTED-PK] and [REDACTED-PK]"},
      {"no key here 0x12", "no key here 0x12"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_private_keys(c.in), c.out) << c.in;
}

TEST(Redaction, EveryStringOfACrashEventAndNothingElse) {
  const std::string key = "0x" + hex64;
  nlohmann::json event = {
      {"message", "failed with " + key},
      {"exception", {{{"type", "Err" + key}, {"value", key}, {"frames", {{{"vars", {{"pk", key}}}}}}}}},
      {"breadcrumbs", {{{"message", "ok"}, {"data", {{"k", key}}}}}},
      {"extra", {{"x", key}, {"n", 5}}},
      {"tags", {{"t", "plain"}}},
  };
  const auto out = zr::journal::scrub_crash_event(event);
  EXPECT_EQ(out["message"], "failed with [REDACTED-PK]");
  EXPECT_EQ(out["exception"][0]["type"], "Err[REDACTED-PK]");
  EXPECT_EQ(out["exception"][0]["value"], "[REDACTED-PK]");
  EXPECT_EQ(out["exception"][0]["frames"][0]["vars"]["pk"], "[REDACTED-PK]");
  EXPECT_EQ(out["breadcrumbs"][0]["data"]["k"], "[REDACTED-PK]");
  EXPECT_EQ(out["breadcrumbs"][0]["message"], "ok");
  EXPECT_EQ(out["extra"]["x"], "[REDACTED-PK]");
  EXPECT_EQ(out["extra"]["n"], 5);
  EXPECT_EQ(out["tags"]["t"], "plain");
}

}  // namespace
