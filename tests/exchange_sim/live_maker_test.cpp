// The maker services of a real run: the gateway in front of the CLOB, its
// region probe over the wire, and the identity API reached by its sim name
// the way the back end's HTTP client reaches it (libcurl, the run's CA only,
// connect-to onto the loopback port).

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <fstream>

#include "auth/eip712.h"
#include "auth/levels.h"
#include "common/json.h"
#include "fixtures.h"
#include "maker.h"
#include "signed_order.h"
#include "signer/signer.h"
#include "sim_client.h"

namespace zr::sim::testing {
namespace {

// The wire vectors' test key.
constexpr const char* kKey = "0x1111111111111111111111111111111111111111111111111111111111111111";

Json live_scenario() {
  Json s = small_scenario();
  // Json::array: a one-element brace list is a copy under one compiler and an array under another.
  s["events"][0]["markets"] = Json::array({market_json("0xc1", "101", "102", 0.45, "Alder")});
  s["events"][2]["markets"][0]["tokens"] = {"105", "106"};
  s["wallets"] = Json::array({Json{{"private_key", kKey}, {"collateral", 100}}});
  s["radar_mappings"] = Json::array({Json{{"ridivedazaEventId", "e1"}, {"srId", "61301001"}, {"sportFamily", "golf"}}});
  return s;
}

struct Curl {
  long status = 0;
  CURLcode code = CURLE_OK;
  std::string body;
};

std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One GET as the back end sends it: https, a pinned trust file, connect-to.
Curl curl_get(const std::string& url, const std::string& ca_file, const std::string& connect_to, long timeout_ms = 5000,
              const std::string& header = {}) {
  Curl out;
  CURL* c = curl_easy_init();
  curl_slist* to = connect_to.empty() ? nullptr : curl_slist_append(nullptr, connect_to.c_str());
  curl_slist* headers = header.empty() ? nullptr : curl_slist_append(nullptr, header.c_str());
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  if (!ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  if (to) curl_easy_setopt(c, CURLOPT_CONNECT_TO, to);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &out.body);
  out.code = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  curl_slist_free_all(to);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  return out;
}

class LiveMaker : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    sim_ = start_sim(live_scenario(), &err);
    ASSERT_TRUE(sim_) << err;
    ca_ = sim_->ca_pem();
  }

  HttpReply control(const std::string& method, const std::string& target, const Json& body) {
    return https(sim_->ports().control, method, target, ca_, body.dump(), {{"Content-Type", "application/json"}});
  }

  std::unique_ptr<SimProcess> sim_;
  std::string ca_;
};

std::vector<std::pair<std::string, std::string>> level1(std::int64_t now_s) {
  const auto key = zr::signer::parse_private_key(kKey).value();
  auth::ClobAuth m;
  m.address = *auth::parse_address(zr::signer::format_address(key.address));
  m.timestamp = std::to_string(now_s);
  const auto sig = *zr::signer::sign_digest(*key.key, auth::clob_auth_digest(m));
  return {{"RIDI_ADDRESS", auth::checksum_address(m.address)},
          {"RIDI_SIGNATURE", zr::signer::format_signature(sig)},
          {"RIDI_TIMESTAMP", m.timestamp},
          {"RIDI_NONCE", "0"}};
}

std::vector<std::pair<std::string, std::string>> level2(const Json& creds, long long now_s, const std::string& method,
                                                        const std::string& path, const std::string& body = {}) {
  const auto key = zr::signer::parse_private_key(kKey).value();
  const std::string ts = std::to_string(now_s);
  return {{"RIDI_ADDRESS", auth::checksum_address(key.address)},
          {"RIDI_API_KEY", creds["apiKey"].get<std::string>()},
          {"RIDI_PASSPHRASE", creds["passphrase"].get<std::string>()},
          {"RIDI_TIMESTAMP", ts},
          {"RIDI_SIGNATURE", *auth::level2_signature(creds["secret"].get<std::string>(), ts, method, path, body)},
          {"Content-Type", "application/json"}};
}

// A resting BUY at 0.10 for 10 shares through a door of the CLOB, signed over
// the path without /clob; the answer.
HttpReply place_order(int port, const std::string& prefix, const Json& creds, int salt, long long now_s,
                      const std::string& ca) {
  const std::string body =
      signed_order_body(zr::signer::parse_private_key(kKey).value(), creds["apiKey"].get<std::string>(), salt);
  return https(port, "POST", prefix + "/order", ca, body, level2(creds, now_s, "POST", "/order", body));
}

