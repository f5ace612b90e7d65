/*
 * Checks the commands with which pages report health figures: which payloads they accept, what
 * they put in the journal queue, and what becomes a breadcrumb instead. Each test calls commands
 * through the dispatcher, then drains the shared queue or reads the client's breadcrumbs. The
 * payload's types are checked first; the caller's label then decides whether anything is kept.
 * Telemetry goes to the queue, the health breadcrumb does not.
 */
#include "crash_report/health.h"

#include <gtest/gtest.h>

#include "commands_fixture.h"
#include "crash_report/client.h"

namespace {

using namespace zr::testing;

class HealthCommands : public ::testing::Test {
 protected:
  // Besides dropping what earlier tests left, the program's first call publishes the queue; a
  // record sent before that would have nowhere to go.
  void SetUp() override { drain_queue(); }
  Commands c{zr::journal::health_rows()};
};

// The keys of a record as its line will hold them (the journal's byte order).
std::vector<std::string> line_keys(const json& record) {
  // nlohmann::json walks its keys in byte order, capitals before small letters, so oTo comes
  // before oth.
  const json line = json::parse(zr::journal::journal_line(record));
  std::vector<std::string> keys;
  for (const auto& [k, v] : line.items()) keys.push_back(k);
  return keys;
}

TEST_F(HealthCommands, EachPayloadFamilyRefusesWhatIsNotItsOwnType) {
  struct Case {
    const char* command;
    const char* key;
    const char* payload;  // JSON text
    const char* reason;   // a part of the refusal, or empty when accepted
  };
  // A number's JSON form decides: 2.0 and 1e2 are whole but parse as floats, so they are refused.
  // 18446744073709551615 is the largest unsigned 64-bit count; one more no longer fits an integer
  // and is refused. An array fills the fields by position, so five values fit StallCounts and a
  // sixth is an error. An unknown key such as other is ignored. In the breadcrumb the two counts
  // stop at 4294967295, while uptime_sec may go beyond that.
  const Case cases[] = {
      // Counts: plain non-negative integers only.
      {"record_main_thread_stalls", "counts", R"({"count":2.5})", "`count`"},
      {"record_main_thread_stalls", "counts", R"({"count":2.0})", "`count`"},
      {"record_main_thread_stalls", "counts", R"({"count":-1})", "`count`"},
      {"record_main_thread_stalls", "counts", R"({"count":"12"})", "`count`"},
      {"record_main_thread_stalls", "counts", R"({"count":true})", "`count`"},
      {"record_main_thread_stalls", "counts", R"({"count":null})", "`count`"},
      {"record_main_thread_stalls", "counts", R"({"count":1e2})", "`count`"},
      {"record_main_thread_stalls", "counts", R"({"count":18446744073709551616})", "`count`"},
      {"record_main_thread_stalls", "counts", R"({"count":18446744073709551615,"other":"x"})", ""},
      {"record_main_thread_stalls", "counts", "[1,2,3,4,5]", ""},
      {"record_main_thread_stalls", "counts", "[1,2,3,4,5,6]", "struct StallCounts with 5"},
      {"record_main_thread_stalls", "counts", "null", "expected struct StallCounts"},
      {"record_main_thread_stalls", "counts", "7", "expected struct StallCounts"},
      {"record_market_open", "phases", R"("x")", "expected struct MarketOpenPhases"},
      {"record_market_open", "phases", R"({"owed":300.0})", "`owed`"},
      {"record_window_memory", "memory", R"({"stream":5})", "`stream`"},
      {"record_window_memory", "memory", "false", "expected struct WindowMemory"},
      {"record_egress_counters", "counts", R"({"modeProxy":1})", "`modeProxy`"},
      {"record_egress_counters", "counts", R"({"stream":null})", "`stream`"},
      {"record_egress_counters", "counts", "null", "expected struct EgressCounts"},
      // The breadcrumb's two 32-bit counts.
      {"record_health_breadcrumb", "payload", R"({"listener_count":4294967295})", ""},
      {"record_health_breadcrumb", "payload", R"({"listener_count":4294967296})", "`listener_count`"},
      {"record_health_breadcrumb", "payload", R"({"window_count":4294967296})", "`window_count`"},
      {"record_health_breadcrumb", "payload", R"({"uptime_sec":4294967296})", ""},
      {"record_health_breadcrumb", "payload", R"({"window_label":null})", "`window_label`"},
      {"record_health_breadcrumb", "payload", R"([1,2,3,"main"])", ""},
      {"record_health_breadcrumb", "payload", R"([1,2,3,"main",5])", "struct HealthBreadcrumb with 4"},
      {"record_health_breadcrumb", "payload", "null", "expected struct HealthBreadcrumb"},
  };
  // Five cases are accepted: two stall reports, which are queued, and three breadcrumbs, which are
  // not. That gives the 2 records expected after the loop.
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.command) + " " + k.payload);
    const Answer a = c.call(k.command, {{k.key, json::parse(k.payload)}}, "main");
    if (*k.reason == '\0') {
      EXPECT_TRUE(a.ok) << a.text;
      continue;
    }
    EXPECT_FALSE(a.ok);
    const std::string prefix = "invalid args `" + std::string(k.key) + "` for command `" + k.command + "`: ";
    EXPECT_EQ(a.text.rfind(prefix, 0), 0u) << a.text;
    EXPECT_NE(a.text.find(k.reason), std::string::npos) << a.text;
  }
  // Only the accepted telemetry calls reached the queue.
  EXPECT_EQ(drain_queue().size(), 2u);
}

