// The real executable on loopback: start-up and stop, TLS trust, a recorded
// exchange over both channels and the REST ports, and every fault knob.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "common/json.h"
#include "fixtures.h"
#include "sim_client.h"

namespace zr::sim::testing {
namespace {

// The fields the terminal reads, by event type, and what kind each must be.
enum class Kind { text, number_text, levels, list, json_list, boolean, number };

using FieldTable = std::map<std::string, std::vector<std::pair<std::string, Kind>>>;

const FieldTable& wire_fields() {
  static const FieldTable t = {
      {"book",
       {{"asset_id", Kind::text},
        {"market", Kind::text},
        {"bids", Kind::levels},
        {"asks", Kind::levels},
        {"hash", Kind::text},
        {"timestamp", Kind::number_text}}},
      {"price_change", {{"market", Kind::text}, {"timestamp", Kind::number_text}, {"price_changes", Kind::list}}},
      {"price_change entry",
       {{"asset_id", Kind::text},
        {"price", Kind::number_text},
        {"size", Kind::number_text},
        {"side", Kind::text},
        {"best_bid", Kind::number_text},
        {"best_ask", Kind::number_text},
        {"hash", Kind::text}}},
      {"best_bid_ask",
       {{"asset_id", Kind::text},
        {"market", Kind::text},
        {"best_bid", Kind::number_text},
        {"best_ask", Kind::number_text},
        {"timestamp", Kind::number_text}}},
      {"last_trade_price",
       {{"asset_id", Kind::text},
        {"market", Kind::text},
        {"price", Kind::number_text},
        {"size", Kind::number_text},
        {"side", Kind::text},
        {"timestamp", Kind::number_text}}},
      {"tick_size_change", {{"asset_id", Kind::text}, {"market", Kind::text}, {"new_tick_size", Kind::number_text}}},
      {"market_resolved", {{"asset_id", Kind::text}, {"market", Kind::text}, {"winning_asset_id", Kind::text}}},
      {"order",
       {{"id", Kind::text},
        {"type", Kind::text},
        {"market", Kind::text},
        {"asset_id", Kind::text},
        {"side", Kind::text},
        {"price", Kind::number_text},
        {"original_size", Kind::number_text},
        {"size_matched", Kind::number_text},
        {"timestamp", Kind::number_text}}},
      {"trade",
       {{"id", Kind::text},
        {"status", Kind::text},
        {"market", Kind::text},
        {"asset_id", Kind::text},
        {"side", Kind::text},
        {"price", Kind::number_text},
        {"size", Kind::number_text},
        {"owner", Kind::text},
        {"trader_side", Kind::text},
        {"taker_order_id", Kind::text},
        {"maker_orders", Kind::list}}},
      {"rest book",
       {{"market", Kind::text},
        {"asset_id", Kind::text},
        {"timestamp", Kind::number_text},
        {"hash", Kind::text},
        {"bids", Kind::levels},
        {"asks", Kind::levels},
        {"min_order_size", Kind::number_text},
        {"tick_size", Kind::number_text},
        {"neg_risk", Kind::boolean}}},
      {"clob market info",
       {{"condition_id", Kind::text},
        {"mts", Kind::number},
        {"tbf", Kind::number},
        {"oas", Kind::number},
        {"gst", Kind::text},
        {"smt", Kind::text},
        {"v", Kind::text}}},
      {"gamma event", {{"id", Kind::text}, {"title", Kind::text}, {"slug", Kind::text}, {"markets", Kind::list}}},
      {"gamma market",
       {{"conditionId", Kind::text},
        {"question", Kind::text},
        {"outcomes", Kind::json_list},
        {"outcomePrices", Kind::json_list},
        {"clobTokenIds", Kind::json_list},
        {"orderPriceMinTickSize", Kind::number},
        {"negRisk", Kind::boolean},
        {"active", Kind::boolean},
        {"closed", Kind::boolean},
        {"enableOrderBook", Kind::boolean}}},
      {"clob market",
       {{"condition_id", Kind::text}, {"market_slug", Kind::text}, {"closed", Kind::boolean}, {"tokens", Kind::list}}},
  };
  return t;
}

bool number_text(const Json& v) {
  if (!v.is_string()) return false;
  const std::string s = v.get<std::string>();
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  return !s.empty() && end == s.c_str() + s.size();
}

bool kind_ok(const Json& v, Kind k) {
  switch (k) {
    case Kind::text:
      return v.is_string() && !v.get<std::string>().empty();
    case Kind::number_text:
      return number_text(v);
    case Kind::list:
      return v.is_array();
    case Kind::json_list: {
      auto parsed =
          v.is_string() ? zr::json::parse_strict(v.get<std::string>()) : zr::Result<Json>(zr::fail("not text"));
      return parsed && parsed->is_array() && parsed->size() == 2;
    }
    case Kind::boolean:
      return v.is_boolean();
    case Kind::number:
      return v.is_number();
    case Kind::levels:
      if (!v.is_array()) return false;
      for (const Json& l : v)
        if (!l.is_object() || !number_text(l.value("price", Json())) || !number_text(l.value("size", Json())))
          return false;
      return true;
  }
  return false;
}

// Checks one message against the table; returns its type.
std::string check_fields(const Json& m, const std::string& as = {}) {
  const std::string type = as.empty() ? m.value("event_type", "") : as;
  auto it = wire_fields().find(type);
  EXPECT_NE(it, wire_fields().end()) << "unexpected message " << m.dump();
  if (it == wire_fields().end()) return type;
  for (const auto& [field, kind] : it->second)
    EXPECT_TRUE(m.contains(field) && kind_ok(m[field], kind)) << type << "." << field << " in " << m.dump();
  if (type == "price_change")
    for (const Json& e : m["price_changes"]) check_fields(e, "price_change entry");
  return type;
}

// Frames as messages: an array frame is its elements.
std::vector<Json> messages(const Frame& f) {
  auto j = zr::json::parse_strict(f.data);
  if (!j) return {};
  if (j->is_array()) return std::vector<Json>(j->begin(), j->end());
  return {*j};
}

class LiveSim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    sim_ = start_sim(small_scenario(), &error).release();
    ASSERT_NE(sim_, nullptr) << error;
    ca_ = new std::string(sim_->ca_pem());
  }
  static void TearDownTestSuite() {
    delete sim_;
    delete ca_;
  }
  static HttpReply control(const std::string& method, const std::string& target, const std::string& body = {}) {
    return https(sim_->ports().control, method, target, *ca_, body);
  }
  static WsClient market() { return WsClient(sim_->ports().ws, "/ws/market", *ca_); }

