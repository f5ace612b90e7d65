/*
 * Exercises the answers for the navigator boards and for the service status, calling the answer
 * functions directly without a socket. A request is built from a target string, handed to the
 * answer function with an exchange or a StatusCopy, and the returned body is parsed back to JSON
 * for comparison. Board tests get a new scenario and exchange each. Status tests write one
 * StatusCopy through set_status_copy and read it through two views, the gateway's copy and the
 * status page, which can be taken down separately.
 */
#include "boards.h"

#include <gtest/gtest.h>

#include "common/json.h"
#include "fixtures.h"

namespace zr::sim {
namespace {

// Goes through parse_target, so a query in the target is split as it would be for a real request.
// The result is dereferenced at once, so the target must be well formed.
HttpRequest get(const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {}) {
  HttpRequest r = *parse_target("GET", target, "");
  r.headers = std::move(headers);
  return r;
}

// A body that does not parse becomes JSON null, so a test fails on its comparison instead of
// dereferencing an empty result.
Json body_of(const HttpAnswer& a) { return zr::json::parse_strict(a.body).value_or(Json()); }

// Compares names exactly, case included, and returns the first match, or an empty string when
// there is none.
std::string header_of(const HttpAnswer& a, const std::string& name) {
  for (const auto& [k, v] : a.headers)
    if (k == name) return v;
  return {};
}

class BoardsTest : public ::testing::Test {
 protected:
  // Must stay declared before x_: members are initialised in declaration order, and the exchange
  // is built from this scenario.
  Scenario s_ = testing::demo_board_as_run();
  Exchange x_{s_};
};

TEST_F(BoardsTest, HomeBoardListsTheGamesWithTablesAndRevalidates) {
  const HttpAnswer a = board_answer(x_, {}, get("/navigator/board"));
  ASSERT_EQ(a.status, 200) << a.body;
  const Json b = body_of(a);
  EXPECT_EQ(b["v"], 1);
  EXPECT_EQ(b["complete"], true);
  std::vector<std::string> ids;
  for (const Json& g : b["games"]) ids.push_back(g["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"90001", "90002", "90010"}));
  const Json& first = b["games"][0];
  EXPECT_EQ(first["gameId"], "7001");
  // A game holds positions in the board's shared tags and series tables, not the entries
  // themselves. Reordering a table without rewriting the games would attach wrong labels.
  EXPECT_EQ(b["tags"][first["tags"][0].get<int>()], Json::array({"100350", "soccer", "Soccer"}));
  EXPECT_EQ(b["series"][first["series"].get<int>()][0], "northern-premier");
  EXPECT_GT(first["start"].get<std::int64_t>(), 0);
  // The time is a whole multiple of the period, so reads within one period can carry the same
  // value.
  EXPECT_EQ(b["generatedAt"].get<std::int64_t>() % kBoardPeriodMs, 0);

  const std::string tag = header_of(a, "ETag");
  ASSERT_EQ(tag.front(), '"');
  // Sending back the tag just received yields 304, while a different quoted tag gets the full
  // answer again.
  EXPECT_EQ(board_answer(x_, {}, get("/navigator/board", {{"If-None-Match", tag}})).status, 304);
  EXPECT_EQ(board_answer(x_, {}, get("/navigator/board", {{"If-None-Match", "\"other\""}})).status, 200);
}

TEST_F(BoardsTest, TopicBoardsHoldNonGameEventsAndUnknownTopicsAre404) {
  struct Case {
    std::string slug;
    std::vector<std::string> ids;
  };
  // One event may sit under several topics, as 90020 does. Tennis is a known topic with no events,
  // which is a 200 with an empty list and not the 404 of an unknown slug.
  for (const Case& c : {Case{"sports-futures", {"90020"}}, Case{"soccer", {"90020"}}, Case{"tennis", {}}}) {
    const HttpAnswer a = board_answer(x_, {}, get("/navigator/topics/" + c.slug));
    ASSERT_EQ(a.status, 200) << c.slug;
    const Json board = body_of(a);
    std::vector<std::string> ids;
    for (const Json& e : board["events"]) ids.push_back(e["id"]);
    EXPECT_EQ(ids, c.ids) << c.slug;
  }
  const HttpAnswer missing = board_answer(x_, {}, get("/navigator/topics/no-such-topic"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(body_of(missing)["code"], "topic_not_found");
}

TEST_F(BoardsTest, LiveOverlayIsKeyedByEventId) {
  const Json live = body_of(board_answer(x_, {}, get("/navigator/board/live")));
  EXPECT_EQ(live["games"]["90001"],
            (Json{{"live", true}, {"ended", false}, {"score", "1-0"}, {"period", "1H"}, {"elapsed", "31:00"}}));
  EXPECT_FALSE(live["games"].contains("7001"));
  // Exact equality needs the exchange's clock to stand still between the answer and this read.
  EXPECT_EQ(live["at"], x_.now_ms());
}

TEST_F(BoardsTest, BoardKnobsMarkIncompleteAndOld) {
  BoardOptions o;
  o.complete = false;
  // 30 minutes, or 1'800'000 ms, which the board's time must lag the exchange's clock by exactly.
  o.generated_ago_ms = 30 * 60 * 1000;
  const Json b = body_of(board_answer(x_, o, get("/navigator/board")));
  EXPECT_EQ(b["complete"], false);
  EXPECT_EQ(b["generatedAt"], x_.now_ms() - o.generated_ago_ms);

  auto k = parse_knob({{"action", "board"},
                       {"path", "/navigator/board"},
                       {"service", "gateway"},
                       {"complete", false},
                       {"generated_ago_ms", 5}},
                      "$");
  ASSERT_TRUE(k) << k.error();
  EXPECT_FALSE(k->complete);
  EXPECT_EQ(knob_to_json(*k)["generated_ago_ms"], 5);
  auto warm = parse_knob({{"action", "status"},
                          {"path", "/navigator/board"},
                          {"service", "gateway"},
                          {"status", 503},
                          {"code", "board_warming"}},
                         "$");
  ASSERT_TRUE(warm) << warm.error();
  // The code given in the knob travels in its own field, separate from the status number, for the
  // answer's body.
  EXPECT_EQ(warm->body_code, "board_warming");
  EXPECT_FALSE(parse_knob({{"action", "board"}, {"path", "/ws/market"}}, "$"));
  EXPECT_FALSE(parse_knob({{"action", "board"}, {"path", "/navigator/board"}, {"generated_ago_ms", -1}}, "$"));
}

TEST(StatusCopy, NotAvailableUntilSetThenServedAsGivenOrDown) {
  StatusCopy copy;
  EXPECT_EQ(body_of(status_copy_answer(copy, 1000)), (Json{{"available", false}}));

  const Json maintenance = {{"id", "m1"}, {"name", "Upgrade"}, {"status", "SCHEDULED"}, {"durationMinutes", 30}};
  ASSERT_TRUE(set_status_copy(copy, {{"page", "UNDERMAINTENANCE"}, {"maintenances", Json::array({maintenance})}}));
  const Json served = body_of(status_copy_answer(copy, 1000));
  EXPECT_EQ(served["available"], true);
  EXPECT_EQ(served["stale"], false);
  EXPECT_EQ(served["page"], "UNDERMAINTENANCE");
  // The fetch time is the second argument of status_copy_answer, so the test chooses it.
  EXPECT_EQ(served["fetchedAt"], 1000);
  EXPECT_EQ(served["maintenances"], Json::array({maintenance}));
  // A list that was never set is served as an empty array, so readers need no check for a missing
  // member.
  EXPECT_EQ(served["incidents"], Json::array());

  ASSERT_TRUE(set_status_copy(copy, {{"down", true}}));
  EXPECT_EQ(status_copy_answer(copy, 1000).status, 503);

  // Covers a body that is no object, a list given as text, a page that is a number and a flag that
  // is a string. The copy was left down above, so a half-applied body that reset the flag would
  // show as 200 afterwards.
  for (const Json& bad : {Json::array(), Json{{"incidents", "none"}}, Json{{"page", 3}}, Json{{"down", "yes"}}})
    EXPECT_FALSE(set_status_copy(copy, bad)) << bad.dump();
  EXPECT_EQ(status_copy_answer(copy, 1000).status, 503) << "a refused body changes nothing";
}

TEST(StatusPage, ServesTheDocumentInThePageFormAndGoesDownAlone) {
  StatusCopy copy;
  // Nothing set: a page that is up with nothing on it.
  EXPECT_EQ(
      body_of(status_page_answer(copy, get("/v3/summary.json"))),
      (Json{{"page", {{"status", "UP"}}}, {"activeIncidents", Json::array()}, {"activeMaintenances", Json::array()}}));

  const Json incident = {
      {"id", "i1"}, {"name", "Delays"}, {"status", "INVESTIGATING"}, {"started", "2026-12-15T20:00:00Z"}};
  const Json component = {{"name", "Order book"}, {"status", "DEGRADED_PERFORMANCE"}};
  ASSERT_TRUE(set_status_copy(
      copy, {{"page", "HASISSUES"},
             {"incidents", Json::array({incident})},
             {"maintenances", Json::array({{{"id", "m1"}, {"name", "Upgrade"}, {"durationMinutes", 30}}})},
             {"components", Json::array({component})}}));
  const Json summary = body_of(status_page_answer(copy, get("/v3/summary.json")));
  EXPECT_EQ(summary["page"]["status"], "HASISSUES");
  EXPECT_EQ(summary["activeIncidents"], Json::array({incident}));
  // The page form renames durationMinutes to duration; the gateway's copy keeps the name it was
  // given.
  EXPECT_EQ(summary["activeMaintenances"], (Json::array({{{"id", "m1"}, {"name", "Upgrade"}, {"duration", 30}}})));
  EXPECT_EQ(body_of(status_page_answer(copy, get("/v3/components.json"))),
            (Json{{"components", Json::array({component})}}));
  EXPECT_EQ(status_page_answer(copy, get("/v3/incidents.json")).status, 404);

  // The page down leaves the gateway's copy up, and the other way round.
  ASSERT_TRUE(set_status_copy(copy, {{"page", "UP"}, {"page_down", true}}));
  EXPECT_EQ(status_page_answer(copy, get("/v3/summary.json")).status, 503);
  EXPECT_EQ(status_copy_answer(copy, 1000).status, 200);
  // This body omits page_down, and the page comes back up, so each accepted body replaces the
  // earlier settings instead of merging with them.
  ASSERT_TRUE(set_status_copy(copy, {{"page", "UP"}, {"down", true}}));
  EXPECT_EQ(status_page_answer(copy, get("/v3/summary.json")).status, 200);
  EXPECT_FALSE(set_status_copy(copy, {{"page_down", 1}}));
}

// A scenario's status obeys the same shape rules as the control call, so a bad one fails at load
// and not on the first read.
TEST(StatusPage, AScenarioStatusIsCheckedAtLoad) {
  Json s = testing::small_scenario();
  s["status"] = {{"page", "UNDERMAINTENANCE"}};
  auto parsed = parse_scenario(s.dump(), "s.json");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->status["page"], "UNDERMAINTENANCE");
  s["status"] = {{"incidents", "none"}};
  EXPECT_FALSE(parse_scenario(s.dump(), "s.json"));
}

}  // namespace
}  // namespace zr::sim
