// The live-data service: the price walk and the frames of both feeds as pure
// functions, then the real executable's two sockets with their knobs.

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "common/json.h"
#include "fixtures.h"
#include "live_data.h"
#include "sim_client.h"

namespace zr::sim::testing {
namespace {

constexpr std::int64_t kNow = 1'767'225'600'500;  // half a second into a minute

// Covers the walk's timing, its averages and its seed. The kept window has a fixed length, so a
// new point pushes out the oldest.
TEST(PriceWalk, SeedsAMinutePerKeyAndStepsOnePointASecond) {
  PriceWalk walk(7, kNow);
  EXPECT_EQ(walk.keys().size(), 30U);  // 8 oracle, 6 exchange, 8 + 8 averages
  const auto& btc = walk.points("btc/usd");
  ASSERT_EQ(btc.size(), PriceWalk::kKept);
  // The clock stands at second 600.5, and the seeded points end at the whole second before the
  // current one, 599.
  EXPECT_EQ(btc.back().ts, 1'767'225'599'000);
  EXPECT_EQ(btc[1].ts - btc[0].ts, 1000);
  // These two coins have an oracle price but no exchange price, which is why there are 8 oracle
  // keys and only 6 exchange keys. Asking for a key that is not there gives an empty list.
  EXPECT_TRUE(walk.points("hypeusdt").empty());
  EXPECT_TRUE(walk.points("zecusdt").empty());

  walk.step(kNow + 1000);
  // 601.5 and 601.7 both fall in second 601, so the second call must not add a point or shift the
  // window.
  walk.step(kNow + 1200);  // the same second again: nothing new
  EXPECT_EQ(walk.points("btc/usd").back().ts, 1'767'225'601'000);
  EXPECT_EQ(walk.points("btc/usd").size(), PriceWalk::kKept);
  EXPECT_EQ(walk.points("eth/usd@twap30").back().ts, 1'767'225'601'000);

  // The 60-second average is the plain mean of the oracle points kept for the same coin, so it can
  // be worked out again from them.
  double sum = 0;
  for (const LivePoint& p : walk.points("sol/usd")) sum += p.value;
  EXPECT_NEAR(walk.points("sol/usd@twap60").back().value, sum / 60, 1e-9);
  for (const std::string& key : walk.keys())
    for (const LivePoint& p : walk.points(key)) EXPECT_GT(p.value, 0) << key;

  // The same seed and start must give the same prices, and another seed must give others.
  PriceWalk same(7, kNow), other(8, kNow);
  EXPECT_EQ(same.points("btc/usd").front().value, PriceWalk(7, kNow).points("btc/usd").front().value);
  EXPECT_NE(same.points("btc/usd").back().value, other.points("btc/usd").back().value);
}

TEST(LiveDataFrames, SubscriptionsGiveTheirKeys) {
  const Json plain = zr::json::parse_strict(R"({"action":"subscribe","subscriptions":[
      {"topic":"crypto_prices","type":"update","filters":""},{"topic":"crypto_prices_twap_thirty","type":"*"}]})")
                         .value();
  const auto plain_keys = plain_feed_keys(plain);
  // An empty filter asks for the whole topic: six exchange prices and eight 30-second averages.
  EXPECT_EQ(plain_keys.size(), 6U + 8U);
  EXPECT_TRUE(plain_keys.count("dogeusdt") && plain_keys.count("zec/usd@twap30"));

  const Json auth = zr::json::parse_strict(R"({"op":"subscribe","subscriptions":[
      {"channel":"price.crypto","filter":{"symbol":"btcusd"}},
      {"channel":"price.crypto","filter":{"symbol":"btcusd","provider":"binance"}},
      {"channel":"price.crypto","filter":{"symbol":"hypeusd","provider":"binance"}},
      {"channel":"price.crypto.twap","filter":{"symbol":"ethusd","window_seconds":60}},
      {"channel":"price.crypto.twap","filter":{"symbol":"ethusd","window_seconds":"60"}},
      {"channel":"price.crypto","filter":{"symbol":"nopeusd"}},
      {"channel":"price.crypto","filter":"btcusd"}]})")
                        .value();
  // The symbol "btcusd" alone means the oracle key btc/usd; with the provider binance it means
  // btcusdt. A binance price for hype and the unknown coin nope add no key and do not spoil the
  // valid subscriptions beside them.
  EXPECT_EQ(auth_feed_keys(auth), (std::set<std::string>{"btc/usd", "btcusdt", "eth/usd@twap60"}));
  // A message without subscriptions gives an empty set, not a failure.
  EXPECT_TRUE(auth_feed_keys(Json::object()).empty());
}