TEST_F(HealthCommands, RecordsCarryTheShortKeysInTheJournalsOrder) {
  struct Case {
    const char* command;
    const char* key;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"record_main_thread_stalls", "counts", {"k", "n", "severe", "sid", "t", "totalMs", "windowMs", "worstMs"}},
      {"record_market_open", "phases", {"k", "navMs", "owed", "paintMs", "readsMs", "seedMs", "sid", "t"}},
      {"record_window_memory",
       "memory",
       {"busyMs", "dom", "heap", "heapLim", "heapTot", "k", "kind", "n", "q", "s", "sid", "t", "tq", "wRe",
        "wSendFail"}},
      {"record_egress_counters", "counts", {"blk", "deg", "gwFail", "gwL", "gwOk",  "k",  "mode", "n",
                                            "oOk", "oTo", "oth",    "pB",  "rb",    "rl", "s",    "sdA",
                                            "sdS", "sid", "stale",  "t",   "wFail", "wOk"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.command);
    // An empty payload is enough: absent fields take defaults and are still written, so each line
    // has its full set of keys.
    ASSERT_TRUE(c.call(k.command, {{k.key, json::object()}}, "main").ok);
    const auto queued = drain_queue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(line_keys(queued[0]), k.keys);
  }
}

TEST_F(HealthCommands, ValuesAreJournaledAsGivenWithTheTwoConversions) {
  // The largest 64-bit value must arrive unchanged; a trip through a double would round it.
  c.call("record_main_thread_stalls", {{"counts", {{"worstMs", 18446744073709551615ull}}}}, "main");
  c.call("record_market_open", {{"phases", {{"navMs", 5}, {"later", 9}}}}, "main");
  c.call("record_window_memory", {{"memory", {{"stream", "0a1b2c3d"}, {"seq", 4}}}}, "main");
  // modeProxy becomes the word under mode, and pingLt300 lands in the second of pB's four places.
  // The capital A makes the stream token unacceptable, so "x" is written instead.
  c.call("record_egress_counters", {{"counts", {{"modeProxy", true}, {"pingLt300", 2}, {"stream", "0A1b2c3d"}}}},
         "0x1:::marketView");
  c.call("record_egress_counters", {{"counts", json::object()}}, "main");
  const auto q = drain_queue();
  ASSERT_EQ(q.size(), 5u);
  EXPECT_EQ(q[0]["worstMs"], 18446744073709551615ull);
  EXPECT_EQ(q[0]["n"], 0);
  EXPECT_EQ(q[1]["navMs"], 5);
  EXPECT_EQ(q[1]["seedMs"], 0);
  // A key the command doesn't know is left out, not refused.
  EXPECT_FALSE(q[1].contains("later"));
  EXPECT_EQ(q[2]["s"], "0a1b2c3d");
  EXPECT_EQ(q[2]["kind"], "main");
  EXPECT_EQ(q[2]["n"], 4);
  EXPECT_EQ(q[3]["mode"], "proxy");
  EXPECT_EQ(q[3]["pB"], json::array({0, 2, 0, 0}));
  EXPECT_EQ(q[3]["s"], "x");
  EXPECT_EQ(q[4]["mode"], "direct");
  EXPECT_EQ(q[4]["pB"], json::array({0, 0, 0, 0}));
  // A token passes as eight lowercase hex digits. Of these, one is a digit short, one a digit
  // long, one has a g and one is empty, and each becomes "x".
  for (const char* token : {"0a1b2c3", "0a1b2c3d4", "0a1b2c3g", ""}) EXPECT_EQ(zr::journal::anon_token(token), "x");
}

