/*
 * Checks the REST answers of a simulated exchange by calling the answer functions directly, with
 * no server or socket in between. A method, target and body go through parse_target, then
 * gamma_answer or clob_answer turns the request and an Exchange into a status and a JSON body.
 * Tests on the Rest fixture share one small scenario, which googletest builds afresh for each
 * test, so no state passes between them. Tests that need an altered scenario edit its JSON and
 * build their own Exchange.
 */
#include "rest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/json.h"
#include "fixtures.h"

namespace zr::sim {
namespace {

class Rest : public ::testing::Test {
 protected:
  Rest() : s_(*parse_scenario(testing::small_scenario().dump(), "t.json")), x_(s_) {}

  HttpAnswer get(const std::string& target, bool gamma) {
    auto r = parse_target("GET", target, "");
    EXPECT_TRUE(r) << target;
    return gamma ? gamma_answer(x_, *r) : clob_answer(x_, *r);
  }
  // Error bodies are parsed as well, so a test can pass the expected status and read the "error"
  // field of a 400 or 404. The body is printed with a status mismatch to show which answer came
  // back.
  Json get_json(const std::string& target, bool gamma, int status = 200) {
    const HttpAnswer a = get(target, gamma);
    EXPECT_EQ(a.status, status) << target << " " << a.body;
    return *zr::json::parse_strict(a.body);
  }
  Json post(const std::string& path, const std::string& body, int status = 200) {
    auto r = parse_target("POST", path, body);
    const HttpAnswer a = clob_answer(x_, *r);
    EXPECT_EQ(a.status, status) << path << " " << a.body;
    return *zr::json::parse_strict(a.body);
  }
  // Keeps the order of the answer, so comparing the result with a list checks sorting as well as
  // membership.
  static std::vector<std::string> ids(const Json& events) {
    std::vector<std::string> out;
    for (const Json& e : events) out.push_back(e["id"]);
    return out;
  }