  // Reads until "PONG" after sending "PING": everything before it is what
  // the server had queued.
  static std::vector<Frame> drain(WsClient& ws) {
    ws.send("PING");
    std::vector<Frame> out;
    for (int i = 0; i < 200; ++i) {
      Frame f = ws.read();
      if (f.kind != Frame::text || f.data == "PONG") {
        EXPECT_EQ(f.data, "PONG");
        break;
      }
      out.push_back(f);
    }
    return out;
  }

  static SimProcess* sim_;
  static std::string* ca_;
};
SimProcess* LiveSim::sim_ = nullptr;
std::string* LiveSim::ca_ = nullptr;

TEST_F(LiveSim, RunFolderAndReadyLineAgree) {
  std::ifstream in(sim_->run_dir() + "/run/ports.json");
  std::stringstream text;
  text << in.rdbuf();
  auto j = zr::json::parse_strict(text.str());
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["host"], "localhost");
  EXPECT_EQ((*j)["ports"]["ws"], sim_->ports().ws);
  EXPECT_EQ((*j)["ports"]["control"], sim_->ports().control);
  EXPECT_TRUE(std::filesystem::exists(sim_->run_dir() + "/run/server-cert.pem"));
}

TEST_F(LiveSim, EveryPortNeedsTheRunCa) {
  for (int port : {sim_->ports().gamma, sim_->ports().clob, sim_->ports().control}) {
    EXPECT_EQ(https(port, "GET", "/", *ca_).status, 404) << port;
    EXPECT_EQ(https(port, "GET", "/", *ca_, {}, {}, "::1").status, 404) << "both loopback families, port " << port;
    EXPECT_FALSE(https(port, "GET", "/", "").error.empty()) << "system roots alone must not verify port " << port;
  }
  EXPECT_TRUE(WsClient(sim_->ports().ws, "/ws/market", *ca_).connected());
  EXPECT_FALSE(WsClient(sim_->ports().ws, "/ws/market", "").connected());
}

TEST_F(LiveSim, MarketChannelReplay) {
  WsClient ws = market();
  ASSERT_TRUE(ws.connected()) << ws.handshake_error();
  EXPECT_EQ(ws.handshake_status(), 101);

  // Full subscribe, keys in another order than the back end writes them.
  ws.send(R"({"type":"market","custom_feature_enabled":false,"assets_ids":["t1","t3","unknown"]})");
  Frame books = ws.read();
  ASSERT_EQ(books.kind, Frame::text);
  ASSERT_EQ(books.data.front(), '[') << "initial books come as one array frame";
  auto initial = messages(books);
  ASSERT_EQ(initial.size(), 2u);
  for (const Json& b : initial) EXPECT_EQ(check_fields(b), "book");
  EXPECT_EQ(initial[0]["asset_id"], "t1");

  ASSERT_EQ(control("POST", "/step?n=3").status, 200);
  std::map<std::string, std::string> last_hash;
  for (const Frame& f : drain(ws)) {
    for (const Json& m : messages(f)) {
      const std::string type = check_fields(m);
      EXPECT_NE(type, "best_bid_ask") << "custom features were not asked for";
      if (type == "price_change")
        for (const Json& e : m["price_changes"]) {
          EXPECT_TRUE(e["asset_id"] == "t1" || e["asset_id"] == "t3") << "only subscribed assets: " << m.dump();
          last_hash[e["asset_id"]] = e["hash"];
        }
    }
  }
  ASSERT_EQ(last_hash.size(), 2u);
  for (const auto& [asset, hash] : last_hash) {
    HttpReply book = https(sim_->ports().clob, "GET", "/book?token_id=" + asset, *ca_);
    ASSERT_EQ(book.status, 200);
    check_fields(book.json(), "rest book");
    EXPECT_EQ(book.json()["hash"], hash) << "REST reports the hash of the state after the last change";
  }

  // Incremental subscribe: books for the added assets only; unsubscribe stops them.
  ws.send(R"({"operation":"subscribe","assets_ids":["t5","t1"]})");
  auto added = messages(ws.read());
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]["asset_id"], "t5");
  ws.send(R"({"assets_ids":["t1"],"operation":"unsubscribe"})");
  ASSERT_EQ(control("POST", "/step").status, 200);
  for (const Frame& f : drain(ws))
    for (const Json& m : messages(f)) EXPECT_EQ(m.dump().find("\"t1\""), std::string::npos) << m.dump();
}

