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
    // The signal follows the line: the task is waiting only after both.
    ASSERT_TRUE(emitter.wait([](auto& ev) { return count_named(ev, "stream-reconnecting") == 1; }));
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
  // No heartbeat in this test: a PING of ours sent before the server's PONG
  // frame (a slow machine) would make that frame an answer.
  timings.heartbeat = 100'000s;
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

INSTANTIATE_TEST_SUITE_P(Cases, Frames,
                         ::testing::Values(FrameCase{"UserEmptyArray", "user", false, "[]", true, true, true},
                                           FrameCase{"MarketEmptyArray", "market", false, "[]", true, true, false},
                                           FrameCase{"MarketPing", "market", false, "PING", false, false, false},
                                           FrameCase{"UserPong", "user", false, "PONG", false, false, false},
                                           FrameCase{"MarketPong", "market", false, "PONG", false, false, false},
                                           FrameCase{"LowerCasePing", "market", false, "ping", true, true, false},
                                           FrameCase{"PongWithSpace", "user", false, "PONG ", true, true, false},
                                           FrameCase{"BinaryPong", "market", true, "PONG", true, true, false},
                                           FrameCase{"BinaryJson", "user", true, R"({"event_type":"order","id":"o1"})",
                                                     true, true, false},
                                           FrameCase{"BinaryNotUtf8", "market", true, "\xff\xfe", false, false, false},
                                           FrameCase{"BinaryOverlong", "user", true, "\xc0\xaf", false, false, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace zr::streams::testing

namespace zr::streams::testing {
namespace {

const std::string kBook = R"({"event_type":"book","asset_id":"a1"})";

// A ping frame from the peer counts as an answer to a PING just as data does
// (the simulator's one-shot ping has no repeating form): with no answer at
// all, the third tick would end the connection.
TEST_F(ChannelTaskTest, PingFramesCountAsAnswers) {
  use_manual_clock();
  server.set_answer_pong(false);
  start("user", server.url());
  ASSERT_TRUE(server.wait_received(0, 1));
  for (std::size_t tick = 1; tick <= 4; ++tick) {
    server.send_ping(0, "hb");
    ASSERT_TRUE(server.wait_pong_frames(tick)) << "the task has read the ping frame";
    ASSERT_TRUE(wait_sleeping());
    manual_clock.advance(timings.real(timings.heartbeat));
    ASSERT_TRUE(wait_line("PING sent.", tick));
  }
  EXPECT_TRUE(messages_starting("[w1] No PONG").empty());
  EXPECT_EQ(server.connections(), 1u);
}

// A feed of "book" events only keeps the watchdog quiet but never restores
// the first limit: after a silent feed at 60 s, the next one reports 120 s.
TEST_F(ChannelTaskTest, BookEventsKeepTheWatchdogQuietButDoNotRestoreTheLimit) {
  use_manual_clock();
  start("market", server.url());
  ASSERT_TRUE(server.wait_received(0, 1));
  auto silent = [&] { return messages_starting("[w1] Silent feed:"); };
  for (int ticks = 0; silent().empty(); ++ticks) {
    ASSERT_LT(ticks, 10);
    beat();
  }
  ASSERT_TRUE(run_to_next_timer()) << "the reconnect wait";
  ASSERT_TRUE(server.wait_received(1, 1));
  for (int tick = 0; tick < 9; ++tick) {  // 90 s with a book before each tick: past any 60 s limit
    const auto frames = diag().frames_received;
    server.send_text(1, kBook);
    ASSERT_TRUE(wait_diag([&](const ChannelDiag& d) { return d.frames_received > frames; }));
    beat();
  }
  EXPECT_EQ(silent().size(), 1u);
  for (int ticks = 0; silent().size() < 2; ++ticks) {
    ASSERT_LT(ticks, 20);
    beat();
  }
  EXPECT_EQ(silence_of(silent().at(1)), (std::pair<int, int>{120, 120}));
}

TEST_F(ChannelTaskTest, APongWithoutAPingGivesNoStreamPing) {
  server.set_answer_pong(false);
  timings.heartbeat = 1000s;  // no PING before the PONG arrives
  start("market", server.url());
  ASSERT_TRUE(server.wait_received(0, 1));
  server.send_text(0, "PONG");
  server.send_text(0, R"({"event_type":"sentinel"})");
  ASSERT_TRUE(emitter.wait([](auto& ev) {
    for (auto& e : ev) {
      if (e.payload.find("sentinel") != std::string::npos) return true;
    }
    return false;
  }));
  EXPECT_EQ(count_named(emitter.events(), "stream-ping"), 0u);
}

}  // namespace
}  // namespace zr::streams::testing