TEST(LiveDataFrames, ActivitySubscriptionsNameTheirMarketSlugs) {
  struct Case {
    const char* subscriptions;
    std::set<std::string> slugs;
  };
  // A slug counts only for type orders_matched and only when `filters` is a string that itself
  // holds JSON. Another type, a nested object, text that does not parse or an empty slug gives
  // nothing, and other topics in the same message are passed over.
  const Case cases[] = {
      {R"([{"topic":"activity","type":"orders_matched","filters":"{\"market_slug\":\"a-slug\"}"}])", {"a-slug"}},
      {R"([{"topic":"activity","type":"trades","filters":"{\"market_slug\":\"a-slug\"}"}])", {}},
      {R"([{"topic":"activity","type":"orders_matched","filters":{"market_slug":"a-slug"}}])", {}},
      {R"([{"topic":"activity","type":"orders_matched","filters":"not json"}])", {}},
      {R"([{"topic":"activity","type":"orders_matched","filters":"{\"market_slug\":\"\"}"}])", {}},
      {R"([{"topic":"crypto_prices","type":"update","filters":""},
           {"topic":"activity","type":"orders_matched","filters":"{\"market_slug\":\"b\"}"}])",
       {"b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subscriptions);
    const Json subscribe = {{"action", "subscribe"},
                            {"subscriptions", zr::json::parse_strict(c.subscriptions).value()}};
    EXPECT_EQ(activity_slugs(subscribe), c.slugs);
  }
}

TEST(LiveDataFrames, EachFeedWritesItsOwnShape) {
  const LivePoint p{1000, 2.5};
  // Frames are compared as parsed JSON, so the order of fields and the spacing do not matter.
  auto frame = [](const std::string& text) { return zr::json::parse_strict(text).value(); };
  EXPECT_EQ(frame(plain_point_frame("btc/usd", p)),
            frame(R"({"topic":"crypto_prices_chainlink","type":"update","timestamp":1000,
                      "payload":{"symbol":"btc/usd","value":2.5,"timestamp":1000}})"));
  // The form of the key picks the topic: a slash means the oracle topic, a usdt ending the
  // exchange topic, and an @twap suffix the average of that window.
  EXPECT_EQ(frame(plain_point_frame("btcusdt", p))["payload"]["symbol"], "btcusdt");
  EXPECT_EQ(frame(plain_point_frame("eth/usd@twap30", p))["topic"], "crypto_prices_twap_thirty");
  // The authenticated feed writes the exchange key btcusdt as symbol btcusd with source binance,
  // so a client needs both fields to tell it from the oracle price.
  EXPECT_EQ(frame(auth_point_frame("btcusdt", p)), frame(R"({"channel":"price.crypto",
                      "payload":{"symbol":"btcusd","source":"binance","value":2.5,"timestamp":1000}})"));
  EXPECT_EQ(frame(auth_point_frame("sol/usd@twap60", p))["payload"]["window_seconds"], 60);
  EXPECT_EQ(auth_point_frame("sol/usd@twap30", p), "");  // not on the authenticated feed
  EXPECT_EQ(plain_point_frame("zecusdt", p), "");
  // A snapshot carries many points in one frame, in the order they were passed.
  const Json snapshot = frame(auth_snapshot_frame("xrp/usd", {{1000, 1.0}, {2000, 1.1}}));
  EXPECT_EQ(snapshot["payload"]["data"].size(), 2U);
  EXPECT_EQ(snapshot["payload"]["data"][1]["timestamp"], 2000);
}