TEST_F(LiveMaker, GatewayClobActsAsTheDirectClob) {
  const auto now_s = std::stoll(https(sim_->ports().clob, "GET", "/time", ca_).body);
  struct Door {
    int port;
    std::string prefix;
  };
  const Door doors[] = {{sim_->ports().clob, ""}, {sim_->ports().gateway, "/clob"}};
  std::vector<Json> creds, orders;
  for (const Door& d : doors) {
    SCOPED_TRACE(d.prefix);
    const HttpReply key = https(d.port, "GET", d.prefix + "/auth/derive-api-key", ca_, "", level1(now_s));
    ASSERT_EQ(key.status, 200) << key.body;
    creds.push_back(key.json());
    const HttpReply placed = place_order(d.port, d.prefix, creds.back(), d.prefix.empty() ? 1 : 2, now_s, ca_);
    ASSERT_EQ(placed.status, 200) << placed.body;
    orders.push_back(placed.json());
  }
  EXPECT_EQ(creds[0], creds[1]);
  EXPECT_EQ(orders[0]["status"], "live");
  EXPECT_EQ(orders[1]["status"], "live");
  EXPECT_EQ(orders[0]["success"], orders[1]["success"]);
  // Both doors count as the CLOB's own path.
  const Json counts = https(sim_->ports().control, "GET", "/requests", ca_).json()["requests"];
  EXPECT_EQ(counts["clob"]["/order"], 2);
  EXPECT_EQ(counts["clob"]["/auth/derive-api-key"], 2);
}

// One signed order over TLS, heard on the user channel as the app hears it:
// it rests, the crowd takes 4 of its 10 shares, the trade settles on the
// scenario clock, and the rest is cancelled.
TEST_F(LiveMaker, ASignedOrderIsHeardOnTheUserChannelFromRestToCancel) {
  const auto now_s = std::stoll(https(sim_->ports().clob, "GET", "/time", ca_).body);
  const Json creds = https(sim_->ports().clob, "GET", "/auth/derive-api-key", ca_, "", level1(now_s)).json();
  WsClient ws(sim_->ports().ws, "/ws/user", ca_);
  ASSERT_TRUE(ws.connected()) << ws.handshake_error();
  ws.send(
      Json{{"type", "user"},
           {"markets", {"0xc1"}},
           {"auth", {{"apiKey", creds["apiKey"]}, {"secret", creds["secret"]}, {"passphrase", creds["passphrase"]}}}}
          .dump());
  // What the channel says, as "order TYPE status" and "trade STATUS side", up to n of them.
  auto heard = [&](std::size_t n) {
    std::vector<std::string> out;
    while (out.size() < n) {
      const Frame f = ws.read(3000);
      if (f.kind != Frame::text) break;
      if (f.data == "PONG") continue;
      const Json j = zr::json::parse_strict(f.data).value_or(Json());
      for (const Json& m : j.is_array() ? j : Json::array({j})) {
        if (m.value("event_type", "") == "order")
          out.push_back("order " + m.value("type", "") + " " + m.value("size_matched", ""));
        else if (m.value("event_type", "") == "trade")
          out.push_back("trade " + m.value("status", "") + " " + m.value("trader_side", "") + " " +
                        m.value("owner", ""));
      }
    }
    return out;
  };

  const HttpReply placed = place_order(sim_->ports().clob, "", creds, 31, now_s, ca_);
  ASSERT_EQ(placed.status, 200) << placed.body;
  const std::string id = placed.json()["orderID"];
  EXPECT_EQ(heard(1), std::vector<std::string>{"order PLACEMENT 0"});

  ASSERT_EQ(control("POST", "/crowd-fill", {{"order", id}, {"shares", 4}}).status, 200);
  const std::string key = creds["apiKey"];
  EXPECT_EQ(heard(2), (std::vector<std::string>{"trade MATCHED MAKER " + key, "order UPDATE 4"}));
  ASSERT_EQ(https(sim_->ports().control, "POST", "/step?n=2", ca_).status, 200);
  EXPECT_EQ(heard(1), std::vector<std::string>{"trade MINED MAKER " + key});
  ASSERT_EQ(https(sim_->ports().control, "POST", "/step?n=5", ca_).status, 200);
  EXPECT_EQ(heard(1), std::vector<std::string>{"trade CONFIRMED MAKER " + key});

  const std::string body = Json{{"orderID", id}}.dump();
  const HttpReply cancel =
      https(sim_->ports().clob, "DELETE", "/order", ca_, body, level2(creds, now_s, "DELETE", "/order", body));
  ASSERT_EQ(cancel.status, 200) << cancel.body;
  EXPECT_EQ(cancel.json()["canceled"], Json::array({id}));
  EXPECT_EQ(heard(1), std::vector<std::string>{"order CANCELLATION 4"});
  EXPECT_EQ(sim_->stderr_text().find(creds["secret"].get<std::string>()), std::string::npos);
}

