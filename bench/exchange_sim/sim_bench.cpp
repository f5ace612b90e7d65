// Simulator figures: start-up to the ready line, and delivery to many
// concurrent market-channel clients (no drop, p99 delay).
//
//   build/dev/bench/exchange_sim/exchange_sim_bench
//   ZR_SIM_BENCH_SECONDS=5 ...   shortens the streaming run (default 30 s)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "beast_net.h"
#include "common/json.h"
#include "launcher.h"

namespace {

using namespace zr::sim::beast_net;
using zr::sim::Json;

constexpr int kClients = 200;
constexpr int kStepMs = 20;  // one price change per step: 50 messages/s per client

// The wall clock, not the steady one, because the result is compared with the timestamps the
// simulator process writes into its messages. A step of the system clock during a run therefore
// shows up in the delays.
std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Json demo_board() {
  std::ifstream in(std::string(ZR_SIM_SCENARIOS) + "/demo-board.json");
  std::stringstream s;
  s << in.rdbuf();
  return *zr::json::parse_strict(s.str());
}

void BM_StartUpToReadyLine(benchmark::State& state) {
  const Json scenario = demo_board();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::string error;
    auto sim = zr::sim::SimProcess::start(ZR_SIM_BINARY, scenario, &error);
    const auto t1 = std::chrono::steady_clock::now();
    if (!sim) {
      state.SkipWithError(error.c_str());
      return;
    }
    // Only the start itself is reported. The process handle is destroyed at the end of the
    // iteration, after the time is set, so the shutdown stays out of the figure.
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
}
BENCHMARK(BM_StartUpToReadyLine)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// One subscriber whose handlers form a single chain: TCP connect, TLS handshake, WebSocket
// handshake, subscribe, then read after read. Each handler holds a shared pointer to the client,
// which keeps it alive while an operation is pending. As each step starts the next, a client has
// one handler at a time even with two threads in run(), so the plain count and delay list need no
// lock.
struct Client : std::enable_shared_from_this<Client> {
  Client(net::io_context& io, ssl::context& tls, int port_) : ws(io, tls), port(port_) {}

  void start(const std::string& asset) {
    // Kept in a member because the asynchronous write only refers to the text, which must outlive
    // this call.
    subscribe = R"({"type":"market","assets_ids":[")" + asset + R"("]})";
    beast::get_lowest_layer(ws).async_connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
        [self = shared_from_this()](beast::error_code ec) {
          if (ec) return self->fail();
          self->ws.next_layer().async_handshake(ssl::stream_base::client, [self](beast::error_code ec2) {
            if (ec2) return self->fail();
            self->ws.async_handshake("localhost", "/ws/market", [self](beast::error_code ec3) {
              if (ec3) return self->fail();
              self->ws.async_write(net::buffer(self->subscribe), [self](beast::error_code ec4, std::size_t) {
                if (ec4) return self->fail();
                self->read();
              });
            });
          });
        });
  }

  void read() {
    ws.async_read(buf, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        // A read error counts as a failure only while the run is on; once stopping is set, broken
        // connections are expected.
        if (!self->stopping) self->fail();
        return;
      }
      // Taken before the parse, so the client's own JSON work is not counted as delivery delay.
      const std::int64_t now = wall_ms();
      auto j = zr::json::parse_strict(beast::buffers_to_string(self->buf.data()));
      // Without this the next message would be appended to the old one and the joined text would
      // not parse.
      self->buf.consume(self->buf.size());
      if (j && j->is_array()) self->ready = true;  // the initial books
      if (j && j->is_object() && j->value("event_type", "") == "price_change") {
        const std::int64_t sent = std::stoll(j->value("timestamp", "0"));
        const std::int64_t from = self->window_from.load(), to = self->window_to.load();
        // The send time decides, not the arrival. A zero bound is one not set yet: no start counts
        // nothing, no end leaves the window open. With bounds 1000 and 31000, a message stamped
        // 31000 that arrives at 31400 counts with a delay of 400 ms.
        if (from && sent >= from && (!to || sent <= to)) {
          ++self->price_changes;
          self->delays_ms.push_back(static_cast<double>(now - sent));
        }
      }
      self->read();
    });
  }

  void fail() { failed = true; }

  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
  int port;
  std::string subscribe;
  beast::flat_buffer buf;
  std::vector<double> delays_ms;
  long price_changes = 0;
  // The flags and window bounds are atomic because the benchmark thread and the io threads share
  // them while the run is on.
  std::atomic<bool> failed{false};
  std::atomic<bool> ready{false};
  std::atomic<bool> stopping{false};
  // Messages sent inside the window are counted: every client must see all of them.
  std::atomic<std::int64_t> window_from{0}, window_to{0};
};

// Asks the control port over its own blocking connection, apart from the clients' io_context. A
// failed connect or handshake, an unparsable body or an absent field gives -1, which the caller's
// test for a nonzero value treats as a failed run.
long dropped_by_server(const zr::sim::SimPorts& ports, ssl::context& tls) {
  net::io_context io;
  beast::ssl_stream<beast::tcp_stream> s(io, tls);
  beast::error_code ec;
  beast::get_lowest_layer(s).connect(
      tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(ports.control)), ec);
  if (!ec) s.handshake(ssl::stream_base::client, ec);
  if (ec) return -1;
  http::request<http::empty_body> req(http::verb::get, "/stats", 11);
  req.set(http::field::host, "localhost");
  http::write(s, req, ec);
  beast::flat_buffer b;
  http::response<http::string_body> res;
  http::read(s, b, res, ec);
  auto j = zr::json::parse_strict(res.body());
  return j ? j->value("dropped_slow_clients", -1L) : -1;
}