TEST(LiveDataKnobs, ReadsAndRefuses) {
  LiveDataKnobs knobs;
  int close = 0;
  // The close code comes back through its own argument and is not kept among the knobs.
  ASSERT_TRUE(read_live_data_knobs(Json{{"hold", "bnbusdt"}, {"close", 4003}}, knobs, close));
  EXPECT_EQ(knobs.hold, "bnbusdt");
  EXPECT_EQ(close, 4003);
  // Each body breaks one rule: a hold must be a full key, 1006 is reserved by the WebSocket
  // standard and may not be sent in a close frame, 99999 does not fit the two bytes of a close
  // code, silence must be a boolean, auth_error a string, and the body an object.
  for (const Json& bad : {Json{{"hold", "btc"}}, Json{{"close", 1006}}, Json{{"close", 99999}}, Json{{"silence", 1}},
                          Json{{"auth_error", 5}}, Json::array()}) {
    EXPECT_FALSE(read_live_data_knobs(bad, knobs, close)) << bad.dump();
    EXPECT_EQ(knobs.hold, "bnbusdt") << "a refused body changes nothing";
  }
}

// --- the real executable ----------------------------------------------------------

class LiveDataSim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    // Seeded traders take the walk's trades, which the plain feed's activity topic sends.
    Json scenario = small_scenario();
    scenario["insight_traders"] = 6;
    scenario["trade_every_step"] = true;
    // The suite takes ownership here and gives it up in TearDownTestSuite. The check on the next
    // line returns early on failure, so the certificate is not read through a null pointer.
    sim_ = start_sim(scenario, &error).release();
    ASSERT_NE(sim_, nullptr) << error;
    ca_ = new std::string(sim_->ca_pem());
  }
  static void TearDownTestSuite() {
    delete sim_;
    delete ca_;
  }
  // Knobs live in the shared process, so a hold or a silence left set would reach the next test.
  void TearDown() override { control("DELETE", ""); }

  static HttpReply control(const std::string& method, const std::string& body) {
    return https(sim_->ports().control, method, "/live-data", *ca_, body);
  }
  static WsClient socket(const std::string& path) { return WsClient(sim_->ports().livedata, path, *ca_); }

  // The next text frame that parses as an object, within `ms`.
  static Json next_json(WsClient& ws, int ms = 3000) {
    // The deadline is checked only between reads, and each read may wait the full `ms`, so a call
    // can last nearly twice as long.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      Frame f = ws.read(ms);
      // A close or a timeout comes back as a small object with the frame kind and close code. It
      // has no topic or payload, so a caller's check fails and its dump shows what arrived.
      if (f.kind != Frame::text) return Json{{"frame", static_cast<int>(f.kind)}, {"code", f.close_code}};
      auto j = zr::json::parse_strict(f.data);
      if (j && j->is_object()) return *j;
    }
    return Json();
  }

  // The default matches the credentials in `small_scenario`; a test passes another secret to be
  // refused.
  static void authenticate(WsClient& ws, const std::string& secret = "c2VjcmV0") {
    ws.send(Json{
        {"op", "auth"}, {"rid", "auth"}, {"auth", {{"apiKey", "key-1"}, {"secret", secret}, {"passphrase", "pass-1"}}}}
                .dump());
  }

  // Asks for everything the authenticated feed offers: 8 oracle prices, 8 averages over 60 seconds
  // and 6 exchange prices, 22 keys in all. The 30-second averages are not on this feed. The text
  // is built once and reused.
  static const std::string& every_key_subscribe() {
    static const std::string text = [] {
      Json subs = Json::array();
      for (const std::string& coin : PriceWalk::coins()) {
        subs.push_back({{"channel", "price.crypto"}, {"filter", {{"symbol", coin + "usd"}}}});
        subs.push_back(
            {{"channel", "price.crypto.twap"}, {"filter", {{"symbol", coin + "usd"}, {"window_seconds", 60}}}});
        if (PriceWalk::has_exchange(coin))
          subs.push_back(
              {{"channel", "price.crypto"}, {"filter", {{"symbol", coin + "usd"}, {"provider", "binance"}}}});
      }
      return Json{{"op", "subscribe"}, {"rid", "prices-0"}, {"subscriptions", subs}}.dump();
    }();
    return text;
  }

  // The keys of the frames seen within about `ms` (snapshots and points), as the client files them.
  // A read that times out ends the client (the feed sends every second, so only silence does).
  static std::set<std::string> keys_seen(WsClient& ws, int ms) {
    std::set<std::string> keys;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      Frame f = ws.read(1500);
      if (f.kind != Frame::text) break;
      auto j = zr::json::parse_strict(f.data);
      // Replies without a payload name no key and are skipped.
      if (!j || !j->contains("payload")) continue;
      const Json& p = (*j)["payload"];
      std::string coin = p["symbol"].get<std::string>();
      // Cuts the three letters of "usd", so "btcusd" becomes "btc", from which the key is put
      // together again in the walk's own form.
      coin = coin.substr(0, coin.size() - 3);
      if ((*j)["channel"] == "price.crypto.twap")
        keys.insert(coin + "/usd@twap60");
      else
        keys.insert(p["source"] == "binance" ? coin + "usdt" : coin + "/usd");
    }
    return keys;
  }

  // Waits for the authed reply before it subscribes, since a subscription sent earlier is answered
  // with auth_required.
  static void subscribe_all(WsClient& ws) {
    authenticate(ws);
    EXPECT_EQ(next_json(ws)["op"], "authed");
    ws.send(every_key_subscribe());
  }

  static SimProcess* sim_;
  static std::string* ca_;
};
SimProcess* LiveDataSim::sim_ = nullptr;
std::string* LiveDataSim::ca_ = nullptr;