TEST_F(HealthCommands, StatsWindowsAreAnsweredNullAndJournalNothingButABadPayloadIsStillRefused) {
  // The prefix radar- alone marks a stats window; nothing needs to follow it.
  for (const char* caller : {"radar-1", "radar-"}) {
    EXPECT_EQ(c.call("record_main_thread_stalls", {{"counts", json::object()}}, caller).text, "null");
    // The payload is decoded before the label counts, so a negative count is an error even here.
    EXPECT_FALSE(c.call("record_main_thread_stalls", {{"counts", {{"count", -1}}}}, caller).ok);
  }
  EXPECT_TRUE(drain_queue().empty());
  // The match is case-sensitive and needs the hyphen, so both of these are journaled; the first
  // one's label fits no known kind.
  for (const char* caller : {"Radar-1", "radar"}) c.call("record_window_memory", {{"memory", json::object()}}, caller);
  const auto q = drain_queue();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0]["kind"], "unknown");
}

TEST_F(HealthCommands, TheBreadcrumbCarriesTheKindNeverTheLabel) {
  // This label maps to the kind marketUndock, and that word is all the breadcrumb may keep of it.
  const std::string label = "0xabc:::marketView";
  ASSERT_TRUE(c.call("record_health_breadcrumb",
                     {{"payload",
                       {{"listener_count", 41},
                        {"uptime_sec", 300},
                        {"window_count", 3},
                        {"window_label", label},
                        {"extra", 1}}}},
                     "main")
                  .ok);
  auto crumbs = zr::crash::breadcrumbs();
  ASSERT_FALSE(crumbs.empty());
  // b refers into crumbs, so it must not be used once crumbs is assigned again below.
  const auto& b = crumbs.back();
  EXPECT_EQ(b.category, "app.health");
  EXPECT_EQ(b.type, "default");
  EXPECT_EQ(b.level, "info");
  EXPECT_EQ(b.message, "listeners=41 uptime=300s windows=3");
  // Comparing the whole object also shows that the unknown key extra and the raw label were left
  // out.
  EXPECT_EQ(b.data,
            (json{{"listener_count", 41}, {"uptime_sec", 300}, {"window_count", 3}, {"window_kind", "marketUndock"}}));
  EXPECT_GT(b.timestamp, 0u);

  c.call("record_health_breadcrumb", {{"payload", json::object()}}, "main");
  crumbs = zr::crash::breadcrumbs();
  EXPECT_EQ(crumbs.back().message, "listeners=0 uptime=0s windows=0");
  EXPECT_EQ(crumbs.back().data["window_kind"], "unknown");

  const std::size_t before = crumbs.size();
  EXPECT_EQ(c.call("record_health_breadcrumb", {{"payload", json::object()}}, "radar-2").text, "null");
  EXPECT_EQ(zr::crash::breadcrumbs().size(), before);
  EXPECT_TRUE(drain_queue().empty());  // nothing of it goes to the journal
}

}  // namespace