  // Members are initialised in the order they are declared, and x_ is constructed from s_, so s_
  // has to stay above it.
  Scenario s_;
  Exchange x_;
};

TEST_F(Rest, EventFilters) {
  using V = std::vector<std::string>;
  // Repeating a key widens the match, while different keys narrow it: two series_slug values still
  // find e1, but tag_id=1 gives e1 and e2 until exclude_tag_id=9 drops e2. Without an order key
  // the scenario's order holds, so id=e3&id=e1 answers e1 before e3.
  const std::vector<std::pair<std::string, V>> cases = {
      {"/events", {"e1", "e2", "e3"}},
      {"/events?tag_id=1", {"e1", "e2"}},
      {"/events?tag_slug=tennis", {"e3"}},
      {"/events?tag_id=1&exclude_tag_id=9", {"e1"}},
      {"/events?series_id=s1", {"e1"}},
      {"/events?series_slug=league-a&series_slug=other", {"e1"}},
      {"/events?slug=alder-birch-2026-12-15-more-markets", {"e2"}},
      {"/events?id=e3&id=e1", {"e1", "e3"}},
      {"/events?active=true&closed=false", {"e1", "e3"}},
      {"/events?closed=true", {"e2"}},
      {"/events?live=true", {"e1"}},
      {"/events?limit=1&offset=1", {"e2"}},
      {"/events?start_date_min=2026-12-16T00:00:00Z", {"e3"}},
      {"/events?end_date_max=2026-12-15T23:00:00Z", {"e1", "e2"}},
      {"/events?order=volume24hr&ascending=false", {"e2", "e3", "e1"}},
      {"/events?tag_id=1&version=v1&version=v2", {"e1", "e2"}},
  };
  for (const auto& [target, want] : cases) EXPECT_EQ(ids(get_json(target, true)), want) << target;
  // A value that can't be read is refused with 422 rather than ignored, since ignoring it would
  // quietly return an unfiltered list.
  for (const char* bad : {"/events?active=yes", "/events?limit=x", "/events?version=v9"})
    EXPECT_EQ(get(bad, true).status, 422) << bad;
}

// The page asks with toISOString() (milliseconds) while events carry whole
// seconds; as texts "…:00Z" sorts after "…:00.000Z", so equal instants fell
// outside a max bound.
TEST_F(Rest, OrderAnyFieldAndCompareInstants) {
  using V = std::vector<std::string>;
  // Without ascending the sort is descending, and ties keep the scenario's order: startDate gives
  // e3, e1, e2, where a plain reversal of the ascending list would give e3, e2, e1. Bounds include
  // the instant itself, so 12:00:00.000Z finds e3 as both min and max, while one millisecond past
  // it on either side finds nothing. An unknown key such as _ has no effect.
  const std::vector<std::pair<std::string, V>> cases = {
      {"/events?order=title&ascending=true", {"e1", "e2", "e3"}},
      {"/events?order=title&ascending=false", {"e3", "e2", "e1"}},
      {"/events?order=startDate&ascending=true", {"e1", "e2", "e3"}},
      {"/events?order=startDate", {"e3", "e1", "e2"}},
      // Only e3 has a startTime: the rest follow in either direction.
      {"/events?order=startTime&ascending=true", {"e3", "e1", "e2"}},
      {"/events?order=startTime&ascending=false", {"e3", "e1", "e2"}},
      {"/events?order=volume24hr&ascending=true", {"e1", "e3", "e2"}},
      {"/events?start_time_max=2026-12-16T12:00:00.000Z", {"e3"}},
      {"/events?start_time_min=2026-12-16T12:00:00.000Z", {"e3"}},
      {"/events?start_time_max=2026-12-16T11:59:59.999Z", {}},
      {"/events?start_time_min=2026-12-16T12:00:00.001Z", {}},
      {"/events?end_date_max=2026-12-15T22:00:00.000Z", {"e1", "e2"}},
      {"/events?end_date_min=2026-12-15T22:00:00.5Z&end_date_max=2026-12-16T22:00:00Z", {"e3"}},
      {"/events?tag_slug=soccer&related_tags=true&_=117520000", {"e1", "e2"}},
      {"/events?frequency_tag_slug=props", {"e2"}},
      {"/events?tag_slug=soccer&frequency_tag_slug=tennis", {}},
  };
  for (const auto& [target, want] : cases) EXPECT_EQ(ids(get_json(target, true)), want) << target;
  // A date without a time is refused, as is any boolean not spelled true or false, such as 1.
  for (const char* bad : {"/events?start_time_min=2026-12-16", "/events?end_date_max=soon", "/events?related_tags=1",
                          "/events?order=title&ascending=up"})
    EXPECT_EQ(get(bad, true).status, 422) << bad;
}

TEST_F(Rest, KeysetPagesEndWithoutCursor) {
  Json first = get_json("/events/keyset?limit=2", true);
  EXPECT_EQ(ids(first["events"]), (std::vector<std::string>{"e1", "e2"}));
  ASSERT_TRUE(first["next_cursor"].is_string());
  // Three events at two a page leave one for the second page. The missing next_cursor key is what
  // tells a client to stop.
  Json second = get_json("/events/keyset?limit=2&after_cursor=" + first["next_cursor"].get<std::string>(), true);
  EXPECT_EQ(ids(second["events"]), (std::vector<std::string>{"e3"}));
  EXPECT_FALSE(second.contains("next_cursor"));
  EXPECT_EQ(get("/events/keyset?after_cursor=zzz", true).status, 422);
  // A page that reaches the end exactly has no cursor either.
  EXPECT_FALSE(get_json("/events/keyset?limit=3", true).contains("next_cursor"));
  // 100 is the largest page size accepted; 101 is an error and isn't cut down to 100.
  EXPECT_EQ(get_json("/events/keyset?limit=100", true)["events"].size(), 3u);
  EXPECT_EQ(get("/events/keyset?limit=101", true).status, 422);
}

// Bulk games page through the keyset by start time, as the day sweeps read.
TEST(RestBulk, GamesSpreadOverTodayTomorrowAndLaterPageByStartTime) {
  Json j = testing::small_scenario();
  j["events"][0]["id"] = "700002";  // a scenario id the bulk ids step over
  j["bulk"] = 250;
  Scenario s = *parse_scenario(j.dump(), "b.json");
  const std::int64_t now = 1797426000000;  // 2026-12-16T13:00:00Z
  // The games must be in s before the Exchange is built from it. They join the scenario's 3
  // events, giving 253.
  add_bulk_games(s, now);
  ASSERT_EQ(s.events.size(), 253u);
  Exchange x(s);

  std::vector<std::int64_t> starts;
  std::set<std::string> seen;
  std::string cursor;
  int pages = 0;
  // 250 games at 100 a page come as 100, 100 and 50. The third answer has no cursor and breaks out
  // with pages at 2; the cap of 5 keeps a cursor that never ends from hanging the test.
  for (; pages < 5; ++pages) {
    std::string target =
        "/events/keyset?tag_slug=sports&related_tags=true&active=true&closed=false&order=startTime"
        "&ascending=true&limit=100&start_time_min=2026-12-16T00:00:00.000Z";
    if (!cursor.empty()) target += "&after_cursor=" + cursor;
    const HttpAnswer a = gamma_answer(x, *parse_target("GET", target, ""));
    ASSERT_EQ(a.status, 200) << a.body;
    const Json page = *zr::json::parse_strict(a.body);
    for (const Json& e : page["events"]) {
      // insert reports false for an id already seen, so a game repeated across two pages fails
      // here.
      EXPECT_TRUE(seen.insert(e["id"].get<std::string>()).second) << e["id"];
      starts.push_back(*read_instant_ms(e["startTime"]));
    }
    if (!page.contains("next_cursor")) break;
    cursor = page["next_cursor"];
  }
  EXPECT_EQ(pages, 2);
  ASSERT_EQ(starts.size(), 250u);
  EXPECT_FALSE(seen.count("700002"));
  EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
  // Midnight UTC of the day that holds now, which is 13 hours or 46800000 ms later. Days are
  // counted from midnight, yet no game may start before now.
  const std::int64_t midnight = 1797379200000, day = 86400000;
  int today = 0, tomorrow = 0, later = 0;
  for (std::int64_t t : starts) {
    EXPECT_GE(t, now);
    // The conditional picks one of the three counters itself, not a copy, so the increment lands
    // on that counter.
    EXPECT_LT(t, midnight + 7 * day);
    (t < midnight + day ? today : t < midnight + 2 * day ? tomorrow : later)++;
  }
  // 250 doesn't divide by three, so the odd game goes to today: 84 + 83 + 83.
  EXPECT_EQ(today, 84);
  EXPECT_EQ(tomorrow, 83);
  EXPECT_EQ(later, 83);

  j["bulk"] = -1;
  EXPECT_FALSE(parse_scenario(j.dump(), "b.json"));
}

TEST_F(Rest, GammaMarketsCarryJsonTextsAndLivePrices) {
  Json e = get_json("/events/e3", true);
  const Json& m = e["markets"][0];
  ASSERT_TRUE(m["outcomes"].is_string());
  // These fields are JSON text inside a JSON string, so they need a second parse before they can
  // be compared as arrays.
  EXPECT_EQ(*zr::json::parse_strict(m["outcomes"].get<std::string>()), Json({"Yes", "No"}));
  EXPECT_EQ(*zr::json::parse_strict(m["clobTokenIds"].get<std::string>()), Json({"t5", "t6"}));
  const Json prices = *zr::json::parse_strict(m["outcomePrices"].get<std::string>());
  // The two outcome prices add up to 1, and they keep three decimals to fit the market's 0.001
  // tick.
  EXPECT_EQ(prices, Json({"0.624", "0.376"}));
  EXPECT_EQ(m["version"], "v2");
  EXPECT_EQ(m["positionIds"], m["clobTokenIds"]);
  EXPECT_EQ(m["orderPriceMinTickSize"], 0.001);
  EXPECT_EQ(m["feeSchedule"]["rate"], 0.015);
  EXPECT_FALSE(get_json("/events/e1", true)["markets"][0].contains("positionIds"));
  EXPECT_EQ(get("/events/none", true).status, 404);
  EXPECT_FALSE(get_json("/events?include_markets=false", true)[0].contains("markets"));

  // Here one key carries a comma-separated list, unlike the repeated keys of the event filters.
  EXPECT_EQ(get_json("/markets?condition_ids=0xc2,0xc3", true).size(), 2u);
  EXPECT_EQ(get_json("/markets?condition_ids=0xc2&limit=1", true)[0]["events"][0]["id"], "e1");
  EXPECT_EQ(get_json("/tags?is_carousel=true", true).size(), 1u);
  EXPECT_EQ(ids(get_json("/public-search?q=cole", true)["events"]), (std::vector<std::string>{"e3"}));
}

// Profiles answer only a profile search, by a case-blind part of the name.
TEST(RestProfiles, PublicSearchAnswersTheScenariosProfilesWhenAsked) {
  Json j = testing::small_scenario();
  // The address is given in mixed case on purpose: the answer is expected to carry it in lower
  // case.
  j["profiles"] = Json::array({Json{{"name", "Alice"}, {"proxyWallet", "0x451BC7104736EF460B36214CCC9F92FFF130C6D1"}}});
  const Scenario s = *parse_scenario(j.dump(), "p.json");
  Exchange x(s);
  struct Case {
    const char* query;
    std::size_t found;
  } cases[] = {{"q=alice&search_profiles=true", 1},
               {"q=LIC&search_profiles=true", 1},
               {"q=bob&search_profiles=true", 0},
               {"q=alice&search_profiles=false", 0},
               {"q=alice", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const HttpAnswer a = gamma_answer(x, *parse_target("GET", std::string("/public-search?") + c.query, ""));
    // Taken by value because the parsed document is a temporary that is gone after this statement;
    // a reference into it would dangle.
    const Json profiles = zr::json::parse_strict(a.body).value()["profiles"];
    ASSERT_EQ(profiles.size(), c.found);
    if (c.found) {
      EXPECT_EQ(profiles[0]["proxyWallet"], "0x451bc7104736ef460b36214ccc9f92fff130c6d1");
    }
  }
  // A profile without a wallet makes the whole scenario fail to parse; it isn't just skipped.
  j["profiles"][0].erase("proxyWallet");
  EXPECT_FALSE(parse_scenario(j.dump(), "p.json"));
}

TEST_F(Rest, ClobPublicReads) {
  EXPECT_EQ(get_json("/ok", false), "OK");
  EXPECT_EQ(get_json("/time", false), 1765800000);
  // BUY answers the lower price, 0.44, and SELL the higher, 0.46. Their middle is 0.45, and the t2
  // midpoint of 0.55 is its complement to 1.
  EXPECT_EQ(get_json("/price?token_id=t1&side=BUY", false)["price"], "0.44");
  EXPECT_EQ(get_json("/price?token_id=t1&side=SELL", false)["price"], "0.46");
  EXPECT_EQ(get_json("/midpoint?token_id=t2", false)["mid"], "0.55");
  EXPECT_EQ(get_json("/tick-size?token_id=t5", false)["minimum_tick_size"], 0.001);
  EXPECT_EQ(get_json("/neg-risk?token_id=t5", false)["neg_risk"], false);
  // The same fee appears in two units: 150 here is in basis points, and 150 / 10000 is the 0.015
  // rate seen in the market data.
  EXPECT_EQ(get_json("/fee-rate?token_id=t5", false)["base_fee"], 150);
  EXPECT_EQ(get_json("/book?token_id=nope", false, 404)["error"], "No orderbook exists for the requested token id");
  EXPECT_EQ(get_json("/price?token_id=t1&side=UP", false, 400)["error"], "Invalid side");

  // A single read of an unknown token is a 404, but a batch leaves it out and still answers 200.
  // Three tokens asked give two books, so t4 moves up to index 1.
  Json books = post("/books", R"([{"token_id":"t1"},{"token_id":"missing"},{"token_id":"t4"}])");
  ASSERT_EQ(books.size(), 2u);
  EXPECT_EQ(books[1]["asset_id"], "t4");
  EXPECT_EQ(books[1]["hash"], x_.hash("t4"));
  // Rows for the same token merge into one object keyed by side.
  Json prices = post("/prices", R"([{"token_id":"t1","side":"BUY"},{"token_id":"t1","side":"SELL"}])");
  EXPECT_EQ(prices, Json::parse(R"({"t1":{"BUY":"0.44","SELL":"0.46"}})"));
  Json last = post("/last-trades-prices", R"([{"token_id":"t2"}])");
  EXPECT_EQ(last[0]["price"], "0.55");
  post("/books", "{}", 400);

  const Json info = get_json("/clob-markets/0xc3", false);
  EXPECT_EQ(info["mts"], 0.001);
  EXPECT_EQ(info["fd"]["r"], 0.015);
  EXPECT_EQ(info["v"], "v2");
  const Json market = get_json("/markets/0xc1", false);
  EXPECT_EQ(market["tokens"][0]["token_id"], "t1");
  EXPECT_EQ(market["market_slug"], "0xc1-slug");
  EXPECT_EQ(get("/markets/0xnone", false).status, 404);
}

TEST_F(Rest, ClobMarketPagesRunFromMAtoLTE) {
  std::vector<std::string> seen;
  std::string cursor = "MA==";
  // The page cap stops the loop if the end mark never comes; the check after it then fails instead
  // of the test hanging.
  for (int page = 0; page < 5 && cursor != "LTE="; ++page) {
    Json p = get_json("/markets?next_cursor=" + cursor, false);
    for (const Json& m : p["data"]) seen.push_back(m["condition_id"]);
    EXPECT_EQ(p["count"], p["data"].size());
    cursor = p["next_cursor"];
  }
  EXPECT_EQ(cursor, "LTE=");
  EXPECT_EQ(seen, (std::vector<std::string>{"0xc1", "0xc2", "0xc3"}));
  // Asking again with the end mark is valid and gives an empty page, while an unreadable cursor is
  // a 400.
  EXPECT_TRUE(get_json("/markets?next_cursor=LTE=", false)["data"].empty());
  EXPECT_EQ(get("/markets?next_cursor=garbage", false).status, 400);
}

TEST_F(Rest, CorsAdmitsOnlyThePageOrigin) {
  auto r = *parse_target("OPTIONS", "/events", "");
  r.origin = "http://localhost:5173";
  r.request_headers = "content-type";
  const HttpAnswer ok = preflight_answer(s_, r);
  EXPECT_EQ(ok.status, 204);
  EXPECT_NE(std::find(ok.headers.begin(), ok.headers.end(),
                      std::pair<std::string, std::string>{"Access-Control-Allow-Origin", "http://localhost:5173"}),
            ok.headers.end());
  r.origin = "https://elsewhere.example";
  EXPECT_EQ(preflight_answer(s_, r).status, 403);
  HttpAnswer plain = get("/events", true);
  // The request still carries the foreign origin set above. The answer itself isn't refused, but
  // without the allow header a browser won't let that page read it.
  add_cors(s_, r, plain);
  for (const auto& h : plain.headers) EXPECT_NE(h.first, "Access-Control-Allow-Origin");
}

TEST(RestTarget, DecodesPathAndRepeatedKeys) {
  // Escapes are decoded in the path and the values, + becomes a space in a value, repeated keys
  // keep their order, and a key without = still counts as present.
  auto r = parse_target("GET", "/events%2Fx?id=a%20b&id=c+d&flag", "");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, "/events/x");
  EXPECT_EQ(r->all("id"), (std::vector<std::string>{"a b", "c d"}));
  ASSERT_NE(r->first("flag"), nullptr);
  // An escape needs two hex digits, so both a wrong digit and one cut short by the end of the
  // target reject the whole request.
  EXPECT_FALSE(parse_target("GET", "/x?a=%zz", ""));
  EXPECT_FALSE(parse_target("GET", "/x?a=%2", ""));
}

}  // namespace
}  // namespace zr::sim
