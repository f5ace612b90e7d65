/*
 * Drives Trading through its request interface, without a network: signed orders, balances,
 * cancels, expiry, API keys and the public data reads. A test builds a body with order(), which
 * signs it as the wallet would, and sends it through post or call_json, which add the level 2
 * headers. It then checks the answer against the ledger, the exchange's book and the user events.
 * Time moves only by x_.step(), and t_.advance() then delivers what has fallen due, so settlement
 * and expiry tests need both calls in that order. Amounts in the ledger are base units, U to one
 * dollar or one share.
 */
#include "trading.h"

#include "data_api.h"

#include <gtest/gtest.h>

#include <set>

#include "common/json.h"
#include "fixtures.h"
#include "signer/signer.h"

namespace zr::sim {
namespace {

// Test-only keys; the first is the wire vectors' key.
constexpr const char* kKeyA = "0x1111111111111111111111111111111111111111111111111111111111111111";
constexpr const char* kKeyB = "0x2222222222222222222222222222222222222222222222222222222222222222";
constexpr const char* kKeyC = "0x3333333333333333333333333333333333333333333333333333333333333333";
constexpr std::int64_t U = kUnits;

// Everything needed to act as one wallet: the key signs orders and level 1 requests, `api` signs
// level 2 requests, and `address` finds its ledger entries.
struct TestWallet {
  zr::signer::ParsedKey key;
  std::string address;  // lower-case
  auth::ApiKey api;
};

// Makes the API key from the address with the default nonce. That is the key the simulator gives a
// scenario wallet at the start, so the tests can sign requests without creating one first.
TestWallet wallet(const char* key) {
  auto k = zr::signer::parse_private_key(key).value();
  // Taken while k still holds the key, which is moved into the result below.
  const std::string a = zr::signer::format_address(k.address);
  auth::ApiKey api = auth::make_api_key(*auth::parse_address(a), {});
  return {std::move(k), a, api};
}

// The small scenario with token ids that are numbers, as on the wire.
Json trading_scenario() {
  // Orders carry token ids as 256-bit numbers, so the fixture's short names are replaced before
  // anything can be signed.
  Json s = testing::small_scenario();
  s["events"][0]["markets"] = {testing::market_json("0xc1", "101", "102", 0.45, "Alder"),
                               testing::market_json("0xc2", "103", "104", 0.3, "Birch")};
  s["events"][2]["markets"][0]["tokens"] = {"105", "106"};
  // Amounts here are whole dollars and shares. A has 100 dollars, B 1000 dollars and 2000 shares
  // of 101. C has funds but no allowance until an update raises it to 50. The last entry is A's
  // key again under signature type 3, with a single dollar of its own.
  s["wallets"] = {{{"private_key", kKeyA}, {"collateral", 100}},
                  {{"private_key", kKeyB}, {"collateral", 1000}, {"holdings", {{"101", 2000}}}},
                  {{"private_key", kKeyC},
                   {"collateral", 100},
                   {"allowance", 0},
                   {"allowance_on_update", 50},
                   {"holdings", {{"101", 10}}}},
                  {{"private_key", kKeyA}, {"signature_type", 3}, {"collateral", 1}}};
  s["builder_fees"] = {{"0xbuilder", {{"maker", 10}, {"taker", 25}}}};
  return s;
}

// Builds a fresh scenario, exchange and ledger for each test, so fills, keys and clock steps do
// not leak between them.
class TradingTest : public ::testing::Test {
 protected:
  TradingTest()
      : s_(*parse_scenario(trading_scenario().dump(), "t.json")),
        x_(s_),
        t_(s_, x_),
        a_(wallet(kKeyA)),
        b_(wallet(kKeyB)),
        c_(wallet(kKeyC)) {}

  // The exchange's clock and not the machine's. Request timestamps and expirations are judged
  // against it.
  std::int64_t now_s() const { return x_.now_ms() / 1000; }

  // Builds a request and, given a key, signs it for level 2. The signature covers timestamp,
  // method, parsed path and body, so the same `ts` must go into the header and the signature, and
  // a body changed afterwards no longer matches. A null key leaves the request unsigned.
  HttpRequest request(const std::string& method, const std::string& target, const std::string& body,
                      const auth::ApiKey* key) {
    HttpRequest r = *parse_target(method, target, body);
    if (key) {
      const std::string ts = std::to_string(now_s());
      r.headers = {{"RIDI_ADDRESS", key->owner ? auth::checksum_address(*key->owner) : ""},
                   {"RIDI_API_KEY", key->api_key},
                   {"RIDI_PASSPHRASE", key->passphrase},
                   {"RIDI_TIMESTAMP", ts},
                   {"RIDI_SIGNATURE", *auth::level2_signature(key->secret, ts, method, r.path, body)}};
    }
    return r;
  }

  // Trading returns an empty result for a path that is not its own, so the expectation here means
  // the route exists; the status is left to the caller.
  PrivateOutcome call(const std::string& method, const std::string& target, const std::string& body,
                      const TestWallet& w) {
    auto out = t_.answer(request(method, target, body, &w.api));
    EXPECT_TRUE(out) << target;
    return std::move(*out);
  }
  // Checks the status and parses the body strictly. The body is printed on a mismatch, which shows
  // the simulator's own error text.
  Json call_json(const std::string& method, const std::string& target, const std::string& body, const TestWallet& w,
                 int status = 200) {
    PrivateOutcome out = call(method, target, body, w);
    EXPECT_EQ(out.answer.status, status) << target << " " << out.answer.body;
    return *zr::json::parse_strict(out.answer.body);
  }