TEST_F(LiveDataSim, PlainFeedSendsEachTopicASecondAndAnswersPing) {
  WsClient ws = socket("/");
  ASSERT_TRUE(ws.connected()) << ws.handshake_error();
  ws.send("PING");
  // Reads the reply before subscribing, so no price frame can come ahead of it.
  Frame pong = ws.read();
  EXPECT_EQ(pong.data, "PONG");
  ws.send(R"({"action":"subscribe","subscriptions":[{"topic":"crypto_prices_chainlink","type":"*","filters":""},
      {"topic":"crypto_prices","type":"update","filters":""},{"topic":"crypto_prices_twap_sixty","type":"*","filters":""},
      {"topic":"crypto_prices_twap_thirty","type":"*","filters":""}]})");
  std::set<std::string> topics;
  std::set<std::int64_t> seconds;
  // All 30 keys are subscribed, so one second brings about 30 frames and 80 reads span more than
  // two seconds. The loop stops as soon as each of the four topics has been seen.
  for (int i = 0; i < 80 && topics.size() < 4; ++i) {
    Json j = next_json(ws);
    ASSERT_TRUE(j.contains("topic")) << j.dump();
    topics.insert(j["topic"].get<std::string>());
    seconds.insert(j["payload"]["timestamp"].get<std::int64_t>());
    EXPECT_GT(j["payload"]["value"].get<double>(), 0);
  }
  EXPECT_EQ(topics.size(), 4U);
  for (std::int64_t ts : seconds) EXPECT_EQ(ts % 1000, 0);
}

TEST_F(LiveDataSim, ActivityTopicSendsTheSubscribedMarketsWalkTrades) {
  WsClient ws = socket("/");
  ASSERT_TRUE(ws.connected()) << ws.handshake_error();
  ws.send("ping");
  EXPECT_EQ(ws.read().data, "pong");
  ws.send(R"({"action":"subscribe","subscriptions":[{"topic":"activity","type":"orders_matched",
      "filters":"{\"market_slug\":\"0xc1-slug\"}"}]})");
  // The scenario's walk interval is 0, so the books trade only when stepped through the control
  // port. Thirty steps with trading on every step give the subscribed market plenty of trades.
  ASSERT_EQ(https(sim_->ports().control, "POST", "/step?n=30", *ca_, "").status, 200);
  std::set<std::string> hashes;
  for (int i = 0; i < 40; ++i) {
    Json j = next_json(ws, 1500);
    // A quiet spell of 1.5 seconds ends the loop: the timeout object has no topic.
    if (!j.contains("topic")) break;
    ASSERT_EQ(j["topic"], "activity") << j.dump();
    EXPECT_EQ(j["payload"]["conditionId"], "0xc1") << "only the subscribed market";
    EXPECT_EQ(j["payload"]["proxyWallet"].get<std::string>().rfind("0x5eed", 0), 0u);
    // Kept as a set, so frames that share a transaction count once.
    hashes.insert(j["payload"]["transactionHash"].get<std::string>());
  }
  EXPECT_GE(hashes.size(), 2u);
}