// The order is carried out and its answer goes astray: each form of the loss,
// then the request counts show one post per order and clear on DELETE.
TEST_F(LiveMaker, ALostAnswerStillPlacesTheOrder) {
  const auto now_s = std::stoll(https(sim_->ports().clob, "GET", "/time", ca_).body);
  const Json creds = https(sim_->ports().clob, "GET", "/auth/derive-api-key", ca_, "", level1(now_s)).json();
  struct Case {
    int knob_status;  // 0: none
    int lag_ms;
    int status;
    bool edge_page;
  } cases[] = {{524, 0, 524, false}, {502, 0, 502, false}, {403, 0, 403, true}, {0, 300, 200, false}};
  int salt = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.knob_status);
    ASSERT_EQ(https(sim_->ports().control, "DELETE", "/knobs", ca_).status, 200);
    Json knob = {{"action", "lose_answer"}, {"path", "/order"}};
    if (c.knob_status) knob["status"] = c.knob_status;
    if (c.lag_ms) knob["lag_ms"] = c.lag_ms;
    ASSERT_EQ(https(sim_->ports().control, "POST", "/knobs", ca_, knob.dump()).status, 200);
    const HttpReply r = place_order(sim_->ports().clob, "", creds, ++salt, now_s, ca_);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body.find("Ray ID:") != std::string::npos, c.edge_page) << r.body;
  }
  ASSERT_EQ(https(sim_->ports().control, "DELETE", "/knobs", ca_).status, 200);
  const Json live =
      https(sim_->ports().clob, "GET", "/data/orders", ca_, "", level2(creds, now_s, "GET", "/data/orders")).json();
  EXPECT_EQ(live["data"].size(), 4u) << "every order rests";
  EXPECT_EQ(https(sim_->ports().control, "GET", "/requests", ca_).json()["requests"]["clob"]["/order"], 4);
  ASSERT_EQ(https(sim_->ports().control, "DELETE", "/requests", ca_).status, 200);
  EXPECT_EQ(https(sim_->ports().control, "GET", "/requests", ca_).json()["requests"]["clob"].size(), 0u);
  EXPECT_EQ(
      https(sim_->ports().control, "POST", "/knobs", ca_, R"({"action":"lose_answer","path":"/order","status":500})")
          .status,
      422);
}

TEST_F(LiveMaker, RegionProbeModesOverTheWire) {
  const std::string ca_file = sim_->run_dir() + "/run/ca.pem";
  const std::string base = "https://localhost:" + std::to_string(sim_->ports().gateway);
  struct Case {
    const char* mode;
    long status;
  } cases[] = {{"ok", 200}, {"geo_code", 451}, {"geo_message", 451}, {"html", 200}, {"error", 502}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(control("POST", "/modes", {{"gateway_time", c.mode}}).status, 200);
    EXPECT_EQ(curl_get(base + "/clob/time", ca_file, "").status, c.status);
  }
  // Down: the connection is taken and nothing comes back before the client gives up.
  ASSERT_EQ(control("POST", "/modes", {{"gateway_time", "down"}}).status, 200);
  EXPECT_EQ(curl_get(base + "/clob/time", ca_file, "", 400).code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(control("POST", "/modes", {{"gateway_time", "sideways"}}).status, 422);
}

TEST_F(LiveMaker, IdentityApiByItsSimNameThroughConnectTo) {
  const std::string ca_file = sim_->run_dir() + "/run/ca.pem";
  // The run folder names the port behind each sim host, as the sim back end reads it.
  std::ifstream in(sim_->run_dir() + "/run/ports.json");
  const Json hosts = Json::parse(in)["hosts"];
  ASSERT_EQ(hosts[kIdentityHost], sim_->ports().identity);
  ASSERT_EQ(hosts[kAuxHost], sim_->ports().aux);
  auto connect_to = [&](const char* host) {
    return std::string(host) + ":443:127.0.0.1:" + std::to_string(hosts[host].get<int>());
  };
  const std::string url =
      std::string("https://") + kIdentityHost + "/wallets/lookup?address=0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a";
  const Curl ok = curl_get(url, ca_file, connect_to(kIdentityHost), 5000, "Authorization: Bearer not-a-real-token");
  ASSERT_EQ(ok.code, CURLE_OK) << curl_easy_strerror(ok.code);
  EXPECT_EQ(ok.status, 404);
  EXPECT_EQ(zr::json::parse_strict(ok.body).value_or(Json())["error"]["code"], "wallet_not_found");
  // The system's roots alone do not trust the run.
  EXPECT_EQ(curl_get(url, "", connect_to(kIdentityHost)).code, CURLE_PEER_FAILED_VERIFICATION);
  // The aux host by its name, without the app header: refused.
  EXPECT_EQ(curl_get(std::string("https://") + kAuxHost + "/tennis", ca_file, connect_to(kAuxHost)).status, 401);

  // The control port shows what arrived, credentials only as digests.
  const Json seen = https(sim_->ports().control, "GET", "/received-http?service=identity", ca_).json()["requests"];
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["host"], kIdentityHost);
  EXPECT_EQ(seen[0]["path"], "/wallets/lookup");
  bool hashed = false;
  for (const Json& h : seen[0]["headers"])
    if (h[0] == "Authorization") hashed = h[1].get<std::string>().rfind("sha256:", 0) == 0;
  EXPECT_TRUE(hashed) << seen.dump();
  EXPECT_EQ(seen.dump().find("not-a-real-token"), std::string::npos);
}

