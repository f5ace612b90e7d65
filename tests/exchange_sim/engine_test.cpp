/*
 * Places orders in the matching engine and checks its replies, its events, the book levels and the
 * ledger's balances and reservations. Yes and no orders share one book kept in yes prices: a no
 * buy at 0.40 stands as a yes ask at 0.60, and `level` takes true for the bid side and false for
 * the ask side. A test posts a resting order, keeps its id through `last_id`, then posts an order
 * that meets it. Every test starts with a new ledger and engine and with $100 in each of the three
 * wallets.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

namespace zr::sim {
namespace {

constexpr std::int64_t U = kUnits;  // one dollar, one share
const std::string A = "0xaa", B = "0xbb", C = "0xcc";
const std::string YES = "yes-1", NO = "no-1", COND = "0xc1";

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() : engine_(ledger_) {
    for (const std::string& w : {A, B, C}) ledger_.set_balance(w, kCollateral, 100 * U);
  }

  // Size in hundredths of a share, price in thousandths.
  PlaceResult post(const std::string& wallet, bool yes, Side side, int price, std::int64_t hundredths,
                   OrderType type = OrderType::gtc, bool post_only = false, std::int64_t expiration = 0) {
    // The owner key comes from the wallet, so a cancel must name "key-" plus the wallet that
    // posted. Ids run o1, o2 and so on within one test, and `last_id` holds only until the next
    // post.
    OrderEntry e;
    e.id = "o" + std::to_string(++n_);
    e.owner = "key-" + wallet;
    e.maker_address = wallet;
    e.condition = COND;
    e.asset = yes ? YES : NO;
    e.yes = yes;
    e.side = side;
    e.price = price;
    // Multiplies before dividing, so hundredths survive the integer arithmetic: 1000 gives 10 * U,
    // ten shares.
    e.size = hundredths * U / 100;
    e.type = type;
    e.post_only = post_only;
    e.expiration_s = expiration;
    return engine_.place(e, now_);
  }
  std::string last_id() const { return "o" + std::to_string(n_); }
  std::int64_t cash(const std::string& w) const { return ledger_.balance(w, kCollateral); }

  // The ledger has to stay declared ahead of the engine: members are built in this order, and the
  // engine's constructor takes the ledger.
  Ledger ledger_;
  Engine engine_;
  int n_ = 0;
  // In seconds, like `expiration_s`, not in the milliseconds of the scenario clock.
  std::int64_t now_ = 1765800000;
};

TEST_F(EngineTest, AYesBuyMeetingANoBuyMintsAtTheRestingPrice) {
  ASSERT_TRUE(post(B, false, Side::buy, 400, 1000).success);  // no at 0.40 = a yes ask at 0.60
  const std::string maker = last_id();
  EXPECT_EQ(ledger_.reserved(B, kCollateral), 4 * U);
  const PlaceResult r = post(A, true, Side::buy, 650, 1000);
  ASSERT_TRUE(r.success);
  EXPECT_EQ(r.status, "matched");
  EXPECT_EQ(r.making, 6 * U);  // paid at 0.60, not the 0.65 limit
  EXPECT_EQ(r.taking, 10 * U);
  EXPECT_EQ(cash(A), 94 * U);
  EXPECT_EQ(cash(B), 96 * U);
  EXPECT_EQ(ledger_.balance(A, YES), 10 * U);
  EXPECT_EQ(ledger_.balance(B, NO), 10 * U);
  EXPECT_EQ(ledger_.reserved(B, kCollateral), 0);
  ASSERT_EQ(r.events.trades.size(), 1u);
  // The trade carries the yes price, 600, while the maker entry keeps the price B wrote for its
  // own no token, 400.
  EXPECT_EQ(r.events.trades[0].price, 600);
  EXPECT_EQ(r.events.trades[0].makers[0].price, 400);
  EXPECT_EQ(r.events.trades[0].makers[0].order_id, maker);
  EXPECT_EQ(engine_.order(maker)->state, OrderState::matched);
  EXPECT_EQ(engine_.level(COND, false, 600), 0);
}

// The reverse of minting: ten yes and ten no are given up for $10. The resting order sets the
// price, so A gets 0.55 a share although its limit was 0.50, and B gets its own 0.45.
TEST_F(EngineTest, AYesSellMeetingANoSellMergesAndPaysBoth) {
  ledger_.set_balance(A, YES, 10 * U);
  ledger_.set_balance(B, NO, 10 * U);
  ASSERT_TRUE(post(B, false, Side::sell, 450, 1000).success);  // a yes bid at 0.55
  EXPECT_EQ(ledger_.reserved(B, NO), 10 * U);
  const PlaceResult r = post(A, true, Side::sell, 500, 1000);
  EXPECT_EQ(r.status, "matched");
  EXPECT_EQ(r.taking, 5'500'000);
  EXPECT_EQ(cash(A), 100 * U + 5'500'000);
  EXPECT_EQ(cash(B), 100 * U + 4'500'000);
  EXPECT_EQ(ledger_.balance(A, YES), 0);
  EXPECT_EQ(ledger_.balance(B, NO), 0);
  EXPECT_EQ(ledger_.reserved(B, NO), 0);
}

// The eight shares sold take all 5 of the no sell at 0.52, then 3 of the older bid at 0.50. The
// newer bid stays whole, which leaves 2 + 5 = 7 shares at that level.
TEST_F(EngineTest, BetterPriceFirstThenOldestFirst) {
  ASSERT_TRUE(post(B, true, Side::buy, 500, 500).success);
  const std::string older = last_id();
  ASSERT_TRUE(post(C, true, Side::buy, 500, 500).success);
  const std::string newer = last_id();
  ledger_.set_balance(C, NO, 5 * U);
  ASSERT_TRUE(post(C, false, Side::sell, 480, 500).success);  // a yes bid at 0.52: better
  const std::string better = last_id();
  ledger_.set_balance(A, YES, 8 * U);
  const PlaceResult r = post(A, true, Side::sell, 500, 800);
  ASSERT_EQ(r.events.trades.size(), 1u);
  const auto& makers = r.events.trades[0].makers;
  ASSERT_EQ(makers.size(), 2u);
  EXPECT_EQ(makers[0].order_id, better);
  EXPECT_EQ(makers[1].order_id, older);
  EXPECT_EQ(makers[1].size, 3 * U);
  EXPECT_EQ(engine_.order(newer)->size_matched, 0);
  EXPECT_EQ(engine_.level(COND, true, 500), 7 * U);
  // 5 at 0.52 and 3 at 0.50
  EXPECT_EQ(r.taking, 2'600'000 + 1'500'000);
}

TEST_F(EngineTest, PartialFillThenCancelKeepsTheMatchAndFreesTheRest) {
  ASSERT_TRUE(post(B, true, Side::buy, 400, 1000).success);
  const std::string id = last_id();
  ledger_.set_balance(A, YES, 4 * U);
  ASSERT_TRUE(post(A, true, Side::sell, 400, 400).success);
  EXPECT_EQ(engine_.order(id)->size_matched, 4 * U);
  // Only the open part stays reserved: 6 shares x 0.40 = $2.40, down from $4.
  EXPECT_EQ(ledger_.reserved(B, kCollateral), 2'400'000);
  // Another owner's order gets the same answer as an id that does not exist.
  EXPECT_EQ(engine_.cancel({id}, "key-" + A).not_canceled.at(id), "not found");  // not A's order
  // One unknown id does not stop the rest of the list: the good id is cancelled and the other is
  // reported with its reason.
  const CancelResult c = engine_.cancel({id, "nope"}, "key-" + B);
  EXPECT_EQ(c.canceled, std::vector<std::string>{id});
  EXPECT_EQ(c.not_canceled.at("nope"), "not found");
  EXPECT_EQ(engine_.order(id)->size_matched, 4 * U);
  EXPECT_EQ(engine_.order(id)->state, OrderState::canceled);
  EXPECT_EQ(ledger_.reserved(B, kCollateral), 0);
  EXPECT_EQ(cash(B), 100 * U - 1'600'000);
  EXPECT_EQ(engine_.cancel({id}, "key-" + B).not_canceled.at(id), "already canceled");
  ASSERT_EQ(c.events.levels.size(), 1u);
  // Size 0 in a level event says that the price has left the book.
  EXPECT_EQ(c.events.levels[0].size, 0);
  // A cancelled order never fills.
  ledger_.set_balance(A, YES, 10 * U);
  EXPECT_EQ(post(A, true, Side::sell, 400, 600).status, "live");
}

TEST_F(EngineTest, AFilledOrderCannotBeCancelled) {
  ASSERT_TRUE(post(B, true, Side::buy, 400, 500).success);
  const std::string id = last_id();
  ledger_.set_balance(A, YES, 5 * U);
  post(A, true, Side::sell, 400, 500);
  EXPECT_EQ(engine_.cancel({id}, "key-" + B).not_canceled.at(id), "order is filled");
}

TEST_F(EngineTest, TimeInForce) {
  ASSERT_TRUE(post(B, true, Side::sell, 600, 500).success);  // 5 at 0.60 on offer
  const auto before = cash(A);

  // Six shares are wanted and five are offered, so fill-or-kill must fail before anything changes:
  // cash, the ask and the bid side are all as they were.
  PlaceResult fok = post(A, true, Side::buy, 600, 600, OrderType::fok);
  EXPECT_FALSE(fok.success);
  EXPECT_EQ(fok.error, kNotFilled);
  EXPECT_EQ(cash(A), before);
  EXPECT_EQ(engine_.level(COND, false, 600), 5 * U);
  EXPECT_EQ(engine_.level(COND, true, 600), 0);

  PlaceResult fak = post(A, true, Side::buy, 600, 600, OrderType::fak);
  EXPECT_EQ(fak.status, "matched");
  EXPECT_EQ(fak.taking, 5 * U);
  EXPECT_EQ(engine_.level(COND, true, 600), 0);  // the rest was killed, not rested
  EXPECT_EQ(ledger_.reserved(A, kCollateral), 0);

  // The fak order above took the whole offer. Finding nothing to match still counts as success for
  // this type, with its own status and no order events.
  PlaceResult none = post(A, true, Side::buy, 600, 600, OrderType::fak);
  EXPECT_TRUE(none.success);
  EXPECT_EQ(none.status, "unmatched");
  EXPECT_TRUE(none.events.orders.empty());

  ASSERT_TRUE(post(C, true, Side::sell, 700, 500).success);
  // A post-only buy at the ask price itself already crosses; one tick of a cent lower, at 0.69, it
  // rests.
  PlaceResult crossing = post(A, true, Side::buy, 700, 500, OrderType::gtc, true);
  EXPECT_FALSE(crossing.success);
  EXPECT_EQ(crossing.error, kCrossesBook);
  EXPECT_EQ(post(A, true, Side::buy, 690, 500, OrderType::gtc, true).status, "live");
}

TEST_F(EngineTest, GtdOrdersExpireOnTheScenarioClock) {
  ASSERT_TRUE(post(B, true, Side::buy, 300, 1000, OrderType::gtd, false, now_ + 60).success);
  const std::string id = last_id();
  // The limit is inclusive: the order lives at second 59 and is gone at second 60.
  EXPECT_TRUE(engine_.expire(now_ + 59).orders.empty());
  EXPECT_EQ(engine_.order(id)->state, OrderState::live);
  const EngineEvents ev = engine_.expire(now_ + 60);
  ASSERT_EQ(ev.orders.size(), 1u);
  EXPECT_EQ(ev.orders[0].type, OrderEventType::cancellation);
  EXPECT_EQ(ledger_.reserved(B, kCollateral), 0);
  EXPECT_EQ(engine_.level(COND, true, 300), 0);
}

TEST_F(EngineTest, EventsOfACrossingOrder) {
  ASSERT_TRUE(post(B, true, Side::buy, 450, 1000).success);
  ledger_.set_balance(A, YES, 20 * U);
  // The reply says live, not matched, because a remainder rests.
  const PlaceResult r = post(A, true, Side::sell, 440, 1500);  // 10 fill, 5 rest at 0.44
  EXPECT_EQ(r.status, "live");
  ASSERT_EQ(r.events.orders.size(), 2u);
  EXPECT_EQ(r.events.orders[0].type, OrderEventType::placement);
  // The placement event is written after matching, so it already shows the ten filled shares. The
  // maker's update follows it.
  EXPECT_EQ(r.events.orders[0].order.size_matched, 10 * U);
  EXPECT_EQ(r.events.orders[1].type, OrderEventType::update);
  EXPECT_EQ(r.events.orders[1].order.state, OrderState::matched);
  // The bid level gone, the new ask level there.
  ASSERT_EQ(r.events.levels.size(), 2u);
  EXPECT_TRUE(r.events.levels[0].bid == false && r.events.levels[0].price == 440 && r.events.levels[0].size == 5 * U);
  EXPECT_TRUE(r.events.levels[1].bid == true && r.events.levels[1].price == 450 && r.events.levels[1].size == 0);
  EXPECT_EQ(ledger_.reserved(A, YES), 5 * U);
}

TEST_F(EngineTest, ARepostedOrderIdIsRefused) {
  ASSERT_TRUE(post(B, true, Side::buy, 300, 500).success);
  // Steps the counter back so that `post` builds the same id again. The level and the reservation
  // must then count the order once: 5 x 0.30 = $1.50.
  --n_;
  const PlaceResult again = post(B, true, Side::buy, 300, 500);
  EXPECT_FALSE(again.success);
  EXPECT_EQ(engine_.level(COND, true, 300), 5 * U);
  EXPECT_EQ(ledger_.reserved(B, kCollateral), 1'500'000);
}

}  // namespace
}  // namespace zr::sim