void BM_Stream200Clients(benchmark::State& state) {
  const char* env = std::getenv("ZR_SIM_BENCH_SECONDS");
  // Unset means 30 s. Zero, a negative number or text that is no number becomes 1, which also
  // keeps the per-second division below valid.
  const int seconds = env ? std::max(1, std::atoi(env)) : 30;
  Json scenario = demo_board();
  scenario["clock"] = "wall";  // timestamps are send times, so delay = arrival - timestamp
  scenario["step_ms"] = kStepMs;
  scenario["walk_interval_ms"] = kStepMs;
  scenario["market_events"] = Json::array();
  // One market, so each step is exactly one price change for the subscribed token.
  Json event = scenario["events"][0];
  event["markets"] = Json::array({event["markets"][0]});
  scenario["events"] = Json::array({event});
  const std::string asset = event["markets"][0]["tokens"][0];

  for (auto _ : state) {
    std::string error;
    auto sim = zr::sim::SimProcess::start(ZR_SIM_BINARY, scenario, &error);
    if (!sim) {
      state.SkipWithError(error.c_str());
      return;
    }
    ssl::context tls(ssl::context::tls_client);
    tls.set_verify_mode(ssl::verify_peer);
    tls.add_certificate_authority(net::buffer(sim->ca_pem()));
    tls.set_verify_callback(ssl::host_name_verification("localhost"));
    net::io_context io;
    std::vector<std::shared_ptr<Client>> clients;
    for (int i = 0; i < kClients; ++i) {
      clients.push_back(std::make_shared<Client>(io, tls, sim->ports().ws));
      clients.back()->start(asset);
    }
    // Keeps both run() calls from returning if the clients run out of pending work; io.stop() ends
    // them in spite of it.
    auto guard = net::make_work_guard(io);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) threads.emplace_back([&io] { io.run(); });
    // A client that is neither ready nor failed after 30 s does not stop the run; if it misses
    // messages, its low count shows in the minimum.
    const auto connect_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < connect_deadline &&
           !std::all_of(clients.begin(), clients.end(), [](auto& c) { return c->ready.load() || c->failed.load(); }))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Starts 100 ms ahead so that the clients have their bound before the first counted message is
    // sent. A bound set late would miss messages others count, and the counts would differ without
    // any drop.
    const std::int64_t from = wall_ms() + 100;
    for (auto& c : clients) c->window_from = from;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const std::int64_t to = wall_ms();
    for (auto& c : clients) c->window_to = to;
    std::this_thread::sleep_for(std::chrono::seconds(3));  // late deliveries still count, as delays
    const long dropped = dropped_by_server(sim->ports(), tls);
    for (auto& c : clients) c->stopping = true;
    io.stop();
    // The join must come before the results are read: the delay lists and counts are plain fields
    // written on these threads.
    for (auto& t : threads) t.join();

    std::vector<double> all;
    // -1 stands for no client seen yet, as 0 is a real count.
    long min_count = -1, max_count = 0;
    int failed = 0;
    for (auto& c : clients) {
      all.insert(all.end(), c->delays_ms.begin(), c->delays_ms.end());
      min_count = min_count < 0 ? c->price_changes : std::min(min_count, c->price_changes);
      max_count = std::max(max_count, c->price_changes);
      failed += c->failed ? 1 : 0;
    }
    std::sort(all.begin(), all.end());
    // Takes the sample at the rounded-down rank, without interpolation. 200 clients at 50
    // messages/s for 30 s give 300,000 samples, so p99 is index 296,999 of the sorted list.
    auto pct = [&](double p) {
      return all.empty() ? 0.0 : all[static_cast<std::size_t>(p * static_cast<double>(all.size() - 1))];
    };
    state.counters["clients"] = kClients;
    state.counters["seconds"] = seconds;
    state.counters["messages"] = static_cast<double>(all.size());
    // Uses the client that got the least: 1,500 messages in 30 s make 50 per second.
    state.counters["per_client_per_s"] = static_cast<double>(min_count) / seconds;
    state.counters["min_per_client"] = static_cast<double>(min_count);
    state.counters["max_per_client"] = static_cast<double>(max_count);
    state.counters["failed_clients"] = failed;
    state.counters["server_dropped"] = static_cast<double>(dropped);
    state.counters["p50_delay_ms"] = pct(0.50);
    state.counters["p99_delay_ms"] = pct(0.99);
    state.counters["max_delay_ms"] = all.empty() ? 0.0 : all.back();
    std::fprintf(stderr, "clients failed %d, server dropped %ld, per client %ld..%ld, p99 %.1f ms\n", failed, dropped,
                 min_count, max_count, pct(0.99));
    // All clients share one token and one window, so unequal counts mean that some client missed
    // messages.
    if (failed || dropped != 0 || max_count != min_count)
      state.SkipWithError("messages were dropped: see failed_clients, server_dropped and min/max_per_client");
  }
}
// Real time, because this thread mostly sleeps and its CPU time would say nothing about the run.
BENCHMARK(BM_Stream200Clients)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
