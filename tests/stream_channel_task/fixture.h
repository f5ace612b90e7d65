#pragma once
// A channel task against the loopback server, with everything it hands out
// recorded: events to the window, console lines and the registry.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"
#include "streams/channel_task.h"
#include "test_pki.h"
#include "test_runtime.h"
#include "ws_connect/connect.h"

namespace zr::streams::testing {

using namespace std::chrono_literals;

struct Event {
  std::string name;  // the event itself, without the window's part
  std::string payload;
};

// Every window open, none closing; events kept in order. The tests read the
// event itself: the per-window form of its name is the delivery tests' case.
class RecordingEmitter final : public StreamWindows {
 public:
  bool window_open(std::string_view) const override { return true; }
  bool is_window_closing(std::string_view) const override { return false; }
  void forget_closing_window(std::string_view) override {}
  std::vector<std::string> window_labels() const override { return {}; }
  bool has_web_window(std::string_view) const override { return true; }
  void emit(std::string_view label, std::string event_name, std::string payload_json) override {
    const std::string window_part = "//" + std::string(label);
    if (event_name.ends_with(window_part)) event_name.resize(event_name.size() - window_part.size());
    {
      std::lock_guard lock(m_);
      events_.push_back({std::move(event_name), std::move(payload_json)});
    }
    changed_.notify_all();
  }
  std::vector<Event> events() const {
    std::lock_guard lock(m_);
    return events_;
  }
  bool wait(const std::function<bool(const std::vector<Event>&)>& done, std::chrono::milliseconds limit = 10s) const {
    std::unique_lock lock(m_);
    return changed_.wait_for(lock, limit, [&] { return done(events_); });
  }

