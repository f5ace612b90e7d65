#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "fixture.h"
#include "streams/stream_line.h"
#include "test_server.h"

namespace zr::streams::testing {
namespace {

// A loopback port on which nothing listens.
std::string closed_port_url() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const auto port = a.local_endpoint().port();
  a.close();
  return "wss://127.0.0.1:" + std::to_string(port) + "/ws/market";
}

// The delay shown in a "Failed to connect ..." or "Reconnecting in ..." line.
std::string shown_delay(const std::string& message) {
  const auto at = message.find("in ") + 3;
  return message.substr(at, message.find("...", at) - at);
}

TEST_F(ChannelTaskTest, FailedConnectsDoubleTheDelayUpToThirtySeconds) {
  const std::string url = closed_port_url();
  start("market", url);
  ASSERT_TRUE(wait_line("Failed to connect", 7));
  auto failed = messages_starting("Failed to connect");
  failed.resize(7);
  std::vector<std::string> delays;
  for (const auto& m : failed) delays.push_back(shown_delay(m));
  EXPECT_EQ(delays, (std::vector<std::string>{"1s", "2s", "4s", "8s", "16s", "30s", "30s"}));
  EXPECT_EQ(failed[0].rfind("Failed to connect to " + url + ". Retrying in 1s... (IO error: ", 0), 0u) << failed[0];
  EXPECT_GE(count_named(emitter.events(), "stream-reconnecting"), 7u);
  EXPECT_EQ(count_named(emitter.events(), "is-connected"), 0u);
  EXPECT_TRUE(diag().last_error.has_value());
}

TEST_F(ChannelTaskTest, ASubscribedConnectionResetsTheDelayAndOnlyLaterConnectsSayConnected) {
  server.refuse_next(2);
  start("market", server.url());
  ASSERT_TRUE(server.wait_connections(1));
  ASSERT_TRUE(server.wait_received(0, 1));
  EXPECT_EQ(messages_starting("Failed to connect").size(), 2u);
  EXPECT_EQ(count_named(emitter.events(), "stream-reconnecting"), 2u);
  EXPECT_EQ(count_named(emitter.events(), "is-connected"), 0u) << "the task's first connect is silent";

  server.close(0, 1000, "bye");
  ASSERT_TRUE(server.wait_received(1, 1));
  ASSERT_TRUE(emitter.wait([](auto& ev) { return count_named(ev, "is-connected") == 1; }));
  EXPECT_EQ(messages_starting("[w1] Reconnecting in"), (std::vector<std::string>{"[w1] Reconnecting in 1s..."}));
  EXPECT_EQ(messages_starting("[w1] Connected to " + server.url()).size(), 2u);
  EXPECT_EQ(server.received(1).at(0).data, R"({"type":"market"})");
  ASSERT_TRUE(wait_diag([](const ChannelDiag& d) { return d.subscribe_send_ok == 2; }));
  auto d = diag();
  EXPECT_EQ(d.connect_attempts, 4u);
  EXPECT_EQ(d.connect_success, 2u);
  EXPECT_EQ(d.last_close_reason, "close: code 1000, reason bye");
}

struct EndCase {
  const char* name;
  bool closed_queue;  // drop the sender instead of sending Stop
  enum Stage { connecting, waiting, streaming } stage;
};

class TaskEnd : public ChannelTaskTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(TaskEnd, EndsAtOnceWithNothingFurther) {
  const auto& c = GetParam();
  std::optional<ws_connect::testing::TestServer> stall;
  timings.first_reconnect_delay = 100'000s;
  timings.batch_interval = 100'000s;
  if (c.stage == EndCase::connecting) {
    stall.emplace(ws_connect::testing::ServerMode::stall_tls, std::nullopt);
    start("market", "wss://127.0.0.1:" + std::to_string(stall->port()) + "/ws/market");
    ASSERT_TRUE(stall->wait_accepted(1));
  } else if (c.stage == EndCase::waiting) {
    start("market", closed_port_url());
    ASSERT_TRUE(wait_line("Failed to connect"));
  } else {
    start("market", server.url());
    ASSERT_TRUE(server.wait_received(0, 1));
    server.send_text(0, R"({"event_type":"price_change","asset_id":"a1"})");
    ASSERT_TRUE(wait_diag([](const ChannelDiag& d) { return d.frames_received == 1; }));
  }
  const auto lines_before = lines().size();
  const auto events_before = emitter.events().size();
  const auto diag_before = diag().connect_attempts;
  if (c.closed_queue) {
    control = ControlSender();
  } else {
    stop();
  }
  ASSERT_TRUE(wait_done());
  EXPECT_EQ(handle_.outcome(), async::TaskOutcome::finished);
  EXPECT_EQ(lines().size(), lines_before);
  EXPECT_EQ(diag().connect_attempts, diag_before);
  auto events = emitter.events();
  events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(events_before));
  if (c.stage == EndCase::streaming) {
    // The batch still held the frame: a stop flushes it.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "stream-data");
    EXPECT_NE(events[0].payload.find("price_change"), std::string::npos);
  } else {
    EXPECT_TRUE(events.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, TaskEnd,
                         ::testing::Values(EndCase{"StopWhileConnecting", false, EndCase::connecting},
                                           EndCase{"ClosedQueueWhileConnecting", true, EndCase::connecting},
                                           EndCase{"StopWhileWaiting", false, EndCase::waiting},
                                           EndCase{"ClosedQueueWhileWaiting", true, EndCase::waiting},
                                           EndCase{"StopWhileStreaming", false, EndCase::streaming},
                                           EndCase{"ClosedQueueWhileStreaming", true, EndCase::streaming}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The texts are taken during the first connect, which fails, and kept through
// the wait.
TEST_F(ChannelTaskTest, TextsQueuedWhileNotStreamingFollowTheSubscribeText) {
  server.refuse_next(1);
  start("market", server.url(), "subscribe", {"update 1", "update 2"});
  ASSERT_TRUE(server.wait_received(0, 3));
  std::vector<std::string> got;
  for (const auto& r : server.received(0)) got.push_back(r.data);
  EXPECT_EQ(got, (std::vector<std::string>{"subscribe", "update 1", "update 2"}));
  EXPECT_EQ(messages_starting("Failed to connect").size(), 1u);
}

TEST_F(ChannelTaskTest, AFailedQueuedSendReconnectsAtOnceAndDropsTheRest) {
  server.drop_after_first_message(1);
  // Larger than the loopback socket buffers, so the send is still running when
  // the server drops the connection.
  start("market", server.url(), "subscribe", {std::string(48u << 20, 'x'), "never sent"});
  ASSERT_TRUE(server.wait_connections(2));
  ASSERT_TRUE(server.wait_received(1, 1));
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(server.received(1).size(), 1u);
  EXPECT_EQ(server.received(1)[0].data, "subscribe");

  std::vector<std::string> msgs;
  for (auto& l : lines()) msgs.push_back(l.message);
  auto failed = std::find(msgs.begin(), msgs.end(), "Failed to flush queued subscribe message.");
  ASSERT_NE(failed, msgs.end()) << ::testing::PrintToString(msgs);
  ASSERT_LT(failed + 1, msgs.end());
  EXPECT_EQ(failed[1], "[w1] Connected to " + server.url()) << "no wait and no further line";
  EXPECT_EQ(count_named(emitter.events(), "stream-reconnecting"), 0u);
}

// What a frame from the server becomes: the window's stream-data text and the
// frame count of the channel.
struct FrameCase {
  const char* name;
  const char* channel;
  bool binary;
  std::string frame;
  bool delivered;    // its lines reach the window
  bool counted;      // frames_received
  bool empty_event;  // a stream-data event with an empty text
};

class Frames : public ChannelTaskTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(Frames, AreDeliveredCountedOrDropped) {
  const auto& c = GetParam();
  const bool user = std::string_view(c.channel) == "user";
  server.set_answer_pong(false);
  start(c.channel, server.url());
  ASSERT_TRUE(server.wait_received(0, 1));
  if (c.binary) {
    server.send_binary(0, c.frame);
  } else {
    server.send_text(0, c.frame);
  }
  const std::string sentinel = R"({"event_type":"sentinel"})";
  server.send_text(0, sentinel);
  const std::string sentinel_lines = frame_to_stream_lines(sentinel, c.channel).text;
  std::string delivered;
  ASSERT_TRUE(emitter.wait([&](const std::vector<Event>& ev) {
    delivered.clear();
    for (const auto& e : ev) {
      if (e.name == "stream-data") delivered += data_text(e);
    }
    return delivered.find(sentinel_lines) != std::string::npos;
  }));
  const std::string frame_lines = frame_to_stream_lines(c.frame, c.channel).text;
  EXPECT_EQ(delivered, (c.delivered ? frame_lines : std::string()) + sentinel_lines);
  EXPECT_EQ(diag(user).frames_received, c.counted ? 2u : 1u);
  const auto events = emitter.events();
  const bool has_empty = std::any_of(events.begin(), events.end(),
                                     [](const Event& e) { return e.name == "stream-data" && e.payload == "\"\""; });
  EXPECT_EQ(has_empty, c.empty_event);
  if (c.frame == "PING") {
    ASSERT_TRUE(server.wait_received(0, 2));
    EXPECT_EQ(server.received(0)[1].data, "PONG");
  }
  const bool decode_error = !messages_starting("Failed to decode binary websocket payload as UTF-8.").empty();
  EXPECT_EQ(decode_error, c.binary && !c.delivered);
  EXPECT_EQ(count_named(events, "stream-ping"), 0u) << "no PING was outstanding";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Frames,
    ::testing::Values(FrameCase{"UserEmptyArray", "user", false, "[]", true, true, true},
                      FrameCase{"MarketEmptyArray", "market", false, "[]", true, true, false},
                      FrameCase{"MarketPing", "market", false, "PING", false, false, false},
                      FrameCase{"UserPong", "user", false, "PONG", false, false, false},
                      FrameCase{"MarketPong", "market", false, "PONG", false, false, false},
                      FrameCase{"LowerCasePing", "market", false, "ping", true, true, false},
                      FrameCase{"PongWithSpace", "user", false, "PONG ", true, true, false},
                      FrameCase{"BinaryPong", "market", true, "PONG", true, true, false},
                      FrameCase{"BinaryJson", "user", true, R"({"event_type":"order","id":"o1"})", true, true, false},
                      FrameCase{"BinaryNotUtf8", "market", true, "\xff\xfe", false, false, false},
                      FrameCase{"BinaryOverlong", "user", true, "\xc0\xaf", false, false, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct EndOfConnectionCase {
  const char* name;
  bool close_frame;
  std::string console;  // the line after the frame's delivery
};

class ConnectionEnd : public ChannelTaskTest, public ::testing::WithParamInterface<EndOfConnectionCase> {};

TEST_P(ConnectionEnd, FlushesPendingLinesBeforeReconnecting) {
  const auto& c = GetParam();
  timings.batch_interval = 100'000s;
  start("market", server.url());
  ASSERT_TRUE(server.wait_received(0, 1));
  server.send_text(0, R"({"event_type":"price_change","asset_id":"a1"})");
  ASSERT_TRUE(wait_diag([](const ChannelDiag& d) { return d.frames_received == 1; }));
  if (c.close_frame) {
    server.close(0, 4000, "going\x1b[2J");
  } else {
    server.drop(0);
  }
  ASSERT_TRUE(emitter.wait([](auto& ev) { return count_named(ev, "stream-reconnecting") == 1; }));
  const auto events = emitter.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "stream-data");
  EXPECT_NE(events[0].payload.find("price_change"), std::string::npos);
  EXPECT_EQ(events[1].name, "stream-reconnecting");
  ASSERT_TRUE(wait_line("[w1] Reconnecting in 1s..."));
  const auto all = lines();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].message, c.console);
  EXPECT_EQ(all.back().message, "[w1] Reconnecting in 1s...");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionEnd,
    ::testing::Values(EndOfConnectionCase{"CloseFrame", true,
                                          "Websocket closed by remote peer. close: code 4000, reason going\\u001b[2J"},
                      EndOfConnectionCase{"Dropped", false, "Websocket stream ended."}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace zr::streams::testing

namespace zr::streams::testing {
namespace {

const std::string kPrice = R"({"event_type":"price_change","asset_id":"a1"})";
const std::string kBook = R"({"event_type":"book","asset_id":"a1"})";

// Sends `frame` every `every` (real time) until `until`.
void feed(LoopbackServer& server, std::size_t conn, const std::string& frame, std::chrono::milliseconds every,
          std::chrono::milliseconds until) {
  for (auto end = std::chrono::steady_clock::now() + until; std::chrono::steady_clock::now() < end;) {
    server.send_text(conn, frame);
    std::this_thread::sleep_for(every);
  }
}

// The whole seconds and the limit in a silent-feed line.
std::pair<int, int> silence_of(const std::string& line) {
  int seconds = 0;
  int limit = 0;
  EXPECT_EQ(std::sscanf(line.c_str(), "[w1] Silent feed: no price data for %ds while PONGs kept coming (limit %ds)",
                        &seconds, &limit),
            2)
      << line;
  return {seconds, limit};
}

struct PeerCase {
  const char* name;
  enum Traffic { nothing, ping_frames, data_frames } traffic;
  bool reconnects;
};

class SilentPeer : public ChannelTaskTest, public ::testing::WithParamInterface<PeerCase> {};

// Every message of any kind answers a PING; a peer that sends nothing is
// given up on at the second unanswered one.
TEST_P(SilentPeer, IsLeftAfterTwoUnansweredPings) {
  const auto& c = GetParam();
  server.set_answer_pong(false);
  start("user", server.url());
  ASSERT_TRUE(server.wait_received(0, 1));
  const auto started = std::chrono::steady_clock::now();
  if (c.traffic == PeerCase::ping_frames) {
    for (int i = 0; i < 16; ++i) {
      server.send_ping(0, "hb");
      std::this_thread::sleep_for(50ms);
    }
  } else if (c.traffic == PeerCase::data_frames) {
    feed(server, 0, R"({"event_type":"order"})", 50ms, 800ms);
  } else {
    ASSERT_TRUE(wait_line("[w1] No PONG"));
  }
  const auto gone = messages_starting("[w1] No PONG");
  if (!c.reconnects) {
    EXPECT_TRUE(gone.empty());
    EXPECT_EQ(server.connections(), 1u);
    return;
  }
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  EXPECT_GE(after, 190ms) << "two PINGs 10 s apart, then the tick at 20 s";
  EXPECT_EQ(gone.at(0), "[w1] No PONG / data after 2 consecutive PINGs (~20s silence) \u2014 reconnecting.");
  EXPECT_EQ(messages_starting("PING sent.").size(), 2u);
  ASSERT_TRUE(emitter.wait([](auto& ev) { return count_named(ev, "stream-reconnecting") == 1; }));
  ASSERT_TRUE(server.wait_connections(2));
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentPeer,
                         ::testing::Values(PeerCase{"SendsNothing", PeerCase::nothing, true},
                                           PeerCase{"SendsPingFrames", PeerCase::ping_frames, false},
                                           PeerCase{"SendsData", PeerCase::data_frames, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct FeedCase {
  const char* name;
  const std::string* frame;  // fed for a while on the connection after the first silent feed
  int next_limit;            // the limit the following silent feed reports
};

class SilentFeed : public ChannelTaskTest, public ::testing::WithParamInterface<FeedCase> {};

// A market feed that answers PINGs but carries no market event is renewed at
// the limit, without telling the window; the limit doubles, and only price
// traffic brings it back.
TEST_P(SilentFeed, ReconnectsQuietlyAndDoublesTheLimit) {
  const auto& c = GetParam();
  start("market", server.url());
  ASSERT_TRUE(wait_line("[w1] Silent feed:"));
  const auto first = silence_of(messages_starting("[w1] Silent feed:").at(0));
  EXPECT_GE(first.first, 60);
  EXPECT_LT(first.first, 70);
  EXPECT_EQ(first.second, 60);
  EXPECT_EQ(diag().last_close_reason,
            "no price data for " + std::to_string(first.first) + "s while PONGs kept coming (limit 60s)");

  ASSERT_TRUE(server.wait_received(1, 1));
  feed(server, 1, *c.frame, 40ms, 450ms);  // 45 s of traffic, four ticks or more
  ASSERT_TRUE(wait_line("[w1] Silent feed:", 2));
  EXPECT_EQ(silence_of(messages_starting("[w1] Silent feed:").at(1)).second, c.next_limit);

  ASSERT_TRUE(server.wait_received(2, 1));
  const auto events = emitter.events();
  EXPECT_EQ(count_named(events, "stream-reconnecting"), 0u);
  EXPECT_EQ(count_named(events, "is-connected"), 0u);
  EXPECT_EQ(messages_starting("[w1] Reconnecting in 1s...").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentFeed,
                         ::testing::Values(FeedCase{"PriceEventsRestoreTheFirstLimit", &kPrice, 60},
                                           FeedCase{"BookEventsDoNot", &kBook, 120}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ChannelTaskTest, TheUserChannelHasNoSilentFeed) {
  start("user", server.url());
  ASSERT_TRUE(wait_line("PING sent.", 9));
  EXPECT_TRUE(messages_starting("[w1] Silent feed:").empty());
  EXPECT_EQ(server.connections(), 1u);
}

struct PongCase {
  const char* name;
  const char* channel;
  bool ping_outstanding;
  bool stream_ping;
};

class Pongs : public ChannelTaskTest, public ::testing::WithParamInterface<PongCase> {};

TEST_P(Pongs, ReportTheRoundTripOnlyOnTheMarketChannelForAnOutstandingPing) {
  const auto& c = GetParam();
  server.set_answer_pong(c.ping_outstanding);
  if (!c.ping_outstanding) timings.heartbeat = 1000s;  // no PING before the PONG arrives
  start(c.channel, server.url());
  ASSERT_TRUE(server.wait_received(0, 1));
  if (c.ping_outstanding) {
    ASSERT_TRUE(wait_line("PING sent."));
  } else {
    server.send_text(0, "PONG");
  }
  const std::string sentinel = R"({"event_type":"sentinel"})";
  // After the answer to the PING has been read.
  std::this_thread::sleep_for(20ms);
  server.send_text(0, sentinel);
  ASSERT_TRUE(emitter.wait([](auto& ev) {
    for (auto& e : ev) {
      if (e.payload.find("sentinel") != std::string::npos) return true;
    }
    return false;
  }));
  std::vector<Event> pings;
  for (auto& e : emitter.events()) {
    if (e.name == "stream-ping") pings.push_back(e);
  }
  ASSERT_EQ(pings.size(), c.stream_ping ? 1u : 0u);
  if (c.stream_ping) {
    const auto ms = std::stoull(pings[0].payload);
    EXPECT_LT(ms, 5000u) << "logical milliseconds between PING and PONG";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Pongs,
                         ::testing::Values(PongCase{"MarketAnswer", "market", true, true},
                                           PongCase{"MarketPongWithoutPing", "market", false, false},
                                           PongCase{"UserAnswer", "user", true, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ChannelTaskTest, TheSubscribeRecordShowsNoCharacterOfTheSecretOrPassphrase) {
  const std::string secret = "Sec9-zq1W-88Lp-Mx0e";
  const std::string passphrase = "Pq7r-Ww2x-Kk5y";
  const std::string key = "KEY1-aaaa-bbbb-LAST";
  const std::string text = R"({"auth":{"apiKey":")" + key + R"(","passphrase":")" + passphrase + R"(","secret":")" +
                           secret + R"("},"markets":["c1"],"type":"user"})";
  start("user", server.url("/ws/user"), text);
  ASSERT_TRUE(server.wait_received(0, 1));
  EXPECT_EQ(server.received(0)[0].data, text) << "the text sent is never altered";
  ASSERT_TRUE(wait_line("Subscribed with payload: "));
  const std::string logged = messages_starting("Subscribed with payload: ").at(0);
  const std::string stored = diag(true).last_subscribe_payload_redacted.value_or("");
  EXPECT_EQ(logged, "Subscribed with payload: " + stored);
  for (const auto* credential : {&secret, &passphrase}) {
    for (std::size_t i = 0; i + 4 <= credential->size(); ++i) {
      EXPECT_EQ(stored.find(credential->substr(i, 4)), std::string::npos) << stored;
    }
  }
  EXPECT_NE(stored.find("KEY1"), std::string::npos) << "the key keeps its preview";
  EXPECT_NE(stored.find(R"("markets":["c1"])"), std::string::npos);
}

// A task aborted while frames sit in its batch hands nothing more to the
// window or the registry, whatever the server sends afterwards.
TEST_F(ChannelTaskTest, AnAbortedTaskHandsOverNothingMore) {
  timings.batch_interval = 100'000s;
  start("market", server.url());
  ASSERT_TRUE(server.wait_received(0, 1));
  server.send_text(0, kPrice);
  ASSERT_TRUE(wait_diag([](const ChannelDiag& d) { return d.frames_received == 1; }));
  handle_.abort();
  const auto events = emitter.events().size();
  ASSERT_TRUE(wait_done());
  EXPECT_EQ(handle_.outcome(), async::TaskOutcome::aborted);
  server.send_text(0, kPrice);
  server.close(0, 1000, "bye");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(emitter.events().size(), events);
  EXPECT_EQ(events, 0u) << "the batch was still pending";
  EXPECT_EQ(diag().frames_received, 1u);
  EXPECT_FALSE(diag().last_close_reason.has_value());
}

TEST_F(ChannelTaskTest, AMissingRegistryEntryNeverStopsStreaming) {
  registry.with([](StreamRegistry& r) { r.scopes.clear(); });
  start("user", server.url("/ws/user"));
  ASSERT_TRUE(server.wait_received(0, 1));
  server.send_text(0, R"({"event_type":"order","id":"o1"})");
  server.close(0, 1000, "bye");
  ASSERT_TRUE(server.wait_received(1, 1));
  server.send_text(1, R"({"event_type":"order","id":"o2"})");
  ASSERT_TRUE(emitter.wait([](auto& ev) { return count_named(ev, "stream-data") == 2; }));
  EXPECT_TRUE(registry.with([](StreamRegistry& r) { return r.scopes.empty(); }));
}

}  // namespace
}  // namespace zr::streams::testing