// A pinned tennis score reaches the aux host's answer, and the control port
// counts the aux host's requests per path.
// A status knob on a data-API path answers in its place, here only the first
// request; a lag and a status knob may stand on the same path.
TEST_F(LiveMaker, DataApiStatusKnobsAnswerTheirNthRequest) {
  const Json knob = {{"action", "status"}, {"path", "/v2/prices-history"}, {"service", "data"}, {"status", 503},
                     {"nth", 1},           {"reason", "history down"}};
  ASSERT_EQ(control("POST", "/knobs", knob).status, 200);
  const std::string target = "/v2/prices-history?tokenId=101&interval=1h&bucketSeconds=60";
  const HttpReply first = https(sim_->ports().data, "GET", target, ca_);
  EXPECT_EQ(first.status, 503);
  EXPECT_EQ(first.json()["error"], "history down");
  const HttpReply second = https(sim_->ports().data, "GET", target, ca_);
  EXPECT_EQ(second.status, 200);
  EXPECT_TRUE(second.json()["data"].is_array());
  const Json counts = https(sim_->ports().control, "GET", "/requests", ca_).json();
  EXPECT_EQ(counts["requests"]["data"]["/v2/prices-history"], 2);
  // Only lag and status apply to the data API.
  EXPECT_EQ(control("POST", "/knobs", {{"action", "board"}, {"path", "/v2/value"}, {"service", "data"}}).status, 422);
}

TEST_F(LiveMaker, PinnedTennisScoreAndAuxRequestCounts) {
  const std::string ca_file = sim_->run_dir() + "/run/ca.pem";
  std::ifstream in(sim_->run_dir() + "/run/ports.json");
  const int aux_port = Json::parse(in)["hosts"][kAuxHost].get<int>();
  const std::string connect_to = std::string(kAuxHost) + ":443:127.0.0.1:" + std::to_string(aux_port);
  const auto score = [&] {
    const Curl c = curl_get(std::string("https://") + kAuxHost + "/score?p1=Dane&p2=Cole", ca_file, connect_to, 5000,
                            "x-zv-app: d/2.0.51");
    return zr::json::parse_strict(c.body).value_or(Json());
  };
  EXPECT_EQ(score()["found"], true);
  const Json pin = {{"eventId", "e3"}, {"games", {{"p1", 4}, {"p2", 1}}}, {"sets", {{"p1", 0}, {"p2", 0}}}};
  ASSERT_EQ(control("POST", "/tennis-score", pin).status, 200);
  EXPECT_EQ(score()["games"], (Json{{"p1", 1}, {"p2", 4}}));
  EXPECT_EQ(control("POST", "/tennis-score", {{"eventId", "nope"}}).status, 404);
  const Json stats = https(sim_->ports().control, "GET", "/stats", ca_).json();
  EXPECT_EQ(stats["aux_requests"]["/score"], 2);
  EXPECT_EQ(stats["aux_requests"]["/tennis"], 0);
}

