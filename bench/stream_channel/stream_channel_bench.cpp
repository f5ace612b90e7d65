// 1 KiB price_change frames from a loopback TLS server through one real
// channel task into a counting emitter: frames per second through a market
// task, and the time each frame adds between the server's send and the
// emitter's receipt, for the market channel (batched) and the user channel
// (at once).
// Targets on the CI machine: at least 20,000 frames/s; user p99 at most 1 ms;
// market p99 at most the batch interval (16 ms) + 2 ms. Printed, never
// asserted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"
#include "streams/channel_task.h"
#include "test_pki.h"
#include "test_runtime.h"

namespace {

using namespace zr;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Counts frames by the send time each line carries and keeps the delays.
class CountingEmitter final : public streams::StreamWindows {
 public:
  bool window_open(std::string_view) const override { return true; }
  bool is_window_closing(std::string_view) const override { return false; }
  void forget_closing_window(std::string_view) override {}
  std::vector<std::string> window_labels() const override { return {}; }
  bool has_web_window(std::string_view) const override { return true; }
  void emit(std::string_view label, std::string event_name, std::string payload) override {
    if (event_name != shell::window_event_name(streams::kStreamDataEvent, label)) return;
    const auto at = now_ns();
    std::lock_guard lock(m_);
    for (std::size_t pos = 0; (pos = payload.find("\\\"sent\\\":", pos)) != std::string::npos;) {
      pos += 9;
      delays_ns_.push_back(at - std::stoll(payload.substr(pos, 20)));
    }
    changed_.notify_all();
  }
  bool wait(std::size_t n, std::chrono::seconds limit = 60s) {
    std::unique_lock lock(m_);
    return changed_.wait_for(lock, limit, [&] { return delays_ns_.size() >= n; });
  }
  std::vector<std::int64_t> delays() {
    std::lock_guard lock(m_);
    return delays_ns_;
  }

 private:
  std::mutex m_;
  std::condition_variable changed_;
  std::vector<std::int64_t> delays_ns_;
};

std::string frame(std::int64_t sent) {
  std::string f = R"({"asset_id":"a1","event_type":"price_change","pad":")";
  const std::string tail = R"(","sent":)" + std::to_string(sent) + "}";
  f.append(1024 - f.size() - tail.size(), 'p');
  return f + tail;
}

struct Rig {
  Rig() {
    static const auto pki = ws_connect::testing::make_loopback_pki();
    static const bool trusted = ws_connect::add_trusted_ca(pki.ca_pem).ok();
    (void)trusted;
    server = std::make_unique<streams::testing::LoopbackServer>(pki);
    registry.with([](streams::StreamRegistry& r) { r.scopes["bench"]; });
  }
  ~Rig() {
    (void)control.send(streams::StreamControl{streams::StreamControl::Stop{}});
    for (int i = 0; i < 3000 && !handle.done(); ++i) std::this_thread::sleep_for(1ms);
    handle.abort();
  }
  void start(const char* channel) {
    auto [tx, rx] = streams::ControlChannel::make();
    control = std::move(tx);
    auto cell = std::make_shared<async::Guarded<streams::SubscribeText>>();
    cell->with([](streams::SubscribeText& s) { s.text = SecretString(R"({"type":"market"})"); });
    streams::StreamTaskEnv env{&outlet, &registry, &console, &rt.rt, {}};
    handle = streams::start_stream_task(rt.rt.io, env, {"bench", server->url(), cell, channel, std::move(rx)});
    server->wait_received(0, 1);
  }

  ws_connect::testing::TestRuntime rt;
  std::unique_ptr<streams::testing::LoopbackServer> server;
  CountingEmitter emitter;
  streams::StreamOutlet outlet{emitter};
  streams::GuardedRegistry registry;
  streams::StreamConsole console{-1};
  streams::ControlSender control;
  async::TaskHandle handle;
};

void BM_MarketThroughput(benchmark::State& state) {
  constexpr std::size_t kFrames = 50'000;
  for (auto _ : state) {
    Rig rig;
    rig.start("market");
    const auto begin = Clock::now();
    // Handed to the server in runs, as an exchange's server has them at
    // hand: one hand-over per frame would wake its thread once per frame,
    // and that wake-up, not the channel task, would set the pace.
    constexpr std::size_t kRun = 64;
    for (std::size_t i = 0; i < kFrames; i += kRun) {
      std::vector<std::string> run;
      run.reserve(kRun);
      for (std::size_t j = i; j < std::min(kFrames, i + kRun); ++j) run.push_back(frame(now_ns()));
      rig.server->send_texts(0, std::move(run));
    }
    if (!rig.emitter.wait(kFrames)) state.SkipWithError("frames missing");
    const std::chrono::duration<double> took = Clock::now() - begin;
    state.SetIterationTime(took.count());
    state.counters["frames_per_s"] = static_cast<double>(kFrames) / took.count();
  }
}

// Frames paced well below the task's capacity, so the delay is the task's own.
void paced_latency(benchmark::State& state, const char* channel) {
  constexpr std::size_t kFrames = 5'000;
  for (auto _ : state) {
    Rig rig;
    rig.start(channel);
    for (std::size_t i = 0; i < kFrames; ++i) {
      rig.server->send_text(0, frame(now_ns()));
      std::this_thread::sleep_for(200us);
    }
    if (!rig.emitter.wait(kFrames)) state.SkipWithError("frames missing");
    auto d = rig.emitter.delays();
    std::sort(d.begin(), d.end());
    auto ms = [&](double q) { return static_cast<double>(d[static_cast<std::size_t>(q * (d.size() - 1))]) / 1e6; };
    state.counters["p50_ms"] = ms(0.5);
    state.counters["p99_ms"] = ms(0.99);
  }
}

void BM_MarketLatency(benchmark::State& state) { paced_latency(state, "market"); }
void BM_UserLatency(benchmark::State& state) { paced_latency(state, "user"); }

BENCHMARK(BM_MarketThroughput)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarketLatency)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
