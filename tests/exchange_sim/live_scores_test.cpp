/*
 * Calls the score code in process, with no server or socket: requests built by hand go straight to
 * the gamma, board and aux answer functions, and pins go through the setters of the exchange's
 * LiveScores. The fixture's exchange is the state they share, so a pin set through one call shows
 * up in the next answer read. Stepping that exchange moves the scenario clock, on which the
 * scripted football and tennis scores advance. The cases first read the script, then pin over it,
 * then send refused input and check that the pinned answer still stands. A last test fixes the
 * hash behind the match references.
 */
#include "live_scores.h"

#include <gtest/gtest.h>

#include "boards.h"
#include "common/json.h"
#include "fixtures.h"
#include "maker.h"
#include "rest.h"
#include "trading.h"

namespace zr::sim {
namespace {

// A body that is not strict JSON becomes JSON null here, so a broken answer shows up in the checks
// on its fields.
Json body_of(const HttpAnswer& a) { return zr::json::parse_strict(a.body).value_or(Json()); }

// The parse result is dereferenced unchecked, so the target must be well formed. The app header
// goes on each request because the aux host refuses calls without it; gamma and the boards get it
// too.
HttpRequest request(const std::string& method, const std::string& target, const std::string& body = "") {
  HttpRequest r = *parse_target(method, target, body);
  r.headers = {{"x-zv-app", "d/2.0.51"}};
  return r;
}

// The demo board walked a minute a step, with its per-step trades off: these
// cases move the clock by many simulated minutes and read scores only, and a
// walk of one second a step with trades on every market is slow under the
// sanitizers.
Scenario scores_board() {
  Scenario s = testing::demo_board_as_run();
  s.trade_every_step = false;
  s.step_ms = 60'000;
  return s;
}

class LiveScoresTest : public ::testing::Test {
 protected:
  // Members are built in the order declared: the exchange needs the scenario and trading needs
  // both, so keep this order.
  Scenario s_ = scores_board();
  Exchange x_{s_};
  Trading t_{s_, x_};
  MakerState st_;

