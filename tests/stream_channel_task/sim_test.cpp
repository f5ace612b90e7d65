#include <cstdio>

#include "sim_fixture.h"

namespace zr::streams::testing {
namespace {

using nlohmann::json;

json knob(std::string action, std::string path = "/ws/market") {
  return {{"action", std::move(action)}, {"path", std::move(path)}};
}

json at(json k, int index) {
  k["index"] = index;
  return k;
}

// The delay shown in a "Failed to connect ..." or "Reconnecting in ..." line.
std::string shown_delay(const std::string& message) {
  const auto from = message.find("in ") + 3;
  return message.substr(from, message.find("...", from) - from);
}

TEST_F(SimChannelTest, FailedConnectsDoubleTheDelayUpToThirtySeconds) {
  start_sim({knob("refuse_handshake")});
  start("market", sim_url(), kMarketSubscribe);
  ASSERT_TRUE(wait_line("Failed to connect", 7));
  auto failed = messages_starting("Failed to connect");
  failed.resize(7);
  std::vector<std::string> delays;
  for (const auto& m : failed) delays.push_back(shown_delay(m));
  EXPECT_EQ(delays, (std::vector<std::string>{"1s", "2s", "4s", "8s", "16s", "30s", "30s"}));
  EXPECT_EQ(failed[0],
            "Failed to connect to " + sim_url() + ". Retrying in 1s... (HTTP error: unexpected HTTP status 403)");
  // The line is written a moment before its event is sent: wait for the events too.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (count_named(emitter.events(), "stream-reconnecting") < 7u && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  EXPECT_GE(count_named(emitter.events(), "stream-reconnecting"), 7u);
  EXPECT_EQ(count_named(emitter.events(), "is-connected"), 0u);
  EXPECT_EQ(diag().last_error, "HTTP error: unexpected HTTP status 403");
}

TEST_F(SimChannelTest, ASubscribedConnectionResetsTheDelayAndOnlyLaterConnectsSayConnected) {
  json close = at(knob("close"), 2);
  close["code"] = 1000;
  close["reason"] = "bye";
  start_sim({at(knob("refuse_handshake"), 0), at(knob("refuse_handshake"), 1), close});
  start("market", sim_url(), kMarketSubscribe);
  ASSERT_TRUE(wait_line("Websocket closed by remote peer."));
  EXPECT_EQ(messages_starting("Failed to connect").size(), 2u);
  EXPECT_EQ(count_named(emitter.events(), "is-connected"), 0u) << "the task's first connect is silent";

  ASSERT_TRUE(emitter.wait([](auto& ev) { return count_named(ev, "is-connected") == 1; }));
  EXPECT_EQ(messages_starting("[w1] Reconnecting in"), (std::vector<std::string>{"[w1] Reconnecting in 1s..."}));
  EXPECT_EQ(messages_starting("[w1] Connected to " + sim_url()).size(), 2u);
  EXPECT_EQ(count_named(emitter.events(), "stream-reconnecting"), 3u);
  ASSERT_TRUE(wait_diag([](const ChannelDiag& d) { return d.subscribe_send_ok == 2; }));
  auto d = diag();
  EXPECT_EQ(d.connect_attempts, 4u);
  EXPECT_EQ(d.connect_success, 2u);
  EXPECT_EQ(d.last_close_reason, "close: code 1000, reason bye");
  EXPECT_EQ(d.last_subscribe_payload_redacted, kMarketSubscribe);
}

struct EndCase {
  const char* name;
  json knob;
  std::string console;  // the line after the pending books reached the window
};

class ConnectionEnd : public SimChannelTest, public ::testing::WithParamInterface<EndCase> {};

// The first books are still in the batch when the server ends the connection:
// on the manual clock no flush is due and the reconnect wait never ends.
TEST_P(ConnectionEnd, FlushesPendingLinesBeforeReconnecting) {
  const auto& c = GetParam();
  use_manual_clock();
  start_sim({c.knob});
  start("market", sim_url(), kMarketSubscribe);
  ASSERT_TRUE(emitter.wait([](auto& ev) { return count_named(ev, "stream-reconnecting") == 1; }));
  const auto events = emitter.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "stream-data");
  EXPECT_NE(events[0].payload.find(R"(\"event_type\":\"book\")"), std::string::npos);
  EXPECT_EQ(events[1].name, "stream-reconnecting");
  ASSERT_TRUE(wait_line("[w1] Reconnecting in 1s..."));
  const auto all = lines();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].message.substr(0, c.console.size()), c.console);
  EXPECT_EQ(all.back().message, "[w1] Reconnecting in 1s...");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionEnd,
    ::testing::Values(EndCase{"CloseFrame",
                              {{"action", "close"}, {"path", "/ws/market"}, {"code", 4000}, {"reason", "going\x1b[2J"}},
                              "Websocket closed by remote peer. close: code 4000, reason going\\u001b[2J"},
                      EndCase{"TcpReset", {{"action", "tcp_drop"}, {"path", "/ws/market"}}, "read error: "}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct PeerCase {
  const char* name;
  bool sends_data;  // a walk step before each tick
  bool reconnects;
};

class SilentPeer : public SimChannelTest, public ::testing::WithParamInterface<PeerCase> {};

// Any message answers a PING; a peer that sends nothing at all is given up on
// at the second unanswered one: PINGs at 10 s and 20 s, then the tick at 30 s
// finds two unanswered.
TEST_P(SilentPeer, IsLeftAfterTwoUnansweredPings) {
  const auto& c = GetParam();
  use_manual_clock();
  start_sim({knob("no_pong")});
  start("market", sim_url(), kMarketSubscribe);
  // The books come before the first PING, so they answer nothing.
  ASSERT_TRUE(wait_diag([](const ChannelDiag& d) { return d.frames_received == 1; }));
  for (std::size_t tick = 1; tick <= 3; ++tick) {
    if (c.sends_data) {
      const auto frames = diag().frames_received;
      control("POST", "/step?n=1");
      ASSERT_TRUE(wait_diag([&](const ChannelDiag& d) { return d.frames_received > frames; }));
    }
    ASSERT_TRUE(wait_sleeping());
    manual_clock.advance(timings.real(timings.heartbeat));
    const bool pinged = tick < 3 || !c.reconnects;
    ASSERT_TRUE(wait_line(pinged ? "PING sent." : "[w1] No PONG", pinged ? tick : 1));
  }
  if (!c.reconnects) {
    EXPECT_TRUE(messages_starting("[w1] No PONG").empty());
    EXPECT_EQ(diag().connect_success, 1u);
    return;
  }
  EXPECT_EQ(messages_starting("[w1] No PONG").at(0),
            "[w1] No PONG / data after 2 consecutive PINGs (~20s silence) \u2014 reconnecting.");
  EXPECT_EQ(messages_starting("PING sent.").size(), 2u);
  ASSERT_TRUE(emitter.wait([](auto& ev) { return count_named(ev, "stream-reconnecting") == 1; }));
  ASSERT_TRUE(run_to_next_timer()) << "the reconnect wait";
  ASSERT_TRUE(wait_diag([](const ChannelDiag& d) { return d.connect_success == 2; }));
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentPeer,
                         ::testing::Values(PeerCase{"SendsNothing", false, true}, PeerCase{"SendsData", true, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Connections 0 and 1 carry no market data: silent feeds at 60 s and then at
// 120 s, without telling the window. Connection 2 has price changes (one walk
// step before each of three heartbeats) until the server closes it; they
// restore the first limit for connection 3.
TEST_F(SimChannelTest, ASilentFeedReconnectsQuietlyAndPriceTrafficRestoresTheLimit) {
  use_manual_clock();
  start_sim({at(knob("silence"), 0), at(knob("silence"), 1), at(knob("silence"), 3)});
  start("market", sim_url(), kMarketSubscribe);
  auto silent_count = [&] { return messages_starting("[w1] Silent feed:").size(); };
  for (std::size_t feed = 1; feed <= 2; ++feed) {
    for (int ticks = 0; silent_count() < feed; ++ticks) {
      ASSERT_LT(ticks, 30) << "no silent feed on connection " << feed - 1;
      beat();
    }
    ASSERT_TRUE(run_to_next_timer()) << "the reconnect wait";
  }

  ASSERT_TRUE(wait_diag([](const ChannelDiag& d) { return d.frames_received == 1; })) << "connection 2's books";
  for (int tick = 0; tick < 3; ++tick) {
    const auto frames = diag().frames_received;
    control("POST", "/step?n=1");
    ASSERT_TRUE(wait_diag([&](const ChannelDiag& d) { return d.frames_received > frames; }));
    beat();
  }
  json close = at(knob("close"), 2);
  close["code"] = 1000;
  close["reason"] = "bye";
  control("POST", "/knobs", close.dump());
  ASSERT_TRUE(wait_line("Websocket closed by remote peer. close: code 1000, reason bye"));
  ASSERT_TRUE(run_to_next_timer()) << "the reconnect wait";
  for (int ticks = 0; silent_count() < 3; ++ticks) {
    ASSERT_LT(ticks, 30) << "no silent feed on connection 3";
    beat();
  }

  const auto silent = messages_starting("[w1] Silent feed:");
  std::vector<std::pair<int, int>> seen;
  for (const auto& s : silent) seen.push_back(silence_of(s));
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{60, 60}, {120, 120}, {60, 60}})) << "seconds, limit";
  EXPECT_EQ(diag().last_close_reason.value_or("").rfind("no price data for ", 0), 0u);

  // Only the close of connection 2 is announced, and only connection 3 says
  // it is connected again.
  const auto events = emitter.events();
  EXPECT_EQ(count_named(events, "stream-reconnecting"), 1u);
  EXPECT_EQ(count_named(events, "is-connected"), 1u);
}

TEST_F(SimChannelTest, TheUserChannelHasNoSilentFeed) {
  start_sim({});
  start("user", sim_url("/ws/user"), user_subscribe());
  ASSERT_TRUE(wait_line("PING sent.", 9));
  EXPECT_TRUE(messages_starting("[w1] Silent feed:").empty());
  EXPECT_EQ(diag(true).connect_success, 1u);
}

struct PongCase {
  const char* name;
  const char* channel;
  bool stream_ping;
};

class Pongs : public SimChannelTest, public ::testing::WithParamInterface<PongCase> {};

TEST_P(Pongs, ReportTheRoundTripOnlyOnTheMarketChannel) {
  const auto& c = GetParam();
  const bool user = std::string_view(c.channel) == "user";
  start_sim({});
  const auto started = std::chrono::steady_clock::now();
  start(c.channel, sim_url(user ? "/ws/user" : "/ws/market"), user ? user_subscribe() : kMarketSubscribe);
  ASSERT_TRUE(wait_line("PING sent.", 3));
  if (c.stream_ping) {
    ASSERT_TRUE(emitter.wait([](auto& ev) { return count_named(ev, "stream-ping") >= 2; }));
    // No round trip outlasts the test so far, in logical time: a loaded
    // machine stretches both alike.
    const auto so_far = timings.logical(std::chrono::steady_clock::now() - started).count();
    for (const auto& e : emitter.events()) {
      if (e.name == "stream-ping") {
        EXPECT_LE(std::stoull(e.payload), static_cast<unsigned long long>(so_far)) << "logical milliseconds";
      }
    }
  } else {
    EXPECT_EQ(count_named(emitter.events(), "stream-ping"), 0u);
  }
  EXPECT_TRUE(messages_starting("[w1] No PONG").empty()) << "the answers count";
}

INSTANTIATE_TEST_SUITE_P(Cases, Pongs,
                         ::testing::Values(PongCase{"Market", "market", true}, PongCase{"User", "user", false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The simulator accepts the credentials, so the sent text is the real one;
// what is recorded and printed shows no character of the secret or the
// passphrase.
TEST_F(SimChannelTest, TheSubscribeRecordShowsNoCharacterOfTheSecretOrPassphrase) {
  start_sim({});
  start("user", sim_url("/ws/user"), user_subscribe());
  crowd_fill_once_heard(1);
  ASSERT_TRUE(emitter.wait([](auto& ev) { return count_named(ev, "stream-data") >= 1; }));
  ASSERT_TRUE(wait_line("Subscribed with payload: "));
  const std::string logged = messages_starting("Subscribed with payload: ").at(0);
  const std::string stored = diag(true).last_subscribe_payload_redacted.value_or("");
  EXPECT_EQ(logged, "Subscribed with payload: " + stored);
  for (const auto* credential : {&kSecret, &kPassphrase}) {
    for (std::size_t i = 0; i + 4 <= credential->size(); ++i) {
      EXPECT_EQ(stored.find(credential->substr(i, 4)), std::string::npos) << stored;
    }
  }
  EXPECT_NE(stored.find("sim-"), std::string::npos) << "the key keeps its preview";
  EXPECT_NE(stored.find(R"("markets":["0xc1"])"), std::string::npos);
}

// A task aborted while lines sit in its batch hands nothing more to the
// window or the registry, while the server goes on sending.
TEST_F(SimChannelTest, AnAbortedTaskHandsOverNothingMore) {
  // On the manual clock the batch is never due, and no heartbeat or watchdog
  // tick of a slow machine hands over a reconnect event before the abort.
  use_manual_clock();
  start_sim({}, 5);
  start("market", sim_url(), kMarketSubscribe);
  ASSERT_TRUE(wait_diag([](const ChannelDiag& d) { return d.frames_received >= 3; }));
  handle_.abort();
  const auto events = emitter.events().size();
  const auto frames = diag().frames_received;
  ASSERT_TRUE(wait_done());
  EXPECT_EQ(handle_.outcome(), async::TaskOutcome::aborted);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(emitter.events().size(), events);
  EXPECT_EQ(events, 0u) << "the batch was still pending";
  EXPECT_EQ(diag().frames_received, frames);
}

TEST_F(SimChannelTest, AMissingRegistryEntryNeverStopsStreaming) {
  json close = knob("close", "/ws/user");
  close["code"] = 1000;
  close["reason"] = "bye";
  start_sim({at(close, 0)});
  registry.with([](StreamRegistry& r) { r.scopes.clear(); });
  start("user", sim_url("/ws/user"), user_subscribe());
  // The first connection closes after its first frame; the second still streams.
  crowd_fill_once_heard(1);
  ASSERT_TRUE(emitter.wait([](auto& ev) { return count_named(ev, "stream-reconnecting") == 1; }));
  const auto before = count_named(emitter.events(), "stream-data");
  crowd_fill_once_heard(2);
  ASSERT_TRUE(emitter.wait([&](auto& ev) { return count_named(ev, "stream-data") > before; }));
  EXPECT_EQ(count_named(emitter.events(), "stream-reconnecting"), 1u);
  EXPECT_TRUE(registry.with([](StreamRegistry& r) { return r.scopes.empty(); }));
}

}  // namespace
}  // namespace zr::streams::testing
