// Orders through the simulator's matching: in process on one book (no
// network, no checks: the engine and its ledger alone), and signed
// `POST /order` over TLS on one kept-alive connection to a real run (every
// check of the order road, the signature recovery among them).
// Targets: at least 50,000 orders/s in process, 500/s over TLS. Printed,
// never asserted.
//
//   build/dev/bench/exchange_sim_matching/exchange_sim_matching_bench

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "auth/eip712.h"
#include "auth/levels.h"
#include "beast_net.h"
#include "common/json.h"
#include "engine/engine.h"
#include "fixtures.h"
#include "launcher.h"
#include "signed_order.h"
#include "signer/signer.h"

namespace {

using namespace zr::sim;
using namespace zr::sim::beast_net;

// A mix a busy book sees: three of every four orders rest (bids spread over
// 50 prices), the fourth a no buy that crosses the best bids and mints pairs
// from two or three of them.
void BM_EngineOneBook(benchmark::State& state) {
  constexpr std::int64_t U = kUnits;
  Ledger ledger;
  Engine engine(ledger);
  for (const char* w : {"0xaa", "0xbb"}) ledger.set_balance(w, kCollateral, 1'000'000'000 * U);
  std::int64_t n = 0;
  OrderEntry e;
  e.condition = "0xc1";
  e.type = OrderType::gtc;
  for (auto _ : state) {
    ++n;
    e.id = "o" + std::to_string(n);
    if (n % 4 != 0) {
      e.owner = "key-a";
      e.maker_address = "0xaa";
      e.asset = "yes";
      e.yes = true;
      e.price = 400 + static_cast<int>(n % 50);
      e.size = 10 * U;
    } else {
      e.owner = "key-b";
      e.maker_address = "0xbb";
      e.asset = "no";
      e.yes = false;
      e.price = 1000 - 400;  // a yes ask at 0.40: meets every bid
      e.size = 25 * U;
    }
    e.side = Side::buy;
    const PlaceResult r = engine.place(e, 1'765'800'000);
    if (!r.success) {
      state.SkipWithError(r.error.c_str());
      break;
    }
    benchmark::DoNotOptimize(r.events.levels.data());
  }
  state.counters["orders_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineOneBook)->MinTime(2.0);

// The wire vectors' test key, the run's one wallet.
constexpr const char* kKey = "0x1111111111111111111111111111111111111111111111111111111111111111";

Json run_scenario() {
  Json s = zr::sim::testing::small_scenario();
  s["events"][0]["markets"] = Json::array({zr::sim::testing::market_json("0xc1", "101", "102", 0.45, "Alder")});
  s["events"][2]["markets"][0]["tokens"] = {"105", "106"};
  s["wallets"] = Json::array({Json{{"private_key", kKey}, {"collateral", 1'000'000}}});
  return s;
}

// One TLS connection to the run's CLOB, kept alive as the back end keeps its own.
class Connection {
 public:
  Connection(int port, const std::string& ca) : port_(port) {
    ctx_.set_verify_mode(ssl::verify_peer);
    ctx_.add_certificate_authority(net::buffer(ca));
    stream_.set_verify_callback(ssl::host_name_verification("localhost"));
    beast::get_lowest_layer(stream_).connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    stream_.handshake(ssl::stream_base::client);
  }
  http::response<http::string_body> call(const std::string& method, const std::string& target, std::string body,
                                         const std::vector<std::pair<std::string, std::string>>& headers) {
    http::request<http::string_body> req(http::string_to_verb(method), target, 11);
    req.set(http::field::host, "localhost:" + std::to_string(port_));
    for (const auto& [k, v] : headers) req.set(k, v);
    req.body() = std::move(body);
    req.prepare_payload();
    http::write(stream_, req);
    http::response<http::string_body> res;
    http::read(stream_, buf_, res);
    return res;
  }

 private:
  int port_;
  net::io_context io_;
  ssl::context ctx_{ssl::context::tls_client};
  beast::ssl_stream<beast::tcp_stream> stream_{io_, ctx_};
  beast::flat_buffer buf_;
};

// Orders are signed before the clock starts: the figure is the simulator's
// (TLS, both auth levels, the order checks, matching), not the client's signer.
void BM_SignedPostOverTls(benchmark::State& state) {
  constexpr int kOrders = 2'000;
  std::string error;
  auto sim = SimProcess::start(ZR_SIM_BINARY, run_scenario(), &error);
  if (!sim) {
    state.SkipWithError(error.c_str());
    return;
  }
  const auto key = zr::signer::parse_private_key(kKey).value();
  const std::string address = auth::checksum_address(key.address);
  Connection c(sim->ports().clob, sim->ca_pem());
  const std::string now = c.call("GET", "/time", {}, {}).body();
  auth::ClobAuth m;
  m.address = *auth::parse_address(zr::signer::format_address(key.address));
  m.timestamp = now;
  const auto l1 = zr::signer::format_signature(*zr::signer::sign_digest(*key.key, auth::clob_auth_digest(m)));
  const Json creds = *zr::json::parse_strict(
      c.call("GET", "/auth/derive-api-key", {},
             {{"RIDI_ADDRESS", address}, {"RIDI_SIGNATURE", l1}, {"RIDI_TIMESTAMP", now}, {"RIDI_NONCE", "0"}})
          .body());
  std::vector<std::string> bodies;
  bodies.reserve(kOrders);
  for (int i = 0; i < kOrders; ++i)
    bodies.push_back(zr::sim::testing::signed_order_body(key, creds["apiKey"].get<std::string>(), 1000 + i));
  int failed = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (std::string& body : bodies) {
      const std::string sig = *auth::level2_signature(creds["secret"].get<std::string>(), now, "POST", "/order", body);
      const auto res = c.call("POST", "/order", std::move(body),
                              {{"RIDI_ADDRESS", address},
                               {"RIDI_API_KEY", creds["apiKey"].get<std::string>()},
                               {"RIDI_PASSPHRASE", creds["passphrase"].get<std::string>()},
                               {"RIDI_TIMESTAMP", now},
                               {"RIDI_SIGNATURE", sig},
                               {"Content-Type", "application/json"}});
      if (res.result_int() != 200) ++failed;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
    state.SetIterationTime(took.count());
    state.counters["orders_per_s"] = kOrders / took.count();
    state.counters["refused"] = failed;
  }
}
BENCHMARK(BM_SignedPostOverTls)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