 private:
  mutable std::mutex m_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
};

struct ConsoleLine {
  std::string tag;  // e.g. "CONNECTION:market"
  std::string message;
};

inline std::size_t count_named(const std::vector<Event>& events, std::string_view name) {
  std::size_t n = 0;
  for (const auto& e : events) n += e.name == name;
  return n;
}

// The JSON string payload of a stream-data event, unquoted (the tests' frames
// need no escapes beyond \r\n).
inline std::string data_text(const Event& e) {
  std::string s = e.payload.substr(1, e.payload.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[++i];
      out += c == 'r' ? '\r' : c == 'n' ? '\n' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The whole seconds and the limit in a silent-feed line.
inline std::pair<int, int> silence_of(const std::string& line) {
  int seconds = 0;
  int limit = 0;
  EXPECT_EQ(std::sscanf(line.c_str(), "[w1] Silent feed: no price data for %ds while PONGs kept coming (limit %ds)",
                        &seconds, &limit),
            2)
      << line;
  return {seconds, limit};
}

class ChannelTaskTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const ws_connect::testing::Pki pki = ws_connect::testing::make_loopback_pki();
    static const bool trusted = ws_connect::add_trusted_ca(pki.ca_pem).ok();
    ASSERT_TRUE(trusted);
    pki_ = &pki;
  }

  ChannelTaskTest() : console_fd_(memfd_create("console", 0)), console_(console_fd_) {
    timings.scale = 0.01;  // one logical second is 10 ms
    timings.connect_limit = 1000s;
    registry.with([](StreamRegistry& r) { r.scopes["w1"]; });
  }

  // The console and the window are otherwise unseen: a failed case shows
  // what the task said and sent up to then.
  void TearDown() override {
    if (HasFailure()) std::fputs(what_happened().c_str(), stdout);
  }

  std::string what_happened() const {
    std::string out = "Console lines:\n";
    for (const auto& l : lines()) out += "  [" + l.tag + "] " + l.message + "\n";
    out += "Events:";
    for (const auto& e : emitter.events()) out += " " + e.name;
    return out + "\n";
  }

  ~ChannelTaskTest() override {
    stop();
    if (handle_.valid() && !handle_.done()) handle_.abort();
    wait_done();
    ::close(console_fd_);
  }

  // `queued` texts are in the control queue before the task starts.
  void start(std::string channel, std::string url, std::string subscribe = R"({"type":"market"})",
             std::vector<std::string> queued = {}) {
    auto [tx, rx] = ControlChannel::make();
    control = std::move(tx);
    for (auto& q : queued) EXPECT_TRUE(control.send(StreamControl{StreamControl::Send{std::move(q)}}));
    cell = std::make_shared<async::Guarded<SubscribeText>>();
    cell->with([&](SubscribeText& s) { s.text = SecretString(subscribe); });
    StreamTaskEnv env{&outlet, &registry, &console_, &rt.rt, timings};
    handle_ = start_stream_task(rt.rt.io, env,
                                ChannelTaskRequest{"w1", std::move(url), cell, std::move(channel), std::move(rx)});
  }

  void stop() {
    if (control.is_open()) (void)control.send(StreamControl{StreamControl::Stop{}});
  }

  // The limit is reached only when the test fails: a sanitized build on a
  // loaded machine took over 5 s to wind a stopped connect down.
  bool wait_done(std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (handle_.valid() && !handle_.done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  std::vector<ConsoleLine> lines() const {
    std::string all;
    char buf[4096];
    off_t at = 0;
    for (ssize_t n; (n = pread(console_fd_, buf, sizeof buf, at)) > 0; at += n)
      all.append(buf, static_cast<std::size_t>(n));
    std::vector<ConsoleLine> out;
    const std::string open = "[RIDIVEDAZA][";
    for (std::size_t pos = 0; (pos = all.find(open, pos)) != std::string::npos;) {
      const auto tag_end = all.find("] ", pos);
      const auto msg_end = all.find("\x1b[0m", tag_end);
      out.push_back(
          {all.substr(pos + open.size(), tag_end - pos - open.size()), all.substr(tag_end + 2, msg_end - tag_end - 2)});
      pos = msg_end;
    }
    return out;
  }

  std::vector<std::string> messages_starting(std::string_view prefix) const {
    std::vector<std::string> out;
    for (auto& l : lines()) {
      if (l.message.rfind(prefix, 0) == 0) out.push_back(l.message);
    }
    return out;
  }

  bool wait_line(std::string_view prefix, std::size_t n = 1, std::chrono::milliseconds limit = 10s) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (messages_starting(prefix).size() < n) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  ChannelDiag diag(bool user = false) {
    return registry.with([&](StreamRegistry& r) {
      auto& s = r.scopes["w1"];
      return user ? s.user_diag : s.market_diag;
    });
  }

  template <class Pred>
  bool wait_diag(Pred pred, bool user = false, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred(diag(user))) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Puts the task on a clock only the test moves: no heartbeat, watchdog
  // tick, batch flush or reconnect wait happens until run_to_next_timer().
  void use_manual_clock() {
    timings.scale = 1.0;
    timings.clock = &manual_clock;
  }

  // Waits until the task sleeps towards a deadline (a connect's open-ended
  // sleep does not count); that deadline.
  std::optional<async::TimePoint> wait_sleeping(std::chrono::milliseconds limit = 10s) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto next = manual_clock.next_deadline();
      if (next && *next != async::TimePoint::max()) return next;
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(1ms);
    }
  }

  // Moves the clock to the deadline the task sleeps towards.
  bool run_to_next_timer() {
    const auto next = wait_sleeping();
    if (next) manual_clock.advance(*next - manual_clock.now());
    return next.has_value();
  }

  // On a manual clock, a streaming market task's next heartbeat: the clock
  // moves one heartbeat on (a batch flush on the way is taken with it) and the
  // PING sent then is answered, or the tick ends the feed, before this
  // returns, so no tick finds a PING outstanding.
  void beat() {
    const auto pings = count_named(emitter.events(), "stream-ping");
    const auto silent = messages_starting("[w1] Silent feed:").size();
    ASSERT_TRUE(wait_sleeping()) << "the task is not streaming";
    manual_clock.advance(timings.real(timings.heartbeat));
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (count_named(emitter.events(), "stream-ping") == pings &&
           messages_starting("[w1] Silent feed:").size() == silent) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "no PONG and no silent feed after the tick";
      std::this_thread::sleep_for(1ms);
    }
  }

  static const ws_connect::testing::Pki& pki() { return *pki_; }

  inline static const ws_connect::testing::Pki* pki_ = nullptr;
  ws_connect::testing::TestRuntime rt;
  LoopbackServer server{pki()};
  async::ManualClock manual_clock;
  StreamTimings timings;
  RecordingEmitter emitter;
  StreamOutlet outlet{emitter};
  GuardedRegistry registry;
  int console_fd_;
  StreamConsole console_;
  ControlSender control;
  SubscribeCell cell;
  async::TaskHandle handle_;
};

}  // namespace zr::streams::testing