// The live-score feed's mapping page and the widget loader, each counted and
// each under the maker knobs (a failing feed, a loader that defines nothing).
TEST_F(LiveMaker, MatchWidgetFeedAndLoader) {
  const HttpReply rows = https(sim_->ports().live, "GET", "/scores/ridivedaza/live", ca_);
  EXPECT_EQ(rows.status, 200);
  EXPECT_EQ(rows.json(), live_scenario()["radar_mappings"]);
  EXPECT_EQ(https(sim_->ports().live, "GET", "/scores/other/live", ca_).status, 404);
  const HttpReply loader = https(sim_->ports().widgets, "GET", "/loader.js", ca_);
  EXPECT_EQ(loader.status, 200);
  EXPECT_EQ(loader.headers.at("content-type"), "application/javascript; charset=utf-8");
  EXPECT_NE(loader.body.find("window.SIR = function"), std::string::npos);

  const Json down = {{"action", "raw"}, {"service", "live"},         {"path", "/scores/ridivedaza/live"},
                     {"status", 500},   {"body_base64", "ZG93bg=="}, {"nth", 2}};
  const Json not_a_list = {{"action", "raw"},
                           {"service", "live"},
                           {"path", "/scores/ridivedaza/live"},
                           {"status", 200},
                           {"content_type", "application/json"},
                           {"body_base64", "e30="},
                           {"nth", 3}};
  const Json empty_loader = {{"action", "raw"},
                             {"service", "widgets"},
                             {"path", "/loader.js"},
                             {"status", 200},
                             {"content_type", "application/javascript"},
                             {"body_base64", "Ly8gbm90aGluZw=="}};
  for (const Json& knob : {down, not_a_list, empty_loader}) ASSERT_EQ(control("POST", "/knobs", knob).status, 200);
  EXPECT_EQ(https(sim_->ports().live, "GET", "/scores/ridivedaza/live", ca_).status, 500);
  EXPECT_EQ(https(sim_->ports().live, "GET", "/scores/ridivedaza/live", ca_).body, "{}");
  EXPECT_EQ(https(sim_->ports().widgets, "GET", "/loader.js", ca_).body, "// nothing");
  const Json stats = https(sim_->ports().control, "GET", "/stats", ca_).json();
  EXPECT_EQ(stats["live_requests"], 3);
  EXPECT_EQ(stats["widget_requests"], 2);
  // Only the maker knobs apply to these two services.
  EXPECT_EQ(control("POST", "/knobs", {{"action", "status"}, {"path", "/loader.js"}, {"service", "widgets"}}).status,
            422);
}