  // Counts steps, which are minutes only because scores_board sets step_ms to 60'000.
  void minutes(int n) {
    for (int i = 0; i < n; ++i) x_.step();
  }
  Json game() { return body_of(gamma_answer(x_, request("GET", "/events/90001"))); }
  Json aux(const std::string& target) { return body_of(aux_answer(st_, t_, x_, request("GET", target))); }
  // Names the players in runner order, Marovic first; the answer lists them the other way round.
  Json score() { return aux("/score?p1=Ilsa%20Marovic&p2=Tomas%20Brell"); }
};

TEST_F(LiveScoresTest, FootballFixtureMovesOnTheScenarioClock) {
  // The demo board's fixture kicked off 31 minutes before the run; goals at 12', 34' and 58'.
  const struct {
    // Minutes since the start of the test, not since the previous row. The loop steps by the
    // difference (3 to 14 is 11 steps), so the rows must stay in ascending order.
    int after_minutes;
    const char* score;
    const char* period;
    // The match clock leaves out the break: 31 steps in, 62 minutes have passed since kick-off,
    // and less 15 for half-time that reads 47:00. During the break it holds at 45:00, and after
    // the end at 90:00.
    const char* elapsed;
    bool live;
  } cases[] = {
      {0, "1-0", "1H", "31:00", true},  {3, "1-1", "1H", "34:00", true},  {14, "1-1", "HT", "45:00", true},
      {31, "1-1", "2H", "47:00", true}, {43, "2-1", "2H", "59:00", true}, {80, "2-1", "FT", "90:00", false},
  };
  int at = 0;
  for (const auto& c : cases) {
    minutes(c.after_minutes - at);
    at = c.after_minutes;
    const Json g = game();
    EXPECT_EQ(g.value("score", ""), c.score) << at;
    EXPECT_EQ(g.value("period", ""), c.period) << at;
    EXPECT_EQ(g.value("elapsed", ""), c.elapsed) << at;
    // The default is the opposite of what is expected, so a missing field fails here instead of
    // passing by luck.
    EXPECT_EQ(g.value("live", !c.live), c.live) << at;
    EXPECT_EQ(g.value("ended", c.live), !c.live) << at;
    EXPECT_FALSE(g.contains("score_script"));
  }
}

TEST_F(LiveScoresTest, ControlPortPinsTheFootballScore) {
  LiveScores& live = x_.live_scores();
  const Json pin = {{"eventId", "90001"}, {"score", "3-2"}, {"period", "2H"},
                    {"elapsed", "77:10"}, {"live", true},   {"ended", false}};
  ASSERT_EQ(live.set_football(s_, request("POST", "/football-score", pin.dump())).status, 200);
  // The pin must outlast the clock: even the elapsed time stays at 77:10 after two more steps.
  minutes(2);
  const Json g = game();
  EXPECT_EQ(g["score"], "3-2");
  EXPECT_EQ(g["elapsed"], "77:10");
  EXPECT_EQ(g["live"], true);
  EXPECT_EQ(live.set_football(s_, request("POST", "/football-score", R"({"eventId":"nope"})")).status, 404);
  EXPECT_EQ(live.set_football(s_, request("POST", "/football-score", R"({"eventId":"90001","live":"yes"})")).status,
            422);
  // Neither refused call, the unknown event or the live flag of the wrong type, has touched the
  // earlier pin.
  EXPECT_EQ(game()["score"], "3-2");
}

TEST_F(LiveScoresTest, EventStateReachesGammaAndTheBoards) {
  LiveScores& live = x_.live_scores();
  const auto set = [&](const Json& body) {
    return live.set_event_state(s_, request("POST", "/event-state", body.dump())).status;
  };
  // An event that is not on the board comes back as null, which the closed case below relies on.
  const auto live_game = [&] {
    return body_of(board_answer(x_, {}, request("GET", "/navigator/board/live")))["games"]["90001"];
  };
  ASSERT_EQ(set({{"event", "90001"}, {"score", "2-2"}, {"period", "2H"}, {"elapsed", "88:00"}}), 200);
  EXPECT_EQ(game()["score"], "2-2");
  EXPECT_EQ(live_game()["elapsed"], "88:00");
  // A later call keeps what it does not name; the script no longer moves the score.
  ASSERT_EQ(set({{"event", "90001"}, {"live", false}, {"ended", true}}), 200);
  minutes(1);
  EXPECT_EQ(game()["score"], "2-2");
  EXPECT_EQ(live_game(),
            (Json{{"live", false}, {"ended", true}, {"score", "2-2"}, {"period", "2H"}, {"elapsed", "88:00"}}));
  // Closed: inactive in gamma and off the boards.
  ASSERT_EQ(set({{"event", "90001"}, {"closed", true}}), 200);
  EXPECT_EQ(game()["active"], false);
  EXPECT_TRUE(live_game().is_null());
  for (const Json& bad : {Json{{"event", "nope"}}, Json{{"event", "90010"}, {"live", "yes"}},
                          Json{{"event", "90010"}, {"score", 3}}, Json{{"event", "90010"}, {"winner", "a"}}})
    EXPECT_NE(set(bad), 200) << bad.dump();
  // The last refused body named a winner; none of it may have been stored.
  EXPECT_FALSE(body_of(gamma_answer(x_, request("GET", "/events/90010"))).contains("winner"));
}

TEST_F(LiveScoresTest, TennisMatchListsItsPlayersOppositeToTheRunnersAndReachesATiebreak) {
  Json a = score();
  EXPECT_EQ(a["found"], true);
  EXPECT_EQ(a["players"], (Json{{"p1", "Tomas Brell"}, {"p2", "Ilsa Marovic"}}));
  EXPECT_EQ(a["games"], (Json{{"p1", 0}, {"p2", 0}}));
  minutes(3);
  a = score();
  // Marovic (runner 1, the host's p2) won two of the first three games.
  EXPECT_EQ(a["games"], (Json{{"p1", 1}, {"p2", 2}}));
  // One entry per score reached, starting at 0-0, so three games give four pairs. Each pair is in
  // the host's order and the last equals the games above.
  EXPECT_EQ(a["trail"], Json::parse("[[0,0],[0,1],[1,1],[1,2]]"));
  minutes(19);
  a = score();
  EXPECT_EQ(a["sets"], (Json{{"p1", 0}, {"p2", 1}}));
  EXPECT_EQ(a["games"], (Json{{"p1", 6}, {"p2", 6}}));
  EXPECT_EQ(a["inTiebreak"], true);
  // Tiebreak points are plain integers, unlike the "40" and "AD" of an ordinary game.
  EXPECT_TRUE(a["points"]["p1"].is_number_integer());
  // The set in progress is listed too: 6 games from the set Marovic won, then 6 in the current
  // one.
  EXPECT_EQ(a["setScores"]["p2"], Json::parse("[6,6]"));
  // The reference alone finds the match too.
  EXPECT_EQ(aux("/score?p1=x&p2=y&ref=" + event_ref("90010"))["found"], true);
  // The reference is the hash of the event id; the bare id does not match.
  EXPECT_EQ(aux("/score?p1=x&p2=y&ref=90010")["found"], false);
}

TEST_F(LiveScoresTest, ControlPortPinsTheTennisScoreAndTheList) {
  LiveScores& live = x_.live_scores();
  const Json pin = {{"eventId", "90010"},
                    {"sets", {{"p1", 1}, {"p2", 0}}},
                    {"games", {{"p1", 5}, {"p2", 3}}},
                    {"points", {{"p1", "AD"}, {"p2", "40"}}},
                    {"server", "p1"},
                    {"trail", Json::parse("[[4,3],[5,3]]")}};
  ASSERT_EQ(live.set_tennis(s_, request("POST", "/tennis-score", pin.dump())).status, 200);
  const Json a = score();
  // Given in runner order, answered in the host's.
  EXPECT_EQ(a["games"], (Json{{"p1", 3}, {"p2", 5}}));
  EXPECT_EQ(a["points"], (Json{{"p1", "40"}, {"p2", "AD"}}));
  EXPECT_EQ(a["server"], "p2");
  EXPECT_EQ(a["trail"], Json::parse("[[3,4],[3,5]]"));
  // Found set to false hides the match, although a full score was pinned just before.
  ASSERT_EQ(live.set_tennis(s_, request("POST", "/tennis-score", R"({"eventId":"90010","found":false})")).status, 200);
  EXPECT_EQ(score()["found"], false);

  EXPECT_EQ(aux("/tennis")["rev"], "r1");
  const HttpAnswer set = live.set_tennis_list(request("POST", "/tennis-list", R"({"ids":["0xaa"],"eventIds":["e9"]})"));
  ASSERT_EQ(set.status, 200);
  // A since value behind the current revision gets the whole list; one equal to it, as below, is
  // told nothing changed.
  const Json list = aux("/tennis?since=r1");
  EXPECT_EQ(list["unchanged"], false);
  EXPECT_EQ(list["rev"], "r2");
  EXPECT_EQ(list["ids"], Json::array({"0xaa"}));
  EXPECT_EQ(aux("/tennis?since=r2")["unchanged"], true);
  EXPECT_EQ(live.set_tennis_list(request("POST", "/tennis-list", R"({"ids":[1]})")).status, 422);
}

// The fallback price: the live book until the control port pins an answer,
// which then serves every market of the match, by condition id or event id.
TEST_F(LiveScoresTest, ControlPortPinsTheTennisPrice) {
  LiveScores& live = x_.live_scores();
  // The match winner of the demo board's tennis match.
  const std::string winner = "0x87e37070ed0eb3f72b3c58ee50af17890e61ad67f1c1024639a6f65c60d0b23e";
  const auto pin = [&](const Json& body) {
    return live.set_tennis_price(s_, request("POST", "/tennis-price", body.dump())).status;
  };
  const Json book = aux("/price?conditionId=" + winner);
  EXPECT_EQ(book["found"], true);
  // Prices list the players in runner order, unlike the score answer.
  EXPECT_EQ(book["p1"], "Ilsa Marovic");
  EXPECT_GT(book["priceA"].get<double>(), 0);

  // Each pin replaces the one before: the third row names no priceA and no reversed, and gets 0.0
  // and the usual order back, not 0.4 and swapped names. Reversing swaps names and prices
  // together, so Marovic stays at 0.6. The row with found false must come last, since the final
  // check expects it.
  const struct {
    Json body;
    Json answer;
  } cases[] = {
      {{{"eventId", "90010"}, {"priceA", 0.6}, {"priceB", 0.4}},
       {{"found", true}, {"priceA", 0.6}, {"priceB", 0.4}, {"p1", "Ilsa Marovic"}, {"p2", "Tomas Brell"}}},
      {{{"eventId", "90010"}, {"priceA", 0.6}, {"priceB", 0.4}, {"reversed", true}},
       {{"found", true}, {"priceA", 0.4}, {"priceB", 0.6}, {"p1", "Tomas Brell"}, {"p2", "Ilsa Marovic"}}},
      {{{"eventId", "90010"}, {"priceB", nullptr}},
       {{"found", true}, {"priceA", 0.0}, {"priceB", 0.0}, {"p1", "Ilsa Marovic"}, {"p2", "Tomas Brell"}}},
      {{{"eventId", "90010"}, {"found", false}}, {{"found", false}}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(pin(c.body), 200) << c.body.dump();
    EXPECT_EQ(aux("/price?conditionId=" + winner), c.answer) << c.body.dump();
    EXPECT_EQ(aux("/price?eventId=90010"), c.answer) << c.body.dump();
  }
  // In turn: an unknown event, a price above 1, a price given as text, and a number where a
  // boolean belongs.
  for (const Json& bad : {Json{{"eventId", "nope"}}, Json{{"eventId", "90010"}, {"priceA", 1.5}},
                          Json{{"eventId", "90010"}, {"priceA", "0.5"}}, Json{{"eventId", "90010"}, {"reversed", 1}}})
    EXPECT_NE(pin(bad), 200) << bad.dump();
  EXPECT_EQ(aux("/price?eventId=90010"), (Json{{"found", false}}));
}

TEST(EventRef, IsFnv1aOverUtf16UnitsInBase36) {
  EXPECT_EQ(event_ref(""), "ztntfp");
  // The 32-bit hash: 2166136261 xor 97, times 16777619, modulo 2^32, is 3826002220, which is
  // 1r9wi7g in base 36.
  EXPECT_EQ(event_ref("a"), "1r9wi7g");
  // U+0101 is one unit, not its two UTF-8 bytes.
  EXPECT_EQ(event_ref("\xc4\x81"), "14dito");
}

}  // namespace
}  // namespace zr::sim