  // A signed order body: price in thousandths, size in hundredths of a share.
  Json order(const TestWallet& w, const std::string& token, Side side, int price, std::int64_t hundredths,
             const std::string& type = "GTC", bool post_only = false, std::int64_t expiration = 0,
             int signature_type = 0) {
    const Market& m = *x_.market_of_asset(token);
    // Integer arithmetic in base units. Price 450 and 1000 hundredths give size 1000 * 1,000,000 /
    // 100 = 10,000,000 (10 shares) and money 450 * 10,000,000 / 1000 = 4,500,000 (4.50 dollars).
    const std::int64_t size = hundredths * U / 100, money = price * size / 1000;
    auth::OrderStruct o;
    // The order version and the exchange address both follow the market's version. Both feed the
    // digest, so they have to be switched together.
    o.version = m.version == "v2" ? 3 : 2;
    // A new salt for every order, so two orders with the same terms still differ in what is
    // signed.
    o.salt = auth::uint256(++salt_);
    o.maker = o.signer = *auth::parse_address(w.address);
    // For other signature types the funds belong to a derived address. That address becomes the
    // maker, while the signer stays the key's own address.
    if (signature_type != 0) o.maker = *auth::parse_address(t_.funder(w.address, signature_type));
    o.signature_type = signature_type;
    o.token_id = *auth::parse_uint256(token_number(token));
    // The maker amount is what the order gives and the taker amount what it gets: a buy gives
    // money for shares, a sell shares for money.
    o.maker_amount = auth::uint256(static_cast<std::uint64_t>(side == Side::buy ? money : size));
    o.taker_amount = auth::uint256(static_cast<std::uint64_t>(side == Side::buy ? size : money));
    o.side = side == Side::buy ? 0 : 1;
    o.expiration = auth::uint256(static_cast<std::uint64_t>(expiration));
    const std::string exchange = m.version == "v2" ? s_.contracts.v2_exchange : s_.contracts.exchange;
    const auto sig = *zr::signer::sign_digest(*w.key.key, auth::order_digest(o, *auth::parse_address(exchange)));
    // Repeats the signed values field by field. The simulator checks the signature against this
    // JSON, so a field that differs from `o` ends in "invalid signature".
    return {{"order",
             {{"salt", salt_},
              {"maker", auth::checksum_address(o.maker)},
              {"signer", auth::checksum_address(o.signer)},
              {"taker", "0x0000000000000000000000000000000000000000"},
              {"tokenId", token_number(token)},
              {"makerAmount", std::to_string(side == Side::buy ? money : size)},
              {"takerAmount", std::to_string(side == Side::buy ? size : money)},
              {"expiration", std::to_string(expiration)},
              {"nonce", "0"},
              {"feeRateBps", "0"},
              {"side", side == Side::buy ? "BUY" : "SELL"},
              {"signatureType", signature_type},
              {"signature", zr::signer::format_signature(sig)}}},
            {"owner", w.api.api_key},
            {"orderType", type},
            {"postOnly", post_only}};
  }
  // The scenario's token ids are short names; orders carry them as given.
  static std::string token_number(const std::string& token) { return token; }

  Json post(const TestWallet& w, const Json& body, int status = 200) {
    return call_json("POST", "/order", body.dump(), w, status);
  }
  std::int64_t cash(const TestWallet& w) { return t_.ledger().balance(w.address, kCollateral); }