TEST_F(LiveDataSim, AuthenticatedFeedChecksTheCredentialsAndSendsSnapshots) {
  {
    WsClient ws = socket("/ws");
    ws.send(every_key_subscribe());
    // A refusal leaves the socket open: the same client goes on to try a wrong secret and gets a
    // different code.
    EXPECT_EQ(next_json(ws)["code"], "auth_required");
    authenticate(ws, "wrong");
    EXPECT_EQ(next_json(ws)["code"], "auth_invalid");
  }
  WsClient ws = socket("/ws");
  authenticate(ws);
  EXPECT_EQ(next_json(ws)["op"], "authed");
  ws.send(every_key_subscribe());
  Json first = next_json(ws);
  // The first frame after subscribing must be a snapshot with the full window, not a single point.
  ASSERT_TRUE(first["payload"].contains("data")) << first.dump();
  EXPECT_EQ(first["payload"]["data"].size(), PriceWalk::kKept);
  // The snapshot read above is gone, but its key is seen again because every key gets a new point
  // each second.
  EXPECT_EQ(keys_seen(ws, 2500).size(), 22U);
  // Only this socket counts; the client in the block above never authenticated.
  EXPECT_EQ(control("GET", "").json()["authed"], 1);
}

TEST_F(LiveDataSim, HoldingAKeyBackLeaves21) {
  ASSERT_EQ(control("POST", R"({"hold":"bnbusdt"})").status, 200);
  WsClient ws = socket("/ws");
  subscribe_all(ws);
  auto keys = keys_seen(ws, 2500);
  EXPECT_EQ(keys.size(), 21U);
  EXPECT_EQ(keys.count("bnbusdt"), 0U);
  // Lifting the hold works on the socket that is already open, without a new subscription.
  ASSERT_EQ(control("POST", R"({"hold":""})").status, 200);
  EXPECT_EQ(keys_seen(ws, 2500).count("bnbusdt"), 1U);
}

TEST_F(LiveDataSim, SilenceStillAnswersPing) {
  ASSERT_EQ(control("POST", R"({"silence":true})").status, 200);
  WsClient ws = socket("/");
  ws.send(R"({"action":"subscribe","subscriptions":[{"topic":"crypto_prices","type":"update","filters":""}]})");
  ws.send("PING");
  EXPECT_EQ(ws.read().data, "PONG");
  // Prices normally come every second, so 2.5 seconds without a frame shows that the silence
  // holds.
  EXPECT_EQ(ws.read(2500).kind, Frame::timeout);
}

TEST_F(LiveDataSim, CloseAndAuthErrorKnobs) {
  WsClient ws = socket("/ws");
  subscribe_all(ws);
  ASSERT_EQ(control("POST", R"({"close":4003})").status, 200);
  Frame closed = ws.read();
  // Price frames sent before the close may still be queued, so they are read off first. The bound
  // keeps the test from running on if no close arrives.
  for (int i = 0; i < 200 && closed.kind == Frame::text; ++i) closed = ws.read();
  EXPECT_EQ(closed.kind, Frame::closed);
  EXPECT_EQ(closed.close_code, 4003);

  ASSERT_EQ(control("POST", R"({"auth_error":"auth_unavailable"})").status, 200);
  WsClient next = socket("/ws");
  // The credentials are right, so the error can only come from the knob.
  authenticate(next);
  EXPECT_EQ(next_json(next)["code"], "auth_unavailable");
  EXPECT_EQ(control("POST", R"({"close":1006})").status, 422);
}

}  // namespace
}  // namespace zr::sim::testing