// The funds a balance bar reads: pUSD and USDC.e through each chain node,
// the nodes' own modes, the control port's ledger change and the counts of
// node and signed calls.
TEST_F(LiveMaker, ChainNodesLedgerChangesAndCallCounts) {
  const std::string funds = "0x00000000000000000000000000000000000f0d51";
  Json scenario = live_scenario();
  scenario["wallets"].push_back(
      {{"address", funds}, {"collateral", 1234.56}, {"usdce", 0.5}, {"value", 100}, {"approvals", "partial"}});
  std::string err;
  sim_ = start_sim(scenario, &err);
  ASSERT_TRUE(sim_) << err;
  ca_ = sim_->ca_pem();
  const Contracts contracts;
  const auto balance = [&](const std::string& node, const std::string& token) {
    const Json call = {
        {"jsonrpc", "2.0"},
        {"id", 1},
        {"method", "eth_call"},
        {"params", {{{"to", token}, {"data", "0x70a08231" + std::string(24, '0') + funds.substr(2)}}, "latest"}}};
    return https(sim_->ports().rpc, "POST", node, ca_, call.dump(), {{"Content-Type", "application/json"}});
  };
  const auto units = [](const HttpReply& r) { return std::stoll(r.json()["result"].get<std::string>(), nullptr, 16); };
  EXPECT_EQ(units(balance("/", contracts.pusd)), 1'234'560'000);
  EXPECT_EQ(units(balance("/rpc2", contracts.usdce)), 500'000);

  ASSERT_EQ(control("POST", "/modes",
                    {{"rpc_nodes", {{"rpc1", "unauthorized"}, {"rpc2", "forbidden"}, {"rpc3", "rate_limited"}}},
                     {"rpc", "unavailable"}})
                .status,
            200);
  const std::pair<const char*, int> nodes[] = {{"/", 503}, {"/rpc1", 401}, {"/rpc2", 403}, {"/rpc3", 429}};
  for (const auto& [node, status] : nodes) EXPECT_EQ(balance(node, contracts.pusd).status, status) << node;
  EXPECT_EQ(control("POST", "/modes", {{"rpc_nodes", {{"rpc4", "ok"}}}}).status, 422);
  EXPECT_EQ(control("POST", "/modes", {{"rpc_nodes", {{"rpc1", "sideways"}}}}).status, 422);
  ASSERT_EQ(control("POST", "/modes", {{"rpc_nodes", {{"main", "ok"}}}}).status, 200);

  // The ledger change reaches the chain and the CLOB's collateral at once.
  EXPECT_EQ(control("POST", "/ledger", {{"address", funds.substr(0, 41)}, {"pusd", 1}}).status, 422);
  EXPECT_EQ(control("POST", "/ledger", {{"address", funds}}).status, 422);
  EXPECT_EQ(control("POST", "/ledger", {{"address", funds}, {"pusd", -1}}).status, 422);
  ASSERT_EQ(control("POST", "/ledger", {{"address", funds}, {"pusd", 2000}, {"usdce", 0.005}}).status, 200);
  EXPECT_EQ(units(balance("/", contracts.pusd)), 2'000'000'000);
  EXPECT_EQ(units(balance("/", contracts.usdce)), 5'000);

  const Json value = https(sim_->ports().data, "GET", "/v2/value?user=" + funds, ca_).json();
  EXPECT_EQ(value["data"]["value"], 100.0);
  const Json approvals = https(sim_->ports().data, "GET", "/v2/approvals?user=" + funds, ca_).json();
  EXPECT_EQ(approvals["data"]["contracts"][0]["approved"], true);
  EXPECT_EQ(approvals["data"]["contracts"][1]["approved"], false);

  // Signed calls: one derive and one private read accepted, one of each refused.
  const auto now_s = std::stoll(https(sim_->ports().clob, "GET", "/time", ca_).body);
  const HttpReply key = https(sim_->ports().clob, "GET", "/auth/derive-api-key", ca_, "", level1(now_s));
  ASSERT_EQ(key.status, 200) << key.body;
  auto stale = level1(now_s);
  stale[1].second = zr::signer::format_signature({});
  EXPECT_EQ(https(sim_->ports().clob, "GET", "/auth/derive-api-key", ca_, "", stale).status, 401);
  const std::string read = "/balance-allowance?asset_type=COLLATERAL&signature_type=0";
  EXPECT_EQ(
      https(sim_->ports().clob, "GET", read, ca_, "", level2(key.json(), now_s, "GET", "/balance-allowance")).status,
      200);
  EXPECT_EQ(https(sim_->ports().clob, "GET", read, ca_, "", level2(key.json(), now_s, "GET", "/orders")).status, 401);
  const Json stats = https(sim_->ports().control, "GET", "/stats", ca_).json();
  EXPECT_EQ(stats["auth"], (Json{{"l1_ok", 1}, {"l1_refused", 1}, {"l2_ok", 1}, {"l2_refused", 1}}));
  EXPECT_EQ(stats["rpc_requests"], (Json{{"main", 4}, {"rpc1", 1}, {"rpc2", 2}, {"rpc3", 1}}));

  // Nodes 2 and 3 also have ports of their own (origins of their own): the
  // same node, its mode and the one chain state.
  const auto on_port = [&](int port) {
    const Json call = {
        {"jsonrpc", "2.0"},
        {"id", 1},
        {"method", "eth_call"},
        {"params",
         {{{"to", contracts.pusd}, {"data", "0x70a08231" + std::string(24, '0') + funds.substr(2)}}, "latest"}}};
    return https(port, "POST", "/", ca_, call.dump(), {{"Content-Type", "application/json"}});
  };
  EXPECT_EQ(on_port(sim_->ports().rpc2).status, 403);
  EXPECT_EQ(on_port(sim_->ports().rpc3).status, 429);
  ASSERT_EQ(control("POST", "/modes", {{"rpc_nodes", {{"rpc2", "ok"}, {"rpc3", "ok"}}}}).status, 200);
  for (int port : {sim_->ports().rpc2, sim_->ports().rpc3}) EXPECT_EQ(units(on_port(port)), 2'000'000'000) << port;
  const Json after = https(sim_->ports().control, "GET", "/stats", ca_).json();
  EXPECT_EQ(after["rpc_requests"], (Json{{"main", 4}, {"rpc1", 1}, {"rpc2", 4}, {"rpc3", 3}}));
}

}  // namespace
}  // namespace zr::sim::testing