  // Members are initialised in this order and not in that of the constructor's list. x_ is built
  // from s_, and t_ from both, so s_ and x_ have to come first.
  Scenario s_;
  Exchange x_;
  Trading t_;
  TestWallet a_, b_, c_;
  std::uint64_t salt_ = 1000;
};

// A raised collateral allowance is invisible to reads and order checks until
// a collateral update indexes it; a token update does not, and the tokens'
// allowance stays as it was.
TEST_F(TradingTest, ARaisedAllowanceCountsOnlyAfterACollateralUpdate) {
  // 10 shares at 0.45, so 4,500,000 base units have to be allowed. The same signed body is posted
  // again at the end: a refusal does not use an order up.
  const Json buy = order(c_, "101", Side::buy, 450, 1000);
  EXPECT_EQ(post(c_, buy, 400)["error"], "not enough allowance: the allowance is not enough -> spender: " +
                                             s_.contracts.exchange + ", allowance: 0, order amount: 4500000");
  call_json("GET", "/balance-allowance/update?asset_type=CONDITIONAL&token_id=101", "", c_);
  const std::string read = "/balance-allowance?asset_type=COLLATERAL";
  EXPECT_EQ(call_json("GET", read, "", c_)["allowances"][s_.contracts.exchange], "0");
  EXPECT_EQ(call_json("GET", "/balance-allowance/update?asset_type=COLLATERAL", "", c_), Json::object());
  // The scenario's allowance_on_update of 50 dollars, now visible in base units.
  EXPECT_EQ(call_json("GET", read, "", c_)["allowances"][s_.contracts.exchange], "50000000");
  EXPECT_EQ(post(c_, buy)["status"], "live");
  EXPECT_EQ(t_.ledger().allowance(c_.address, false, s_.contracts.exchange), 0);
}

// A deposit wallet (type 3) trades from its own address: its dollar is what
// the balance check and the balance read see.
TEST_F(TradingTest, ADepositWalletTradesFromItsOwnFunds) {
  const std::string deposit = t_.funder(a_.address, 3);
  EXPECT_NE(deposit, a_.address);
  EXPECT_EQ(call_json("GET", "/balance-allowance?asset_type=COLLATERAL&signature_type=3", "", a_)["balance"],
            "1000000");
  // A's own address holds 100 dollars, yet 4.50 is refused: the check looks at the maker, and the
  // deposit address holds one dollar.
  EXPECT_EQ(post(a_, order(a_, "101", Side::buy, 450, 1000, "GTC", false, 0, 3), 400)["error"],
            "not enough balance: the balance is not enough -> balance: 1000000, order amount: 4500000, sum of "
            "active orders: 0, sum of matched orders: 0");
  // 10 shares at 0.05 cost 500,000 and fit into that dollar. The reserve is booked on the deposit
  // address too.
  EXPECT_EQ(post(a_, order(a_, "101", Side::buy, 50, 1000, "GTC", false, 0, 3))["status"], "live");
  EXPECT_EQ(t_.ledger().reserved(deposit, kCollateral), 500'000);
}

// The house (the walk's depth) of 0xc1 starts at 0.44 bid / 0.46 ask, so
// orders inside the spread meet only each other.
TEST_F(TradingTest, AYesBuyCrossingANoBuyMintsAndMovesBothLedgers) {
  Json placed = post(b_, order(b_, "102", Side::buy, 550, 1000));  // no at 0.55 = a yes ask at 0.45
  EXPECT_EQ(placed["status"], "live");
  EXPECT_EQ(placed["success"], true);
  EXPECT_EQ(x_.best_ask("101"), 450);
  PrivateOutcome out = call("POST", "/order", order(a_, "101", Side::buy, 450, 1000).dump(), a_);
  const Json r = *zr::json::parse_strict(out.answer.body);
  EXPECT_EQ(r["status"], "matched");
  EXPECT_EQ(r["makingAmount"], "4.5");
  EXPECT_EQ(r["takingAmount"], "10");
  // Neither side holds shares to sell, so a new yes/no pair is minted for each share. The two
  // payments cover it exactly: 4.50 from A and 5.50 from B make 10 dollars for 10 pairs.
  EXPECT_EQ(cash(a_), 100 * U - 4'500'000);
  EXPECT_EQ(cash(b_), 1000 * U - 5'500'000);
  EXPECT_EQ(t_.ledger().balance(a_.address, "101"), 10 * U);
  EXPECT_EQ(t_.ledger().balance(b_.address, "102"), 10 * U);
  EXPECT_EQ(t_.ledger().reserved(b_.address, kCollateral), 0);
  // The level is gone from the book on the market channel, for both tokens.
  ASSERT_FALSE(out.market.empty());
  // One event reports the change for both tokens: entry 0 is the yes token and entry 1 the no
  // token. A size of "0" means that the level is gone.
  EXPECT_EQ(out.market[0].event_type, "price_change");
  EXPECT_EQ(out.market[0].message["price_changes"][0]["size"], "0");
  EXPECT_EQ(out.market[0].message["price_changes"][1]["asset_id"], "102");
  EXPECT_EQ(out.market[0].message["price_changes"][0]["hash"], x_.hash("101"));
  const Json bal = call_json("GET", "/balance-allowance?asset_type=CONDITIONAL&token_id=101", "", a_);
  EXPECT_EQ(bal["balance"], "10000000");
  EXPECT_EQ(bal["allowances"].size(), 4u);
}

TEST_F(TradingTest, OrderChecksInTheirOrder) {
  // Takes the body by value, so each case changes a copy and `good` keeps its valid signature.
  auto with = [&](Json body, auto change) {
    change(body);
    return body;
  };
  const Json good = order(a_, "101", Side::buy, 400, 1000);
  Json other_exchange = good;
  {
    // Signed for the V2 exchange though 0xc1 is a legacy market.
    auth::OrderStruct o;
    // The same salt, parties and amounts as in `good`, 4 dollars for 10 shares, so the exchange
    // address in the digest is what makes this signature wrong.
    o.salt = auth::uint256(good["order"]["salt"].get<std::uint64_t>());
    o.maker = o.signer = *auth::parse_address(a_.address);
    o.token_id = *auth::parse_uint256("101");
    o.maker_amount = auth::uint256(4 * U);
    o.taker_amount = auth::uint256(10 * U);
    const auto sig =
        *zr::signer::sign_digest(*a_.key.key, auth::order_digest(o, *auth::parse_address(s_.contracts.v2_exchange)));
    other_exchange["order"]["signature"] = zr::signer::format_signature(sig);
  }
  // Each case is built to get past the checks that come before its own. "key of another signer"
  // first sets the owner to B's key, since otherwise the owner check would answer. "more than the
  // balance" asks for 300 shares at 0.40, which is 120 dollars against 100.
  struct Case {
    const char* name;
    const TestWallet* caller;
    Json body;
    int status;
    std::string error;
  } cases[] = {
      {"amount not a number", &a_, with(good, [](Json& b) { b["order"]["makerAmount"] = "4e6"; }), 400,
       "Invalid order payload: order.makerAmount"},
      {"side missing", &a_, with(good, [](Json& b) { b["order"].erase("side"); }), 400,
       "Invalid order payload: order.side"},
      {"unknown order type", &a_, with(good, [](Json& b) { b["orderType"] = "IOC"; }), 400,
       "Invalid order payload: orderType"},
      {"owner is not the caller", &b_, good, 400, "the order owner has to be the owner of the API KEY"},
      {"key of another signer", &b_, with(good, [&](Json& b) { b["owner"] = b_.api.api_key; }), 400,
       "the order signer address has to be the address of the API KEY"},
      {"signed for another exchange", &a_, other_exchange, 400, "invalid signature"},
      {"amount changed after signing", &a_, with(good, [](Json& b) { b["order"]["makerAmount"] = "4010000"; }), 400,
       "invalid signature"},
      {"price off the tick", &a_, order(a_, "101", Side::buy, 455, 1000), 400,
       "invalid price (0.455), the tick size is 0.01, min: 0.01 - max: 0.99"},
      {"below five shares", &a_, order(a_, "101", Side::buy, 400, 499), 400, "Size (4.99) lower than the minimum: 5"},
      {"more than the balance", &a_, order(a_, "101", Side::buy, 400, 30000), 400,
       "not enough balance: the balance is not enough -> balance: 100000000, order amount: 120000000, sum of active "
       "orders: 0, sum of matched orders: 0"},
      {"no allowance", &c_, order(c_, "101", Side::sell, 600, 500), 400,
       "not enough allowance: the allowance is not enough -> spender: 0x00000000000000000000000000000000000000e1, "
       "allowance: 0, order amount: 5000000"},
  };
  // After every refusal the cash and the reserve must be as before: a rejected order holds
  // nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json r = post(*c.caller, c.body, c.status);
    EXPECT_EQ(r.value("error", ""), c.error);
    EXPECT_EQ(cash(a_), 100 * U);
    EXPECT_EQ(t_.ledger().reserved(a_.address, kCollateral), 0);
  }
  EXPECT_TRUE(t_.engine().orders().empty());
  // What is held by live orders counts against the balance.
  ASSERT_EQ(post(a_, order(a_, "101", Side::buy, 400, 20000))["status"], "live");
  // The first order holds 200 * 0.40 = 80 dollars. Another 60 * 0.40 = 24 would make 104 against a
  // balance of 100, so it is refused although 24 alone would fit.
  EXPECT_EQ(
      post(a_, order(a_, "101", Side::buy, 400, 6000), 400)["error"],
      "not enough balance: the balance is not enough -> balance: 100000000, order amount: 24000000, sum of active "
      "orders: 80000000, sum of matched orders: 0");
}

TEST_F(TradingTest, PartialFillThenCancelKeepsSizeMatchedAndFreesTheReserve) {
  const Json placed = post(b_, order(b_, "101", Side::sell, 450, 1000));
  const std::string id = placed["orderID"];
  // A sell reserves shares of the token, where a buy reserves collateral.
  EXPECT_EQ(t_.ledger().reserved(b_.address, "101"), 10 * U);
  EXPECT_EQ(post(a_, order(a_, "101", Side::buy, 450, 500))["status"], "matched");
  const Json one = call_json("GET", "/data/order/" + id, "", b_);
  EXPECT_EQ(one["size_matched"], "5");
  EXPECT_EQ(one["status"], "LIVE");
  EXPECT_EQ(one["associate_trades"].size(), 1u);
  // The reserve follows the open remainder: 10 offered less 5 sold.
  EXPECT_EQ(t_.ledger().reserved(b_.address, "101"), 5 * U);
  EXPECT_EQ(call_json("GET", "/data/order/" + id, "", a_, 404)["error"], "not found");  // not A's

  const Json c = call_json("DELETE", "/order", Json{{"orderID", id}}.dump(), b_);
  EXPECT_EQ(c["canceled"], Json::array({id}));
  // Cancelling frees the remaining 5 shares, while the 5 already matched stay on the order's
  // record.
  EXPECT_EQ(t_.ledger().reserved(b_.address, "101"), 0);
  EXPECT_EQ(call_json("GET", "/data/order/" + id, "", b_)["size_matched"], "5");
  // A cancel of several ids answers id by id, so a finished or unknown order gets a reason of its
  // own and does not fail the request.
  const Json again = call_json("DELETE", "/orders", Json::array({id, "0xnone"}).dump(), b_);
  EXPECT_EQ(again["not_canceled"][id], "already canceled");
  EXPECT_EQ(again["not_canceled"]["0xnone"], "not found");
  // The list holds live orders only; the cancelled one can still be read by its id, as above.
  EXPECT_EQ(call_json("GET", "/data/orders", "", b_)["data"].size(), 0u);
  // The cancelled order never fills: A's buy now rests.
  EXPECT_EQ(post(a_, order(a_, "101", Side::buy, 450, 500))["status"], "live");
}

TEST_F(TradingTest, TimeInForceOverHttp) {
  // B offers 5 shares at 0.45 and A asks for 6, so the order types part ways on the missing share.
  post(b_, order(b_, "101", Side::sell, 450, 500));
  // FOK is all or nothing. It is answered with status 200 and success false, and the offer stays
  // on the book.
  const Json fok = post(a_, order(a_, "101", Side::buy, 450, 600, "FOK"));
  EXPECT_EQ(fok["success"], false);
  EXPECT_EQ(fok["errorMsg"], kNotFilled);
  EXPECT_EQ(x_.best_ask("101"), 450);
  // FAK takes the 5 shares on offer and drops the sixth, so nothing is left to rest.
  const Json fak = post(a_, order(a_, "101", Side::buy, 450, 600, "FAK"));
  EXPECT_EQ(fak["status"], "matched");
  EXPECT_EQ(fak["takingAmount"], "5");
  // With B's offer gone the best ask is the house's 0.46, out of reach at 0.45.
  EXPECT_EQ(post(a_, order(a_, "101", Side::buy, 450, 600, "FAK"))["status"], "unmatched");
  // At 0.46 the order would meet the house's ask at once, and a post-only order may not trade on
  // arrival.
  EXPECT_EQ(post(a_, order(a_, "101", Side::buy, 460, 500, "GTC", true), 400)["error"], "order crosses the book");
}

TEST_F(TradingTest, TheHouseFillsWhatNoWalletOffers) {
  // No wallet has an order in, so this ask is the house's. Five shares at 0.46 cost 2,300,000.
  const int ask = x_.best_ask("101");
  ASSERT_EQ(ask, 460);
  const Json r = post(a_, order(a_, "101", Side::buy, 460, 500));
  EXPECT_EQ(r["status"], "matched");
  EXPECT_EQ(cash(a_), 100 * U - 2'300'000);
  EXPECT_EQ(t_.ledger().balance(a_.address, "101"), 5 * U);
}

TEST_F(TradingTest, TradesPageByHundredsToTheEnd) {
  // 250 small sells into one big bid: 250 trades for both sides.
  ASSERT_EQ(post(b_, order(b_, "101", Side::buy, 450, 200000))["status"], "live");  // 2000 at 0.45
  // Exactly what the loop sells: 250 orders of 5 shares. The total also fits into B's bid for
  // 2000.
  t_.ledger().set_balance(c_.address, "101", 1250 * U);
  // C starts without a token allowance, which a sell needs. The ledger is set directly because a
  // collateral update would not change it.
  t_.ledger().set_allowance(c_.address, false, s_.contracts.exchange, kUnlimited);
  for (int i = 0; i < 250; ++i) ASSERT_EQ(post(c_, order(c_, "101", Side::sell, 450, 500))["status"], "matched");
  std::string cursor = "MA==";
  std::vector<std::size_t> sizes;
  // "MA==" asks for the first page and "LTE=" marks the end. The limit of five pages ends the loop
  // should the end marker fail to come.
  while (cursor != "LTE=" && sizes.size() < 5) {
    const Json page = call_json("GET", "/data/trades?next_cursor=" + cursor, "", b_);
    sizes.push_back(page["data"].size());
    EXPECT_EQ(page["data"][0]["trader_side"], "MAKER");
    cursor = page["next_cursor"];
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
  // The side is told from the reader's point of view: the same trades read MAKER for B and TAKER
  // for C.
  EXPECT_EQ(call_json("GET", "/data/trades?next_cursor=MA==", "", c_)["data"][0]["trader_side"], "TAKER");
}

TEST_F(TradingTest, UserEventsOfACrossingOrderForBothOwners) {
  // B's sell rests first and A's buy then crosses it. The events of both calls are kept, because
  // they are returned with the answer and not through advance().
  PrivateOutcome rest = call("POST", "/order", order(b_, "101", Side::sell, 450, 1000).dump(), b_);
  PrivateOutcome cross = call("POST", "/order", order(a_, "101", Side::buy, 450, 1000).dump(), a_);
  std::map<std::string, std::vector<std::string>> seen;  // owner -> "event type/status"
  // Files each event under its owner as "kind state". The state is the message's type where it has
  // one, as order messages do, and otherwise its status.
  auto note = [&](const std::vector<UserEvent>& events) {
    for (const UserEvent& e : events)
      seen[e.owner].push_back(e.message["event_type"].get<std::string>() + " " +
                              e.message.value("type", e.message.value("status", "")));
  };
  note(rest.user);
  note(cross.user);
  note(t_.advance().user);  // nothing yet
  // Two steps are enough for the trade to be mined and five more for it to be confirmed. One
  // advance() after several steps delivers what came due in between.
  x_.step();
  x_.step();
  note(t_.advance().user);
  for (int i = 0; i < 5; ++i) x_.step();
  note(t_.advance().user);
  EXPECT_EQ(seen[b_.api.api_key], (std::vector<std::string>{"order PLACEMENT", "trade MATCHED", "order UPDATE",
                                                            "trade MINED", "trade CONFIRMED"}));
  // A's order is filled on arrival, so A hears about the trade alone and gets no order event.
  EXPECT_EQ(seen[a_.api.api_key], (std::vector<std::string>{"trade MATCHED", "trade MINED", "trade CONFIRMED"}));
  const Json trade = cross.user[0].message;
  EXPECT_EQ(trade["trader_side"], "TAKER");
  EXPECT_EQ(trade["maker_orders"][0]["owner"], b_.api.api_key);
  EXPECT_EQ(call_json("GET", "/data/trades", "", a_)["data"][0]["status"], "CONFIRMED");
}

TEST_F(TradingTest, AFailedTradeRetriesThenFailsAndIsUndone) {
  post(b_, order(b_, "102", Side::buy, 550, 1000));  // a yes ask at 0.45, minted against
  // Armed before the crossing order is posted, for one trade. The trade still matches at first and
  // fails later, while it settles.
  t_.set_trade_outcome(TradeOutcome::fails, 1);
  post(a_, order(a_, "101", Side::buy, 450, 1000));
  std::vector<std::string> statuses;
  // One advance() per step records each status as it comes. MATCHED is not in the list because it
  // was returned with the post.
  for (int i = 0; i < 5; ++i) {
    x_.step();
    for (const UserEvent& e : t_.advance().user)
      if (e.owner == a_.api.api_key) statuses.push_back(e.message["status"]);
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{"RETRYING", "FAILED"}));
  // Undoing a minted trade gives both buyers their money back and takes the new shares away from
  // both.
  EXPECT_EQ(cash(a_), 100 * U);
  EXPECT_EQ(cash(b_), 1000 * U);
  EXPECT_EQ(t_.ledger().balance(a_.address, "101"), 0);
  EXPECT_EQ(t_.ledger().balance(b_.address, "102"), 0);
  EXPECT_EQ(call_json("GET", "/data/trades", "", b_)["data"][0]["status"], "FAILED");
  // Only the armed trade fails (this one meets whatever the house offers).
  EXPECT_EQ(post(a_, order(a_, "101", Side::buy, 700, 500))["status"], "matched");
  // Enough steps for the second trade to go all the way to CONFIRMED.
  for (int i = 0; i < 8; ++i) x_.step();
  t_.advance();
  // The failed trade stays in the list as entry 0, so the new one is entry 1.
  EXPECT_EQ(call_json("GET", "/data/trades", "", a_)["data"][1]["status"], "CONFIRMED");
}

// The crowd fills a resting order in part and then whole: only the order's
// owner settles (at its own price), its reserve shrinks by what filled, and
// it hears one trade and one update per fill.
TEST_F(TradingTest, TheCrowdFillsARestingOrderInPartThenWhole) {
  const std::string id = post(a_, order(a_, "101", Side::buy, 330, 2000))["orderID"];  // 20 at 0.33
  // 20 shares at 0.33 hold 6,600,000.
  EXPECT_EQ(t_.ledger().reserved(a_.address, kCollateral), 6'600'000);
  // 8 of the 20 shares are filled: 8 * 0.33 = 2.64 dollars are paid, and 12 * 0.33 = 3.96 stay
  // reserved.
  auto part = t_.crowd_fill(id, 8 * U);
  ASSERT_TRUE(part);
  EXPECT_EQ(cash(a_), 100 * U - 2'640'000);
  EXPECT_EQ(t_.ledger().balance(a_.address, "101"), 8 * U);
  EXPECT_EQ(t_.ledger().reserved(a_.address, kCollateral), 3'960'000);
  std::vector<std::string> heard;
  for (const UserEvent& e : part->user) {
    EXPECT_EQ(e.owner, a_.api.api_key);
    heard.push_back(e.message["event_type"].get<std::string>() + " " +
                    e.message.value("type", e.message.value("status", "")));
  }
  EXPECT_EQ(heard, (std::vector<std::string>{"trade MATCHED", "order UPDATE"}));
  EXPECT_EQ(part->user[0].message["trader_side"], "MAKER");
  EXPECT_EQ(call_json("GET", "/data/order/" + id, "", a_)["size_matched"], "8");

  // A size of 0 fills whatever is left, here the other 12 shares.
  ASSERT_TRUE(t_.crowd_fill(id, 0));
  EXPECT_EQ(t_.ledger().balance(a_.address, "101"), 20 * U);
  EXPECT_EQ(t_.ledger().reserved(a_.address, kCollateral), 0);
  EXPECT_EQ(call_json("GET", "/data/order/" + id, "", a_)["status"], "MATCHED");
  // An order that is no longer live gives an empty result, not an empty fill.
  EXPECT_FALSE(t_.crowd_fill(id, 0));  // no longer live
  EXPECT_EQ(call_json("DELETE", "/order", Json{{"orderID", id}}.dump(), a_)["not_canceled"][id], "order is filled");
}

// An armed order's next cancel, by id or by cancel-all, is refused as being
// matched while the crowd fills the armed shares; the other orders of that
// cancel go, and a second cancel of the rest succeeds.
TEST_F(TradingTest, ABeingMatchedOrderRefusesItsNextCancelWhileItFills) {
  struct Case {
    const char* name;
    const char* method;
    const char* path;
  };
  // All three routes run on one ledger, so each round has to end with no live order and nothing
  // reserved. The fills do stay: a round spends 7 * 0.30 = 2.10 dollars of A's cash.
  for (const Case c : {Case{"by id", "DELETE", "/orders"}, Case{"cancel-all", "DELETE", "/cancel-all"},
                       Case{"market", "DELETE", "/cancel-market-orders"}}) {
    SCOPED_TRACE(c.name);
    const std::string armed = post(a_, order(a_, "101", Side::buy, 300, 1000))["orderID"];
    const std::string other = post(a_, order(a_, "101", Side::buy, 310, 500))["orderID"];
    // Arms 7 of the 10 shares. They are filled by the next cancel that reaches the order, not at
    // this call.
    t_.arm_being_matched(armed, 7 * U);
    // Each route names its orders differently: /orders takes a list of ids, /cancel-all no body,
    // and /cancel-market-orders an object with the condition id.
    const std::string body = std::string(c.path) == "/orders"       ? Json::array({armed, other}).dump()
                             : std::string(c.path) == "/cancel-all" ? ""
                                                                    : Json{{"market", "0xc1"}}.dump();
    const Json first = call_json(c.method, c.path, body, a_);
    EXPECT_EQ(first["canceled"], Json::array({other}));
    EXPECT_EQ(first["not_canceled"][armed], kBeingMatched);
    const Json read = call_json("GET", "/data/order/" + armed, "", a_);
    EXPECT_EQ(read["size_matched"], "7");
    EXPECT_EQ(read["status"], "LIVE");
    // The arming is used up by the first refusal, so the remaining 3 shares can now be cancelled.
    const Json again = call_json("DELETE", "/order", Json{{"orderID", armed}}.dump(), a_);
    EXPECT_EQ(again["canceled"], Json::array({armed}));
    EXPECT_EQ(t_.ledger().reserved(a_.address, kCollateral), 0);
  }
}

TEST_F(TradingTest, GtdOrdersExpireWithTheScenarioClock) {
  // An expiration equal to the present second is already too late; it has to be strictly later.
  EXPECT_EQ(post(b_, order(b_, "101", Side::sell, 450, 1000, "GTD", false, now_s()), 400)["error"],
            "invalid expiration, it has to be in the future");
  const std::string id = post(b_, order(b_, "101", Side::sell, 450, 1000, "GTD", false, now_s() + 3))["orderID"];
  // Two steps leave the clock short of the expiration and the third reaches it. The order is taken
  // off by advance(), which reports it as a CANCELLATION to its owner.
  x_.step();
  x_.step();
  EXPECT_TRUE(t_.advance().user.empty());
  x_.step();
  const PrivateOutcome expired = t_.advance();
  ASSERT_EQ(expired.user.size(), 1u);
  EXPECT_EQ(expired.user[0].message["type"], "CANCELLATION");
  EXPECT_EQ(expired.user[0].message["id"], id);
  EXPECT_EQ(t_.ledger().reserved(b_.address, "101"), 0);
  // With the 0.45 offer gone, the house's ask is the best again.
  EXPECT_EQ(x_.best_ask("101"), 460);
}

TEST_F(TradingTest, LevelOneDeriveFindsAndCreateMakes) {
  // Signs a level 1 request with the wallet's key itself, as typed data over address, timestamp
  // and nonce. The headers have to repeat these values, since the signature is checked against
  // them.
  const auto sign_l1 = [&](const TestWallet& w, std::int64_t ts, const std::string& nonce) {
    auth::ClobAuth m;
    m.address = *auth::parse_address(w.address);
    m.timestamp = std::to_string(ts);
    m.nonce = *auth::parse_uint256(nonce);
    const auto sig = *zr::signer::sign_digest(*w.key.key, auth::clob_auth_digest(m));
    HttpRequest r;
    r.headers = {{"RIDI_ADDRESS", auth::checksum_address(m.address)},
                 {"RIDI_SIGNATURE", zr::signer::format_signature(sig)},
                 {"RIDI_TIMESTAMP", m.timestamp},
                 {"RIDI_NONCE", nonce}};
    return r;
  };
  // Method and path are filled in after signing because the level 1 message does not include them.
  auto l1 = [&](const std::string& method, const std::string& path, HttpRequest r) {
    r.method = method;
    r.path = path;
    auto out = t_.answer(r);
    return std::pair{out->answer.status, *zr::json::parse_strict(out->answer.body)};
  };
  // A scenario wallet's first key is there from the start.
  auto [st, derived] = l1("GET", "/auth/derive-api-key", sign_l1(a_, now_s(), "0"));
  EXPECT_EQ(st, 200);
  EXPECT_EQ(derived["apiKey"], a_.api.api_key);
  // Deriving looks a key up by its nonce and does not make one, so the unused nonce 3 gives 404
  // until the POST below creates it.
  EXPECT_EQ(l1("GET", "/auth/derive-api-key", sign_l1(a_, now_s(), "3")).first, 404);
  auto [cst, created] = l1("POST", "/auth/api-key", sign_l1(a_, now_s(), "3"));
  EXPECT_EQ(cst, 200);
  EXPECT_NE(created["apiKey"], a_.api.api_key);
  EXPECT_EQ(l1("GET", "/auth/derive-api-key", sign_l1(a_, now_s(), "3")).second, created);
  auto [late, refused] = l1("GET", "/auth/derive-api-key", sign_l1(a_, now_s() - 301, "0"));
  EXPECT_EQ(late, 401);
  EXPECT_EQ(refused["error"], "Invalid L1 Request headers");
  // Both of the wallet's keys are listed; the deleted one no longer signs.
  EXPECT_EQ(call_json("GET", "/auth/api-keys", "", a_)["apiKeys"].size(), 2u);
  // The request deletes the very key that signs it, so the next call with that key is refused.
  call_json("DELETE", "/auth/api-key", "", a_);
  EXPECT_EQ(call_json("GET", "/auth/api-keys", "", a_, 401)["error"], "Unauthorized/Invalid api key");
}

TEST_F(TradingTest, LevelTwoCoversTheExactBody) {
  const std::string body = order(a_, "101", Side::buy, 400, 1000).dump();
  HttpRequest r = request("POST", "/order", body, &a_.api);
  // Changes one character after signing. The body ends in "false}", so the character before the
  // brace goes from e to a and the length stays the same. The answer is 401 and not a payload
  // error, which shows that the signature is checked before the body is read.
  r.body[r.body.size() - 2] = r.body[r.body.size() - 2] == 'e' ? 'a' : 'e';
  auto out = t_.answer(r);
  EXPECT_EQ(out->answer.status, 401);
  EXPECT_EQ(out->answer.body, R"({"error":"Unauthorized/Invalid api key"})");
  EXPECT_TRUE(t_.engine().orders().empty());
}

TEST_F(TradingTest, DataApiReadsPositionsActivityAndTrades) {
  // B offers 10 shares at 0.45 and A takes 6, so A is the taker of the one trade and B the maker.
  post(b_, order(b_, "101", Side::sell, 450, 1000));
  post(a_, order(a_, "101", Side::buy, 450, 600));
  // Data reads carry no key: the wallet is named in the query.
  auto get = [&](const std::string& target, int status = 200) {
    const HttpAnswer a = data_answer(t_, x_, *parse_target("GET", target, ""));
    EXPECT_EQ(a.status, status) << target << " " << a.body;
    return *zr::json::parse_strict(a.body);
  };
  const Json pos = get("/v2/positions?user=" + a_.address + "&filter_type=TOKENS&filter_amount=1");
  ASSERT_EQ(pos["data"].size(), 1u);
  EXPECT_EQ(pos["data"][0]["token_id"], "101");
  // The data API gives shares and dollars as decimal numbers, not as base units in strings.
  EXPECT_EQ(pos["data"][0]["current_size"], 6.0);
  EXPECT_DOUBLE_EQ(pos["data"][0]["avg_price"].get<double>(), 0.45);
  EXPECT_EQ(pos["pagination"]["next_cursor"], nullptr);
  // B still holds 1994 of its 2000, and an amount filter above that hides it.
  EXPECT_EQ(get("/v2/positions?user=" + b_.address + "&filter_amount=1995")["data"].size(), 0u);
  const Json act = get("/v2/activity?user=" + a_.address);
  ASSERT_EQ(act["data"].size(), 1u);
  EXPECT_EQ(act["data"][0]["type"], "TRADE");
  // 6 shares at 0.45.
  EXPECT_DOUBLE_EQ(act["data"][0]["usdc_size"].get<double>(), 2.7);
  // taker_only is on unless the query turns it off, so a wallet that was only ever the maker has
  // an empty list by default.
  EXPECT_EQ(get("/v2/trades?user=" + b_.address)["data"].size(), 0u) << "B only made liquidity";
  EXPECT_EQ(get("/v2/trades?user=" + b_.address + "&taker_only=false")["data"][0]["side"], "SELL");
  std::string many;
  // Joins 21 condition ids with commas; a list that long is refused with 400.
  for (int i = 0; i < 21; ++i) many += (i ? "," : "") + std::string("0xc") + std::to_string(i);
  get("/v2/positions?user=" + a_.address + "&condition=" + many, 400);

  // Only resolved markets' rows are redeemable; a status or order the data API lacks is refused.
  const auto redeemable = [&] {
    return get("/v2/positions?user=" + a_.address + "&status=REDEEMABLE&sort_by=CURRENT&sort_direction=DESC");
  };
  EXPECT_EQ(redeemable()["data"].size(), 0u);
  // Resolves the market directly on the exchange. A's position turns redeemable without any change
  // to the ledger.
  x_.apply_market_event({0, "market_resolved", "0xc1", Json{{"winning_asset_id", "101"}}});
  ASSERT_EQ(redeemable()["data"].size(), 1u);
  EXPECT_EQ(redeemable()["data"][0]["token_id"], "101");
  // A resolved winner pays 1 whatever book is left; the loser pays nothing.
  EXPECT_EQ(redeemable()["data"][0]["current_value"], 6.0);
  EXPECT_EQ(redeemable()["data"][0]["current_price"], 1.0);
  // Resolves the same market the other way. The row is still listed as redeemable, but A's token
  // has lost and is worth 0.
  x_.apply_market_event({0, "market_resolved", "0xc1", Json{{"winning_asset_id", "102"}}});
  EXPECT_EQ(redeemable()["data"][0]["current_value"], 0.0);
  get("/v2/positions?user=" + a_.address + "&status=OPEN", 400);
  get("/v2/positions?user=" + a_.address + "&sort_by=PRICE", 400);
}

TEST_F(TradingTest, BuilderFeesArePublic) {
  // The requests are unsigned, which is the point: no key headers are needed for this route.
  auto get = [&](const std::string& path) { return t_.answer(*parse_target("GET", path, ""))->answer; };
  EXPECT_EQ(*zr::json::parse_strict(get("/builder-fees/0xbuilder").body), (Json{{"maker", 10}, {"taker", 25}}));
  EXPECT_EQ(get("/builder-fees/0xother").status, 404);
  // /book is not one of Trading's paths, so it gives an empty result and not a 404.
  EXPECT_FALSE(t_.answer(*parse_target("GET", "/book?token_id=101", "")));
}

}  // namespace
// A game's seeded public trades: the day before the run on both tokens, newest
// first over pages, one row repeated and a few from the day before; a wallet's
// own reads and the whole feed leave them out.
TEST(SeededTrades, ADayOfTakerTradesOnBothTokensOverPages) {
  Json j = trading_scenario();
  // Set on the event and not on a market, so both of its markets get trades. Two pages are needed
  // at the limit of 1000 used below.
  j["events"][0]["seeded_trades"] = 1200;
  const Scenario s = *parse_scenario(j.dump(), "t.json");
  Exchange x(s);
  Trading t(s, x);
  auto get = [&](const std::string& target) {
    const HttpAnswer a = data_answer(t, x, *parse_target("GET", target, ""));
    EXPECT_EQ(a.status, 200) << target << " " << a.body;
    return *zr::json::parse_strict(a.body);
  };
  const Json first = get("/v2/trades?condition=0xc1&limit=1000&taker_only=true");
  ASSERT_EQ(first["data"].size(), 1000u);
  const std::string cursor = first["pagination"]["next_cursor"].get<std::string>();
  const Json second = get("/v2/trades?condition=0xc1&limit=1000&taker_only=true&cursor=" + cursor);
  // 1200 + 1 + 10 = 1211 rows, less the 1000 of the first page.
  ASSERT_EQ(second["data"].size(), 211u) << "1,200 rows, one repeated and ten older";
  EXPECT_EQ(second["pagination"]["next_cursor"], nullptr);

  const std::int64_t start_s = s.clock_start_ms / 1000;
  std::set<std::string> tokens, hashes;
  // Starts at the run's start, so the first row may not lie after it. The value is carried from
  // page to page, which checks the order across the page break too; equal timestamps are allowed.
  std::int64_t previous = start_s, older = 0;
  std::size_t rows = 0;
  for (const Json* page : {&first, &second})
    for (const Json& row : (*page)["data"]) {
      ++rows;
      const std::int64_t ts = row["timestamp"].get<std::int64_t>();
      EXPECT_LE(ts, previous) << "newest first";
      previous = ts;
      // 86,400 seconds are one day, so this counts the rows from before the seeded day.
      if (ts < start_s - 86'400) ++older;
      tokens.insert(row["token_id"].get<std::string>());
      hashes.insert(row["transaction_hash"].get<std::string>());
      const double price = row["price"].get<double>();
      EXPECT_TRUE(price > 0 && price < 1) << row.dump();
      EXPECT_EQ(row["condition_id"], "0xc1");
    }
  EXPECT_EQ(older, 10);
  EXPECT_EQ(tokens, (std::set<std::string>{"101", "102"}));
  // A set keeps a repeated transaction hash once, so a single repeated row makes it one shorter
  // than the list.
  EXPECT_EQ(hashes.size(), rows - 1) << "one row listed twice";

  EXPECT_EQ(get("/v2/trades?condition=0xc2&limit=1000")["data"].size(), 1000u) << "every market of the game";
  EXPECT_EQ(get("/v2/trades?condition=0xc3")["data"].size(), 0u) << "another event's market";
  // Seeded rows appear only when their market is asked for. Without a condition, or with a user
  // added as below, the answer holds none of them.
  EXPECT_EQ(get("/v2/trades")["data"].size(), 0u) << "the whole feed";
  EXPECT_EQ(get("/v2/trades?condition=0xc1&user=0x" + std::string(40, 'a'))["data"].size(), 0u) << "a wallet's own";
}

}  // namespace zr::sim