TEST_F(LiveSim, HeartbeatsAndBadTextsKeepTheConnection) {
  WsClient ws = market();
  ASSERT_TRUE(ws.connected());
  ws.send("{not json");
  ws.send(R"({"assets_ids":"t1"})");
  ws.send("[1,2]");
  ws.ping("abc");
  ws.send("PING");
  Frame pong = ws.read();
  EXPECT_EQ(pong.kind, Frame::text);
  EXPECT_EQ(pong.data, "PONG");
  EXPECT_EQ(ws.last_pong(), "abc") << "a ping frame gets its payload back";
}

TEST_F(LiveSim, BrowserHandshakeDeclinesCompression) {
  WsClient ws(sim_->ports().ws, "/ws/market", *ca_,
              {{"Origin", "http://localhost:5173"},
               {"User-Agent", "Mozilla/5.0"},
               {"Sec-WebSocket-Extensions", "permessage-deflate; client_max_window_bits"}});
  ASSERT_TRUE(ws.connected()) << ws.handshake_error();
  EXPECT_EQ(ws.handshake_headers().count("sec-websocket-extensions"), 0u);
}

TEST_F(LiveSim, TooManyAssetsCloseWith1009) {
  WsClient ws = market();
  Json ids = Json::array();
  for (int i = 0; i < 501; ++i) ids.push_back("a" + std::to_string(i));
  ws.send(Json{{"type", "market"}, {"assets_ids", ids}}.dump());
  Frame f = ws.read();
  EXPECT_EQ(f.kind, Frame::closed);
  EXPECT_EQ(f.close_code, 1009);
}

TEST_F(LiveSim, CustomFeaturesAddBestBidAskAndResolution) {
  WsClient ws = market();
  ws.send(R"({"assets_ids":["t3"],"type":"market","custom_feature_enabled":true})");
  ASSERT_EQ(messages(ws.read()).size(), 1u);
  ASSERT_EQ(control("POST", "/step?n=40").status, 200);
  ASSERT_EQ(
      control("POST", "/market-event", R"({"type":"market_resolved","market":"0xc2","winning_asset_id":"t3"})").status,
      200);
  ASSERT_EQ(
      control("POST", "/market-event", R"({"type":"tick_size_change","market":"0xc2","new_tick_size":"0.001"})").status,
      200);
  std::set<std::string> types;
  for (const Frame& f : drain(ws))
    for (const Json& m : messages(f)) types.insert(check_fields(m));
  EXPECT_TRUE(types.count("best_bid_ask"));
  EXPECT_TRUE(types.count("market_resolved"));
  EXPECT_TRUE(types.count("tick_size_change"));
  HttpReply clob = https(sim_->ports().clob, "GET", "/markets/0xc2", *ca_);
  check_fields(clob.json(), "clob market");
  EXPECT_TRUE(clob.json()["closed"].get<bool>());
  check_fields(https(sim_->ports().clob, "GET", "/clob-markets/0xc3", *ca_).json(), "clob market info");
}

