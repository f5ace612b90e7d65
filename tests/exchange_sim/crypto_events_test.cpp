// The crypto up/down markets on the wall clock: their events by slug and by
// series, the price to beat a minute after the start, and the web site's
// open-price read.

#include <gtest/gtest.h>

#include "common/json.h"
#include "crypto_events.h"
#include "fixtures.h"

namespace zr::sim::testing {
namespace {

// 2026-12-01 15:03:20 UTC: 10:03 AM in New York, 200 s into a quarter hour.
constexpr std::int64_t kQuarter = 1'796'137'200'000;
constexpr std::int64_t kNow = kQuarter + 200'000;

struct CryptoWorld {
  Scenario s = [] {
    Scenario sc = parse_scenario(small_scenario().dump(), "small").value();
    sc.crypto_boards = true;
    add_crypto_markets(sc);
    return sc;
  }();
  Exchange x{s};
  PriceWalk walk{7, kNow - 600'000};
  CryptoWorld() {
    for (std::int64_t t = kNow - 599'000; t <= kNow; t += 1000) walk.step(t);
  }
  std::vector<Json> ask(const std::string& target, std::int64_t now = kNow) {
    return asked_crypto_events(x, walk, *parse_target("GET", target, ""), now);
  }
};

std::string slug(const Json& e) { return e["slug"].get<std::string>(); }

TEST(CryptoEvents, ListsThePreviousCurrentAndNextWindowBySlugWithBookedTokens) {
  CryptoWorld w;
  const std::string cur = "btc-updown-15m-" + std::to_string(kQuarter / 1000);
  const std::string prev = "btc-updown-15m-" + std::to_string((kQuarter - 900'000) / 1000);
  const std::string next = "btc-updown-15m-" + std::to_string((kQuarter + 900'000) / 1000);
  const auto found = w.ask("/events?slug=" + prev + "&slug=" + cur + "&slug=" + next + "&slug=nothing");
  ASSERT_EQ(found.size(), 3U);
  const Json& e = found[1];
  EXPECT_EQ(slug(e), cur);
  EXPECT_EQ(e["seriesSlug"], "btc-up-or-down-15m");
  EXPECT_EQ(e["startTime"], "2026-12-01T15:00:00.000Z");
  EXPECT_EQ(e["endDate"], "2026-12-01T15:15:00.000Z");
  EXPECT_EQ(e["tags"][0]["slug"], "crypto");
  const Json& m = e["markets"][0];
  EXPECT_EQ(m["outcomes"], R"(["Up","Down"])");
  EXPECT_EQ(m["cryptoMarketConfig"], Json({{"twapEnabled", true}, {"twapLookbackSeconds", 60}}));
  const Json tokens = *zr::json::parse_strict(m["clobTokenIds"].get<std::string>());
  ASSERT_EQ(tokens.size(), 2U);
  EXPECT_TRUE(w.x.knows_asset(tokens[0].get<std::string>()));
  EXPECT_TRUE(w.x.knows_asset(tokens[1].get<std::string>()));

  // The price to beat is out a minute after the start: the 60-second average at the start.
  EXPECT_NEAR(e["eventMetadata"]["priceToBeat"].get<double>(), w.walk.value_at("btc/usd@twap60", kQuarter), 1e-9);
  EXPECT_TRUE(found[0].contains("eventMetadata"));
  EXPECT_FALSE(found[2].contains("eventMetadata"));
  EXPECT_FALSE(w.ask("/events?slug=" + cur, kQuarter + 59'000)[0].contains("eventMetadata"));

  // Reads that ask neither by slug nor by series get none of them.
  EXPECT_TRUE(w.ask("/events?tag_slug=crypto").empty());
}

TEST(CryptoEvents, AnswersASeriesReadWithinItsEndDates) {
  CryptoWorld w;
  const auto found = w.ask(
      "/events?series_slug=eth-up-or-down-15m&series_slug=solana-up-or-down-hourly"
      "&end_date_min=2026-12-01T15:07:30Z&end_date_max=2026-12-01T16:30:00Z");
  std::vector<std::string> slugs;
  for (const Json& e : found) slugs.push_back(slug(e));
  EXPECT_EQ(slugs, (std::vector<std::string>{"eth-updown-15m-" + std::to_string(kQuarter / 1000),
                                             "eth-updown-15m-" + std::to_string((kQuarter + 900'000) / 1000),
                                             "solana-up-or-down-december-1-2026-10am-et"}));
  // The hourly window settles on the exchange price, without averaging.
  EXPECT_FALSE(found[2]["markets"][0].contains("cryptoMarketConfig"));
}

TEST(CryptoEvents, NamesHourlyAndDailyWindowsInNewYorkTime) {
  CryptoWorld w;
  // The daily window runs noon to noon, named by the day it ends.
  const auto daily = w.ask("/events?slug=bitcoin-up-or-down-on-december-1-2026");
  ASSERT_EQ(daily.size(), 1U);
  EXPECT_EQ(daily[0]["startTime"], "2026-11-30T17:00:00.000Z");
  EXPECT_EQ(daily[0]["endDate"], "2026-12-01T17:00:00.000Z");
  // Zcash has no hourly or daily market; Dogecoin's daily series has its own name.
  EXPECT_TRUE(w.ask("/events?series_slug=zec-up-or-down-hourly").empty());
  EXPECT_EQ(w.ask("/events?series_slug=dogecoin-up-or-down-daily").size(), 10U);
  // Summer time: noon in New York is 16:00 UTC.
  EXPECT_EQ(ny_instant(2026, 7, 1, 12), 1'782'921'600'000);
  EXPECT_EQ(ny_instant(2026, 12, 1, 12), 1'796'144'400'000);
}

std::string btc15(std::int64_t start) { return "btc-updown-15m-" + std::to_string(start / 1000); }

TEST(CryptoEvents, ListsTheEightPastWindowsClosedWithTheirResultAndFinalPrice) {
  CryptoWorld w;
  std::string query = "/events?slug=" + btc15(kQuarter - 9 * 900'000);
  for (int i = 8; i >= 1; --i) query += "&slug=" + btc15(kQuarter - i * 900'000);
  const auto found = w.ask(query + "&slug=" + btc15(kQuarter));
  // The ninth window back is not served; the 8 before the current one are, closed.
  ASSERT_EQ(found.size(), 9U);
  for (std::size_t i = 0; i < 8; ++i) {
    const Json& e = found[i];
    SCOPED_TRACE(slug(e));
    EXPECT_TRUE(e["closed"].get<bool>());
    const Json& m = e["markets"][0];
    EXPECT_TRUE(m["closed"].get<bool>());
    const std::string prices = m["outcomePrices"].get<std::string>();
    EXPECT_TRUE(prices == R"(["1","0"])" || prices == R"(["0","1"])") << prices;
    EXPECT_GT(e["eventMetadata"]["finalPrice"].get<double>(), 0);
  }
  // The window before the current one ran inside the walk: its result follows its prices.
  const Json& last = found[7];
  const double open = w.walk.value_at("btc/usd@twap60", kQuarter - 900'000);
  const double close = last["eventMetadata"]["finalPrice"].get<double>();
  EXPECT_NEAR(close, w.walk.value_at("btc/usd@twap60", kQuarter), 1e-9);
  EXPECT_EQ(last["markets"][0]["outcomePrices"], close >= open ? R"(["1","0"])" : R"(["0","1"])");
  EXPECT_FALSE(found[8]["closed"].get<bool>());
  // Consecutive windows trade on different booked markets.
  EXPECT_NE(found[7]["markets"][0]["conditionId"], found[8]["markets"][0]["conditionId"]);
  EXPECT_EQ(found[6]["markets"][0]["conditionId"], found[8]["markets"][0]["conditionId"]);
}

TEST(CryptoEvents, SettlesAWindowNowThroughTheControlCall) {
  CryptoWorld w;
  CryptoSettlements settled;
  const std::string cur = btc15(kQuarter);
  const double target = w.walk.value_at("btc/usd@twap60", kQuarter);
  const auto done = settle_crypto_window(w.x, w.walk, {{"slug", cur}, {"outcome", "down"}}, kNow, settled);
  ASSERT_TRUE(done) << done.error();
  const auto found = asked_crypto_events(w.x, w.walk, *parse_target("GET", "/events?slug=" + cur, ""), kNow, &settled);
  ASSERT_EQ(found.size(), 1U);
  const Json& e = found[0];
  EXPECT_TRUE(e["closed"].get<bool>());
  EXPECT_EQ(e["markets"][0]["outcomePrices"], R"(["0","1"])");
  // A "down" close lies below the price to beat, whatever the walk says.
  EXPECT_LT(e["eventMetadata"]["finalPrice"].get<double>(), target);
  EXPECT_EQ(done->condition_id, e["markets"][0]["conditionId"]);
  const Json tokens = *zr::json::parse_strict(e["markets"][0]["clobTokenIds"].get<std::string>());
  EXPECT_EQ(done->winning_token, tokens[1]);
  // The caller's final price is kept.
  ASSERT_TRUE(
      settle_crypto_window(w.x, w.walk, {{"slug", cur}, {"outcome", "up"}, {"final_price", 123.5}}, kNow, settled));
  EXPECT_EQ(settled.find(cur)->final_price, 123.5);

  for (const Json& bad :
       {Json{{"slug", cur}, {"outcome", "sideways"}}, Json{{"slug", "btc-updown-15m-1"}, {"outcome", "up"}},
        Json{{"slug", cur}, {"outcome", "up"}, {"final_price", -1}}, Json::array()})
    EXPECT_FALSE(settle_crypto_window(w.x, w.walk, bad, kNow, settled)) << bad.dump();
}

TEST(CryptoEvents, ABookedMarketReadByItsIdGoesByTheSlugOfTheWindowItServes) {
  CryptoWorld w;
  const auto current = w.ask("/events?slug=" + btc15(kQuarter))[0]["markets"][0];
  const auto next = w.ask("/events?slug=" + btc15(kQuarter + 900'000))[0]["markets"][0];
  Json answer =
      Json::array({{{"conditionId", current["conditionId"]}, {"slug", "btc-up-or-down-15m"}},
                   {{"events", Json::array({{{"markets", Json::array({{{"conditionId", next["conditionId"]}}})}}})}},
                   {{"conditionId", "0xother"}, {"slug", "kept"}}});
  name_crypto_windows(answer, crypto_window_slugs(w.x, kNow));
  EXPECT_EQ(answer[0]["slug"], btc15(kQuarter));
  EXPECT_EQ(answer[1]["events"][0]["markets"][0]["slug"], btc15(kQuarter + 900'000));
  EXPECT_EQ(answer[2]["slug"], "kept");
}

TEST(CryptoPrice, AnswersTheWalkAtTheStartAndFailsOnItsKnob) {
  CryptoWorld w;
  const auto read = [&](const std::string& query, int fail = 0) {
    return crypto_price_answer(w.walk, *parse_target("GET", "/api/crypto/crypto-price?" + query, ""), fail);
  };
  const HttpAnswer plain = read("symbol=BTC&eventStartTime=2026-12-01T15:00:00.000Z&variant=fifteen");
  ASSERT_EQ(plain.status, 200);
  EXPECT_NEAR((*zr::json::parse_strict(plain.body))["openPrice"].get<double>(), w.walk.value_at("btc/usd", kQuarter),
              1e-9);
  const HttpAnswer averaged =
      read("symbol=BTC&eventStartTime=2026-12-01T15:00:00Z&twapEnabled=true&twapLookbackSeconds=60");
  EXPECT_NEAR((*zr::json::parse_strict(averaged.body))["openPrice"].get<double>(),
              w.walk.value_at("btc/usd@twap60", kQuarter), 1e-9);
  EXPECT_EQ(read("symbol=BTC&eventStartTime=2026-12-01T15:00:00Z", 503).status, 503);
  EXPECT_EQ(read("symbol=BTC").status, 400);
  EXPECT_EQ(read("symbol=NOPE&eventStartTime=2026-12-01T15:00:00Z").status, 404);
}

}  // namespace
}  // namespace zr::sim::testing
