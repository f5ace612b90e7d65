#include "exchange.h"

#include <gtest/gtest.h>

#include <map>

#include "fixtures.h"

namespace zr::sim {
namespace {

Scenario load(const Json& j) {
  auto s = parse_scenario(j.dump(), "t.json");
  EXPECT_TRUE(s) << s.error();
  return *s;
}

std::vector<std::string> run_steps(const Scenario& s, int n) {
  Exchange x(s);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i)
    for (const Outgoing& o : x.step()) out.push_back(o.message.dump());
  return out;
}

TEST(Exchange, OneSeedGivesTheSameMessagesTwice) {
  const Scenario s = load(testing::small_scenario());
  const auto a = run_steps(s, 200);
  EXPECT_EQ(a, run_steps(s, 200));
  Json other = testing::small_scenario();
  other["seed"] = 8;
  EXPECT_NE(a, run_steps(load(other), 200));
}

double num(const Json& j) { return std::stod(j.get<std::string>()); }

// Walks a while and checks, after every step, what clients rely on: the no
// token mirrors the yes token, hashes name the state after the message, the
// book never crosses and times come from the scenario clock.
TEST(Exchange, WalkKeepsBooksMirroredHashedAndUncrossed) {
  const Scenario s = load(testing::small_scenario());
  Exchange x(s);
  int price_changes = 0, trades = 0;
  for (int step = 1; step <= 300; ++step) {
    const auto outs = x.step();
    EXPECT_EQ(x.now_ms(), 1765800000000 + step * 1000);
    for (const Outgoing& o : outs) {
      EXPECT_EQ(o.message["timestamp"], std::to_string(x.now_ms()));
      if (o.event_type == "last_trade_price") ++trades;
      if (o.event_type != "price_change") continue;
      ++price_changes;
      for (const Json& e : o.message["price_changes"]) {
        const std::string asset = e["asset_id"];
        EXPECT_EQ(e["hash"], x.hash(asset));
        EXPECT_EQ(e["hash"], x.rest_book(asset)["hash"]);
        EXPECT_EQ(num(e["best_bid"]), x.best_bid(asset) / 1000.0);
        EXPECT_EQ(num(e["best_ask"]), x.best_ask(asset) / 1000.0);
      }
    }
    for (const Market& m : s.markets) {
      const Json yes = x.rest_book(m.yes_token), no = x.rest_book(m.no_token);
      ASSERT_EQ(yes["bids"].size(), no["asks"].size());
      ASSERT_EQ(yes["asks"].size(), no["bids"].size());
      for (std::size_t i = 0; i < yes["bids"].size(); ++i) {
        // Both lists run with the best price last; the mirror keeps that.
        const Json& yb = yes["bids"][i];
        const Json& na = no["asks"][i];
        EXPECT_NEAR(num(yb["price"]), 1.0 - num(na["price"]), 1e-9);
        EXPECT_EQ(yb["size"], na["size"]);
      }
      EXPECT_LT(x.best_bid(m.yes_token), x.best_ask(m.yes_token));
      EXPECT_GE(yes["bids"].size(), 2u);
      EXPECT_GE(yes["asks"].size(), 2u);
    }
  }
  EXPECT_EQ(price_changes, 300 * 3) << "each open market moves every step";
  EXPECT_GT(trades, 0);
}

// With trading every step, each open market reports a trade (both tokens)
// every step, and a slice never takes a whole level: the books stay deep.
TEST(Exchange, TradingEveryStepTradesEachMarketWithoutEmptyingItsBook) {
  Json j = testing::small_scenario();
  j["trade_every_step"] = true;
  const Scenario s = load(j);
  Exchange x(s);
  for (int step = 1; step <= 200; ++step) {
    std::map<std::string, int> trades;
    for (const Outgoing& o : x.step())
      if (o.event_type == "last_trade_price") ++trades[o.message["market"].get<std::string>()];
    for (const Market& m : s.markets) {
      EXPECT_GE(trades[m.condition_id], 2) << "step " << step << " market " << m.condition_id;
      EXPECT_GE(x.rest_book(m.yes_token)["bids"].size(), 2u);
      EXPECT_GE(x.rest_book(m.yes_token)["asks"].size(), 2u);
    }
  }
  j["trade_every_step"] = "yes";
  EXPECT_FALSE(parse_scenario(j.dump(), "t.json"));
}

TEST(Exchange, BookListsPutTheBestPriceLast) {
  const Scenario s = load(testing::small_scenario());
  Exchange x(s);
  const Json b = x.rest_book("t1");
  EXPECT_EQ(b["bids"].back()["price"], "0.44");
  EXPECT_EQ(b["asks"].back()["price"], "0.46");
  EXPECT_EQ(b["tick_size"], "0.01");
  EXPECT_EQ(x.rest_book("t5")["tick_size"], "0.001");
  EXPECT_EQ(x.rest_book("t5")["bids"].back()["price"], "0.623");
}

// A pull takes its share of the crowd's size from the best levels of one
// side in one price_change, both tokens named; the other side and the deeper
// levels stay. The no token's bids are the yes asks.
TEST(Exchange, APullWithdrawsTheCrowdFromTheBestLevelsOfOneSide) {
  const Scenario s = load(testing::small_scenario());
  struct Case {
    const char* asset;
    bool bids;
    bool yes_bids;  // the yes side it acts on
  };
  for (const Case c : {Case{"t1", true, true}, Case{"t2", true, false}}) {
    SCOPED_TRACE(c.asset);
    Exchange x(s);
    auto size_at = [&](const char* side, std::size_t from_best) {
      const Json levels = x.rest_book("t1")[side];
      return num(levels[levels.size() - 1 - from_best]["size"]);
    };
    const char* side = c.yes_bids ? "bids" : "asks";
    const char* other = c.yes_bids ? "asks" : "bids";
    const double best = size_at(side, 0), second = size_at(side, 1), third = size_at(side, 2);
    const double kept_other = size_at(other, 0);
    const auto pc = x.pull(c.asset, c.bids, 0.95, 2);
    ASSERT_TRUE(pc);
    EXPECT_EQ(pc->message["event_type"], "price_change");
    ASSERT_EQ(pc->message["price_changes"].size(), 4u);  // two levels, both tokens
    EXPECT_NEAR(size_at(side, 0), best * 0.05, 0.011);
    EXPECT_NEAR(size_at(side, 1), second * 0.05, 0.011);
    EXPECT_EQ(size_at(side, 2), third);
    EXPECT_EQ(size_at(other, 0), kept_other);
    EXPECT_EQ(num(pc->message["price_changes"][0]["size"]), size_at(side, 0));
  }
  Exchange x(s);
  EXPECT_FALSE(x.pull("nope", true, 0.5, 1));
}

TEST(Exchange, ScheduledMarketEventsChangeTheStateTheyAnnounce) {
  Json j = testing::small_scenario();
  j["market_events"] = {{{"at_step", 2}, {"type", "tick_size_change"}, {"market", "0xc1"}, {"new_tick_size", "0.001"}},
                        {{"at_step", 3}, {"type", "market_resolved"}, {"market", "0xc2"}, {"winning_asset_id", "t4"}}};
  const Scenario s = load(j);
  Exchange x(s);
  x.step();
  const auto second = x.step();
  std::vector<Json> ticks;
  for (const auto& o : second)
    if (o.event_type == "tick_size_change") ticks.push_back(o.message);
  ASSERT_EQ(ticks.size(), 2u) << "one per token of the market";
  EXPECT_EQ(ticks[0]["old_tick_size"], "0.01");
  EXPECT_EQ(ticks[0]["new_tick_size"], "0.001");
  EXPECT_EQ(x.rest_book("t2")["tick_size"], "0.001");

  const auto third = x.step();
  int resolved = 0;
  for (const auto& o : third)
    if (o.event_type == "market_resolved") {
      ++resolved;
      EXPECT_TRUE(o.custom_feature);
      EXPECT_EQ(o.message["winning_asset_id"], "t4");
    }
  EXPECT_EQ(resolved, 2);
  const Json clob = x.clob_market(*x.market("0xc2"));
  EXPECT_TRUE(clob["closed"].get<bool>());
  EXPECT_FALSE(clob["tokens"][0]["winner"].get<bool>());
  EXPECT_TRUE(clob["tokens"][1]["winner"].get<bool>());
  for (const auto& o : x.step()) EXPECT_NE(o.message.value("market", ""), "0xc2") << "a resolved market stops moving";
}

}  // namespace
}  // namespace zr::sim