// Two resting orders of key-1 that the scenario placed, on a subscribed and
// an unsubscribed market; the crowd fills both.
TEST(LiveUser, TheChannelCarriesTheEngineEventsOfTheSubscribedMarketsOnly) {
  Json j = small_scenario();
  auto order = [](const char* id, const char* market, const char* asset, double price) {
    return Json{{"id", id},      {"owner", "key-1"}, {"market", market}, {"asset_id", asset},
                {"side", "BUY"}, {"price", price},   {"size", 10}};
  };
  j["orders"] = Json::array({order("o1", "0xc1", "t1", 0.44), order("o2", "0xc3", "t5", 0.6)});
  auto sim = start_sim(j);
  ASSERT_NE(sim, nullptr);
  const std::string ca = sim->ca_pem();
  auto control = [&](const std::string& method, const std::string& target, const std::string& body = {}) {
    return https(sim->ports().control, method, target, ca, body);
  };
  WsClient ws(sim->ports().ws, "/ws/user", ca);
  ws.send(R"({"markets":["0xc1"],"type":"user","auth":{"apiKey":"key-1","passphrase":"pass-1","secret":"c2VjcmV0"}})");
  for (int i = 0; i < 250 && control("GET", "/stats").json().value("user_auths", 0) < 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(control("POST", "/crowd-fill", R"({"order":"o2","shares":5})").status, 200);
  ASSERT_EQ(control("POST", "/crowd-fill", R"({"order":"o1","shares":4})").status, 200);
  std::vector<Json> got;
  while (got.size() < 2) {
    Frame f = ws.read();
    ASSERT_EQ(f.kind, Frame::text);
    for (const Json& m : messages(f)) got.push_back(m);
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(check_fields(got[0]), "trade");
  EXPECT_EQ(got[0]["status"], "MATCHED");
  EXPECT_EQ(got[0]["maker_orders"][0]["order_id"], "o1");
  EXPECT_EQ(got[0]["size"], "4");
  EXPECT_EQ(check_fields(got[1]), "order");
  EXPECT_EQ(got[1]["type"], "UPDATE");
  EXPECT_EQ(got[1]["size_matched"], "4");
  // Nothing of 0xc3, and nothing more until the clock moves.
  Frame next = ws.read(300);
  EXPECT_EQ(next.kind, Frame::timeout) << next.data;
}

std::string lower_name(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST_F(LiveSim, EachArmedRefusalPresetAnswersItsStatusAndBody) {
  std::ifstream in(ZR_SIM_REFUSALS);
  std::stringstream text;
  text << in.rdbuf();
  const Json presets = (*zr::json::parse_strict(text.str()))["presets"];
  ASSERT_FALSE(presets.empty());
  for (const Json& p : presets) {
    const std::string name = p["name"];
    SCOPED_TRACE(name);
    ASSERT_EQ(control("POST", "/refusals", Json{{"preset", name}, {"path", "/order"}, {"count", 2}}.dump()).status,
              200);
    for (int i = 0; i < 2; ++i) {
      HttpReply r = https(sim_->ports().clob, "POST", "/order", *ca_, "{}");
      EXPECT_EQ(r.status, p["status"].get<int>());
      const Json& body = p["body"];
      if (body.is_object())
        EXPECT_EQ(r.json(), body);
      else
        EXPECT_EQ(r.body, body.get<std::string>());
      if (p.contains("headers")) {
        for (const auto& [k, v] : p["headers"].items()) EXPECT_EQ(r.headers[lower_name(k)], v.get<std::string>());
      }
    }
    // Armed for two requests only: the third reaches the order road.
    EXPECT_EQ(https(sim_->ports().clob, "POST", "/order", *ca_, "{}").status, 401);
  }
  EXPECT_EQ(control("POST", "/refusals", R"({"preset":"nope","path":"/order"})").status, 422);
}

TEST_F(LiveSim, RequestCountsTellAPostFromACancelOnTheSamePath) {
  ASSERT_EQ(control("DELETE", "/requests").status, 200);
  https(sim_->ports().clob, "POST", "/order", *ca_, "{}");
  https(sim_->ports().clob, "DELETE", "/order", *ca_, "{}");
  https(sim_->ports().clob, "DELETE", "/order", *ca_, "{}");
  const Json counts = control("GET", "/requests").json();
  EXPECT_EQ(counts["requests"]["clob"]["/order"], 3);
  EXPECT_EQ(counts["methods"]["clob"]["POST /order"], 1);
  EXPECT_EQ(counts["methods"]["clob"]["DELETE /order"], 2);
  ASSERT_EQ(control("DELETE", "/requests").status, 200);
  EXPECT_TRUE(control("GET", "/requests").json()["methods"]["clob"].empty());
}

TEST_F(LiveSim, UserChannelRefusesBadAuthWith1008) {
  for (const char* auth : {R"({"apiKey":"key-1","passphrase":"pass-1","secret":"wrong"})",
                           R"({"apiKey":"key-2","passphrase":"pass-1","secret":"c2VjcmV0"})", R"("none")"}) {
    WsClient ws(sim_->ports().ws, "/ws/user", *ca_);
    ws.send(std::string(R"({"type":"user","markets":[],"auth":)") + auth + "}");
    Frame f = ws.read();
    EXPECT_EQ(f.kind, Frame::closed) << auth;
    EXPECT_EQ(f.close_code, 1008);
    EXPECT_EQ(f.close_reason, "invalid auth");
  }
  EXPECT_EQ(sim_->stderr_text().find("wrong"), std::string::npos) << "auth values stay out of the log";
}

TEST_F(LiveSim, GammaCorsAndVersionPair) {
  HttpReply r = https(sim_->ports().gamma, "GET", "/events?version=v1&version=v2&tag_id=2", *ca_, {},
                      {{"Origin", "http://localhost:5173"}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["access-control-allow-origin"], "http://localhost:5173");
  const Json events = r.json();  // the loop below must not walk a temporary
  ASSERT_EQ(events.size(), 1u);
  check_fields(events[0], "gamma event");
  for (const Json& m : events[0]["markets"]) check_fields(m, "gamma market");
  HttpReply pre = https(sim_->ports().gamma, "OPTIONS", "/events", *ca_, {},
                        {{"Origin", "http://localhost:5173"}, {"Access-Control-Request-Method", "GET"}});
  EXPECT_EQ(pre.status, 204);
}

// Reads a flood's frames up to the PONG that answers a PING sent after it:
// the seq of each, and the hash of the last entry for t1.
struct FloodRead {
  std::vector<std::int64_t> seqs;
  std::vector<std::string> markets;
  std::string last_hash;
  std::chrono::steady_clock::time_point first, last;
  bool pong = false;
};

FloodRead read_flood(WsClient& ws, std::int64_t until_seq) {
  FloodRead out;
  for (;;) {
    Frame f = ws.read(5000);
    if (f.kind != Frame::text) break;
    if (f.data == "PONG") {
      out.pong = true;
      break;
    }
    for (const Json& m : messages(f)) {
      if (!m.contains("seq")) continue;  // the walk's own frames, if any
      EXPECT_EQ(check_fields(m), "price_change");
      const auto now = std::chrono::steady_clock::now();
      if (out.seqs.empty()) out.first = now;
      out.last = now;
      out.seqs.push_back(m["seq"].get<std::int64_t>());
      out.markets.push_back(m["market"]);
      for (const Json& e : m["price_changes"]) out.last_hash = e["hash"];
    }
    if (until_seq > 0 && !out.seqs.empty() && out.seqs.back() == until_seq) ws.send("PING");
  }
  return out;
}

TEST_F(LiveSim, FloodSendsNumberedFramesAtTheAskedRateAndStops) {
  WsClient ws = market();
  ws.send(R"({"type":"market","assets_ids":["t1"]})");
  ASSERT_EQ(messages(ws.read()).size(), 1u);

  HttpReply started = control("POST", "/flood", R"({"market":"0xc1","rate":5000,"count":1000})");
  ASSERT_EQ(started.status, 200) << started.body;
  EXPECT_EQ(started.json()["frames"], 1000);
  FloodRead got = read_flood(ws, 1000);
  ASSERT_TRUE(got.pong);
  ASSERT_EQ(got.seqs.size(), 1000u);
  for (std::size_t i = 0; i < got.seqs.size(); ++i) ASSERT_EQ(got.seqs[i], static_cast<std::int64_t>(i) + 1) << i;
  // 1,000 frames at 5,000/s span 200 ms: a flood sent in one burst is not at the asked rate.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(got.last - got.first).count(), 150);
  const Json done = control("GET", "/flood").json();
  EXPECT_FALSE(done["running"].get<bool>());
  EXPECT_EQ(done["sent"], 1000);
  HttpReply book = https(sim_->ports().clob, "GET", "/book?token_id=t1", *ca_);
  EXPECT_EQ(book.json()["hash"], got.last_hash) << "the flood moves the book the REST read shows";

  // Stopped early: no frame after the ones counted as sent. A modest rate, so
  // that a slow (sanitized, loaded) simulator still answers the stop in time.
  ASSERT_EQ(control("POST", "/flood", R"({"market":"0xc1","rate":200,"seconds":600})").status, 200);
  EXPECT_EQ(control("POST", "/flood", R"({"market":"0xc1","rate":10,"count":1})").status, 409) << "one flood at a time";
  const Json stopped = control("DELETE", "/flood").json();
  EXPECT_FALSE(stopped["running"].get<bool>());
  ws.send("PING");
  FloodRead rest = read_flood(ws, 0);
  ASSERT_TRUE(rest.pong);
  EXPECT_EQ(static_cast<std::int64_t>(rest.seqs.size()), stopped["sent"].get<std::int64_t>());
  ws.send("PING");
  EXPECT_TRUE(read_flood(ws, 0).seqs.empty());
  EXPECT_EQ(control("GET", "/flood").json()["sent"], stopped["sent"]);

  // Several markets take the frames in turn under one count.
  ws.send(R"({"operation":"subscribe","assets_ids":["t5"]})");
  ASSERT_EQ(control("POST", "/flood", R"({"markets":["0xc1","0xc3"],"rate":1000,"count":4})").status, 200);
  FloodRead both = read_flood(ws, 4);
  EXPECT_EQ(both.seqs, (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(both.markets, (std::vector<std::string>{"0xc1", "0xc3", "0xc1", "0xc3"}));
}

TEST_F(LiveSim, FloodRefusesBadRequests) {
  const std::vector<std::pair<std::string, int>> cases = {
      {R"({"market":"0xnope","rate":10,"count":5})", 422},
      {R"({"rate":10,"count":5})", 422},
      {R"({"market":"0xc1","rate":0,"count":5})", 422},
      {R"({"market":"0xc1","rate":20001,"count":5})", 422},
      {R"({"market":"0xc1","rate":"10","count":5})", 422},
      {R"({"market":"0xc1","rate":10})", 422},
      {R"({"market":"0xc1","rate":10,"count":5,"seconds":1})", 422},
      {R"({"market":"0xc1","rate":10,"count":0})", 422},
      {R"({"market":"0xc1","rate":10,"seconds":0})", 422},
      {R"({"market":"0xc1","rate":10,"seconds":3601})", 422},
      {R"({"markets":[],"rate":10,"count":5})", 422},
      {R"({"markets":["0xc1","0xnope"],"rate":10,"count":5})", 422},
      {R"({"markets":["0xc1"],"market":"0xc1","rate":10,"count":5})", 422},
      {R"([1])", 400},
  };
  for (const auto& [body, status] : cases) EXPECT_EQ(control("POST", "/flood", body).status, status) << body;
  EXPECT_FALSE(control("GET", "/flood").json()["running"].get<bool>());
}

// ---------------------------------------------------------------------------

TEST(SimStartUp, BadScenarioExitsBeforeListening) {
  const std::string dir = std::filesystem::temp_directory_path() / ("exchange-sim-bad-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  Json j = small_scenario();
  j.erase("seed");
  std::ofstream(dir + "/s.json") << j.dump();
  RunResult r = run_sim({"--scenario", dir + "/s.json", "--run-dir", dir + "/run"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("scenario " + dir + "/s.json: $.seed: missing"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/run/ports.json"));
  std::filesystem::remove_all(dir);
}

TEST(SimStartUp, FixedPortInUseIsNamed) {
  std::ifstream in(std::string(ZR_SIM_SCENARIOS) + "/../ports.json");
  std::stringstream text;
  text << in.rdbuf();
  const int port = (*zr::json::parse_strict(text.str()))["ws"].get<int>();
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Taken by someone else already is just as good.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
    ASSERT_EQ(listen(fd, 1), 0);
  else if (errno != EADDRINUSE)
    GTEST_SKIP() << "cannot bind the fixed port";
  RunResult r = run_sim({"--scenario", std::string(ZR_SIM_SCENARIOS) + "/demo-board.json", "--run-dir",
                         std::filesystem::temp_directory_path() / ("exchange-sim-fixed-" + std::to_string(getpid())),
                         "--ports", "fixed"});
  close(fd);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("port " + std::to_string(port) + " in use"), std::string::npos) << r.err;
}

TEST(SimStartUp, StopsOnStdinCloseAndOnSigterm) {
  for (bool by_signal : {false, true}) {
    auto sim = start_sim(small_scenario());
    ASSERT_NE(sim, nullptr);
    if (by_signal)
      sim->terminate();
    else
      sim->close_stdin();
    EXPECT_EQ(sim->wait_exit(3000), 0) << (by_signal ? "SIGTERM" : "stdin closed");
  }
}

// ---------------------------------------------------------------------------
// Fault knobs: one case each, set in the scenario, on a fresh simulator.

struct KnobCase {
  const char* name;
  Json knob;
  std::function<void(SimProcess&, const std::string& ca)> check;
};

void subscribe(WsClient& ws, const char* assets = R"(["t1"])") {
  ws.send(std::string(R"({"type":"market","assets_ids":)") + assets + "}");
}

HttpReply step(SimProcess& sim, const std::string& ca) { return https(sim.ports().control, "POST", "/step", ca); }

const std::vector<KnobCase>& knob_cases() {
  static const std::vector<KnobCase> cases = {
      {"silence",
       {{"action", "silence"}, {"path", "/ws/market"}},
       [](SimProcess& sim, const std::string& ca) {
         WsClient ws(sim.ports().ws, "/ws/market", ca);
         subscribe(ws);
         step(sim, ca);
         ws.send("PING");
         EXPECT_EQ(ws.read().data, "PONG") << "no book, no change, but the heartbeat answers";
       }},
      {"no_pong",
       {{"action", "no_pong"}, {"path", "/ws/market"}},
       [](SimProcess& sim, const std::string& ca) {
         WsClient ws(sim.ports().ws, "/ws/market", ca);
         subscribe(ws);
         ws.send("PING");
         EXPECT_EQ(messages(ws.read())[0]["event_type"], "book");
         EXPECT_EQ(ws.read(300).kind, Frame::timeout);
       }},
      {"drop_frame",
       {{"action", "drop_frame"}, {"path", "/ws/market"}, {"frame", 2}},
       [](SimProcess& sim, const std::string& ca) {
         WsClient ws(sim.ports().ws, "/ws/market", ca);
         subscribe(ws);
         ws.send(R"({"operation":"subscribe","assets_ids":["t3"]})");
         ws.send(R"({"operation":"subscribe","assets_ids":["t5"]})");
         EXPECT_EQ(messages(ws.read())[0]["asset_id"], "t1");
         EXPECT_EQ(messages(ws.read())[0]["asset_id"], "t5") << "the second data frame never left";
       }},
      {"close",
       {{"action", "close"}, {"path", "/ws/market"}, {"code", 4001}, {"reason", "maintenance"}},
       [](SimProcess& sim, const std::string& ca) {
         WsClient ws(sim.ports().ws, "/ws/market", ca);
         subscribe(ws);
         EXPECT_EQ(ws.read().kind, Frame::text);
         Frame f = ws.read();
         EXPECT_EQ(f.kind, Frame::closed);
         EXPECT_EQ(f.close_code, 4001);
         EXPECT_EQ(f.close_reason, "maintenance");
       }},
      {"tcp_drop",
       {{"action", "tcp_drop"}, {"path", "/ws/user"}, {"after_frames", 0}},
       [](SimProcess& sim, const std::string& ca) {
         WsClient ws(sim.ports().ws, "/ws/user", ca);
         EXPECT_EQ(ws.read().kind, Frame::error) << "no close frame, the stream just ends";
       }},
      {"refuse_handshake",
       {{"action", "refuse_handshake"}, {"path", "/ws/market"}, {"index", 1}, {"status", 503}},
       [](SimProcess& sim, const std::string& ca) {
         WsClient first(sim.ports().ws, "/ws/market", ca);
         EXPECT_TRUE(first.connected());
         // The WebSocket client keeps no refused answer: ask over plain HTTPS.
         HttpReply second = https(sim.ports().ws, "GET", "/ws/market", ca, {},
                                  {{"Connection", "Upgrade"},
                                   {"Upgrade", "websocket"},
                                   {"Sec-WebSocket-Version", "13"},
                                   {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}});
         EXPECT_EQ(second.status, 503);
         EXPECT_TRUE(WsClient(sim.ports().ws, "/ws/market", ca).connected()) << "only the second is refused";
       }},
      {"binary_frame",
       {{"action", "binary_frame"}, {"path", "/ws/market"}},
       [](SimProcess& sim, const std::string& ca) {
         WsClient ws(sim.ports().ws, "/ws/market", ca);
         subscribe(ws);
         EXPECT_EQ(ws.read().kind, Frame::text);
         EXPECT_EQ(ws.read().kind, Frame::binary);
       }},
      {"array_frame",
       {{"action", "array_frame"}, {"path", "/ws/market"}},
       [](SimProcess& sim, const std::string& ca) {
         WsClient ws(sim.ports().ws, "/ws/market", ca);
         subscribe(ws);
         ws.read();
         Frame f = ws.read();
         ASSERT_TRUE(zr::json::parse_strict(f.data));
         EXPECT_TRUE(zr::json::parse_strict(f.data)->is_array());
       }},
      {"non_json_frame",
       {{"action", "non_json_frame"}, {"path", "/ws/market"}},
       [](SimProcess& sim, const std::string& ca) {
         WsClient ws(sim.ports().ws, "/ws/market", ca);
         subscribe(ws);
         ws.read();
         Frame f = ws.read();
         EXPECT_EQ(f.kind, Frame::text);
         EXPECT_FALSE(zr::json::parse_strict(f.data));
       }},
      {"repeat_book",
       {{"action", "repeat_book"}, {"path", "/ws/market"}, {"asset", "t1"}},
       [](SimProcess& sim, const std::string& ca) {
         WsClient ws(sim.ports().ws, "/ws/market", ca);
         subscribe(ws);
         const Json first = messages(ws.read())[0];
         const Json again = messages(ws.read())[0];
         EXPECT_EQ(again["event_type"], "book");
         EXPECT_EQ(again["hash"], first["hash"]);
       }},
      {"split_books",
       {{"action", "split_books"}, {"path", "/ws/market"}},
       [](SimProcess& sim, const std::string& ca) {
         WsClient ws(sim.ports().ws, "/ws/market", ca);
         subscribe(ws, R"(["t1","t3"])");
         for (const char* asset : {"t1", "t3"}) {
           auto j = zr::json::parse_strict(ws.read().data);
           ASSERT_TRUE(j && j->is_object());
           EXPECT_EQ((*j)["asset_id"], asset);
         }
       }},
      {"server_ping_text",
       {{"action", "server_ping_text"}, {"path", "/ws/market"}, {"after_frames", 0}},
       [](SimProcess& sim, const std::string& ca) {
         WsClient ws(sim.ports().ws, "/ws/market", ca);
         EXPECT_EQ(ws.read().data, "PING");
       }},
      {"ping_frame",
       {{"action", "ping_frame"}, {"path", "/ws/market"}, {"after_frames", 0}},
       [](SimProcess& sim, const std::string& ca) {
         WsClient ws(sim.ports().ws, "/ws/market", ca);
         ws.send("PING");
         EXPECT_EQ(ws.read().data, "PONG");
         EXPECT_EQ(ws.pings_seen(), 1);
       }},
      {"lag on a channel",
       {{"action", "lag"}, {"path", "/ws/market"}, {"lag_ms", 250}},
       [](SimProcess& sim, const std::string& ca) {
         WsClient ws(sim.ports().ws, "/ws/market", ca);
         const auto t0 = std::chrono::steady_clock::now();
         subscribe(ws);
         EXPECT_EQ(ws.read().kind, Frame::text);
         EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
       }},
      {"lag on a REST path",
       {{"action", "lag"}, {"path", "/events"}, {"lag_ms", 250}},
       [](SimProcess& sim, const std::string& ca) {
         const auto t0 = std::chrono::steady_clock::now();
         EXPECT_EQ(https(sim.ports().gamma, "GET", "/events", ca).status, 200);
         EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
       }},
      {"lag on the data API for one condition id",
       {{"action", "lag"},
        {"path", "/v2/activity"},
        {"service", "data"},
        {"lag_ms", 250},
        {"condition", "0x00000000000000000000000000000000000000000000000000000000000000C1"}},
       [](SimProcess& sim, const std::string& ca) {
         const std::string user = "user=0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a";
         const std::string ids = "0x" + std::string(62, '0') + "b1," + "0x" + std::string(62, '0') + "c1";
         const auto t0 = std::chrono::steady_clock::now();
         EXPECT_EQ(https(sim.ports().data, "GET", "/v2/activity?" + user + "&condition=" + ids, ca).status, 200);
         EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
       }},
      {"status on the n-th request",
       {{"action", "status"},
        {"path", "/markets"},
        {"service", "clob"},
        {"nth", 2},
        {"status", 429},
        {"retry_after", 7},
        {"reason", "Too many requests"}},
       [](SimProcess& sim, const std::string& ca) {
         EXPECT_EQ(https(sim.ports().gamma, "GET", "/markets", ca).status, 200) << "gamma's /markets is another path";
         EXPECT_EQ(https(sim.ports().clob, "GET", "/markets", ca).status, 200);
         HttpReply r = https(sim.ports().clob, "GET", "/markets", ca);
         EXPECT_EQ(r.status, 429);
         EXPECT_EQ(r.headers["retry-after"], "7");
         EXPECT_EQ(r.json()["error"], "Too many requests");
         EXPECT_EQ(https(sim.ports().clob, "GET", "/markets", ca).status, 200);
       }},
  };
  return cases;
}

TEST(SimKnobs, EachKnobDoesWhatItSays) {
  for (const KnobCase& c : knob_cases()) {
    SCOPED_TRACE(c.name);
    Json s = small_scenario();
    s["knobs"] = Json::array({c.knob});  // braces alone give the knob itself under clang
    std::string error;
    auto sim = start_sim(s, &error);
    ASSERT_NE(sim, nullptr) << error;
    c.check(*sim, sim->ca_pem());
  }
}

TEST(SimKnobs, EveryErrorStatusWithoutTextAndWithRetryAfter) {
  auto sim = start_sim(small_scenario());
  ASSERT_NE(sim, nullptr);
  const std::string ca = sim->ca_pem();
  for (int status : {404, 422, 429, 451, 500, 502, 503, 504}) {
    Json knob = {{"action", "status"}, {"path", "/book"}, {"status", status}};
    if (status == 429) knob["retry_after"] = 3;
    ASSERT_EQ(https(sim->ports().control, "DELETE", "/knobs", ca).status, 200);
    ASSERT_EQ(https(sim->ports().control, "POST", "/knobs", ca, knob.dump()).status, 200);
    HttpReply r = https(sim->ports().clob, "GET", "/book?token_id=t1", ca);
    EXPECT_EQ(r.status, status);
    EXPECT_TRUE(r.body.empty()) << "no error text: the client reports the status code";
    EXPECT_EQ(r.headers.count("retry-after"), status == 429 ? 1u : 0u);
  }
  EXPECT_EQ(
      https(sim->ports().control, "POST", "/knobs", ca, R"({"action":"status","path":"/book","status":418})").status,
      422);
}

TEST(SimClients, ASlowReaderIsDroppedWithoutHoldingUpOthers) {
  auto sim = start_sim(small_scenario());
  ASSERT_NE(sim, nullptr);
  const std::string ca = sim->ca_pem();
  WsClient slow(sim->ports().ws, "/ws/market", ca), brisk(sim->ports().ws, "/ws/market", ca);
  subscribe(slow, R"(["t1","t2","t3","t4","t5","t6"])");
  // Step until the socket buffers and the per-client queue are full; never
  // read. Small steps keep each control call well inside its time limit on a
  // slow (sanitised, loaded) machine; the total is what fills the queue.
  int dropped = 0;
  for (int i = 0; i < 200 && dropped == 0; ++i) {
    ASSERT_EQ(https(sim->ports().control, "POST", "/step?n=50", ca).status, 200);
    dropped = https(sim->ports().control, "GET", "/stats", ca).json()["dropped_slow_clients"].get<int>();
  }
  EXPECT_EQ(dropped, 1);
  brisk.send("PING");
  EXPECT_EQ(brisk.read().data, "PONG");
}

TEST(SimKnobs, RunTimeKnobReachesAnOpenConnectionByAsset) {
  auto sim = start_sim(small_scenario());
  ASSERT_NE(sim, nullptr);
  const std::string ca = sim->ca_pem();
  WsClient other(sim->ports().ws, "/ws/market", ca), target(sim->ports().ws, "/ws/market", ca);
  subscribe(other, R"(["t1"])");
  subscribe(target, R"(["t3"])");
  ASSERT_EQ(other.read().kind, Frame::text);
  ASSERT_EQ(target.read().kind, Frame::text);
  const Json knob = {{"action", "close"}, {"path", "/ws/market"}, {"asset", "t3"}, {"code", 4002}, {"reason", "asset"}};
  ASSERT_EQ(https(sim->ports().control, "POST", "/knobs", ca, knob.dump()).status, 200);
  EXPECT_EQ(target.read().close_code, 4002);
  other.send("PING");
  EXPECT_EQ(other.read().data, "PONG");
}

}  // namespace
}  // namespace zr::sim::testing
