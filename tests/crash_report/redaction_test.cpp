/*
 * Checks that hex runs of 64 digits, with or without a 0x prefix, come out as the marker
 * [REDACTED-PK], while shorter runs, numbers and the surrounding text stay as they were. The text
 * table feeds single strings to the basic function, and the JSON tests send nested documents
 * through the crash-event scrubber. The member-name table also runs the in-place redactor and the
 * journal's line writer on the same inputs and holds all three to one expected result.
 */
#include "common/redaction.h"

#include "crash_report/journal.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using zr::journal::redact_private_keys;

// Holds 64 digits with a to f in both cases, so a matcher that knows only one case fails. The
// length matters too: cases below take one digit off or add one to probe the edges.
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

// Member names are redacted like values, at any depth and inside arrays of
// objects; names that become equal both stay, in their order, so the record
// keeps its shape. The journal's line and the crash event agree.
TEST(Redaction, MemberNamesAtEveryDepth) {
  const std::string key = "0x" + hex64;
  const std::string other = "0x" + std::string(64, 'e');
  struct Case {
    std::string name;
    nlohmann::json in, out;
  };
  // nlohmann::json keeps object members sorted by name, and that order decides which one gets
  // "#2". Where the marker is already a name, "0x0123..." sorts before "[REDACTED-PK]" ('0' is
  // 0x30, '[' is 0x5B), so the renamed key takes the bare marker and the older member moves to
  // "#2".
  const std::vector<Case> cases = {
      {"top level", {{key, 12}}, {{"[REDACTED-PK]", 12}}},
      {"nested", {{"phases", {{"a", {{"k" + key + "z", true}}}}}}, {{"phases", {{"a", {{"k[REDACTED-PK]z", true}}}}}}},
      {"in an array of objects",
       {{"list", {{{hex64, 1}}, {{"plain", 2}}}}},
       {{"list", {{{"[REDACTED-PK]", 1}}, {{"plain", 2}}}}}},
      {"name and value both", {{"data", {{key, key}}}}, {{"data", {{"[REDACTED-PK]", "[REDACTED-PK]"}}}}},
      {"two names that collide", {{key, 1}, {other, 2}}, {{"[REDACTED-PK]", 1}, {"[REDACTED-PK]#2", 2}}},
      {"collision with a name already there",
       {{"[REDACTED-PK]", "was"}, {key, "key"}},
       {{"[REDACTED-PK]", "key"}, {"[REDACTED-PK]#2", "was"}}},
      {"unchanged names", {{"phases", {{"boot", 3}}}}, {{"phases", {{"boot", 3}}}}},
  };
  for (const auto& c : cases) {
    auto value = c.in;
    // The return value tells whether anything changed: true for each case but the last, whose
    // names hold no key.
    EXPECT_EQ(zr::journal::redact_json_strings(value), c.in != c.out) << c.name;
    EXPECT_EQ(value, c.out) << c.name;
    EXPECT_EQ(zr::journal::scrub_crash_event(nlohmann::json{{"extra", c.in}})["extra"], c.out) << c.name;
    // Takes the untouched input, so the journal line has to do its own redaction.
    const std::string line = zr::journal::journal_line(c.in);
    EXPECT_EQ(line, c.out.dump() + "\n") << c.name;
    EXPECT_EQ(line.find(hex64), std::string::npos) << c.name;
  }
}

}  // namespace
