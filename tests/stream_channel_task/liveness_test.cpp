/*
 * Checks the liveness bookkeeping of a channel connection and the redaction of subscribe payloads
 * through plain function calls, with no socket or sleep. Each liveness case builds a
 * ChannelLiveness at a made-up time, sets its fields or moves time by hand, and mostly reads the
 * decision from the variant that heartbeat_tick returns.
 */
#include <gtest/gtest.h>

#include "streams/channel_task.h"

namespace zr::streams {
namespace {

using namespace std::chrono_literals;

// Ticks of a market feed that answers every PING but carries no market event.
TEST(Liveness, SilenceLimitsDoubleToTheCapAndPriceTicksRestoreTheFirst) {
  const StreamTimings t;
  async::TimePoint now{1h};
  ChannelLiveness l(t, now);
  std::vector<std::string> details;
  // The same liveness object serves all four connections, so a limit raised by one silent feed
  // still holds for the next. No ping_sent call is made, so unanswered PINGs cannot end the loop
  // first: at 10 s a tick, the sixth reports 60 s.
  for (int reconnect = 0; reconnect < 4; ++reconnect) {
    l.connection_start(t, now);
    for (;;) {
      now += 10s;
      auto v = heartbeat_tick(l, t, true, now);
      if (auto* s = std::get_if<TickSilentFeed>(&v)) {
        details.push_back(s->detail);
        break;
      }
      ASSERT_TRUE(std::holds_alternative<TickSendPing>(v));
    }
  }
  EXPECT_EQ(details, (std::vector<std::string>{
                         "no price data for 60s while PONGs kept coming (limit 60s)",
                         "no price data for 120s while PONGs kept coming (limit 120s)",
                         "no price data for 240s while PONGs kept coming (limit 240s)",
                         "no price data for 240s while PONGs kept coming (limit 240s)",
                     }));

  // Two ticks with price events are not enough; the third restores 60 s.
  l.connection_start(t, now);
  for (int tick = 1; tick <= 3; ++tick) {
    l.price_seen = true;
    l.last_market_event_at = now;
    now += 10s;
    heartbeat_tick(l, t, true, now);
    EXPECT_EQ(l.silence_limit, tick < 3 ? 240s : 60s) << tick;
  }
}

TEST(Liveness, TwoUnansweredPingsWinAndLeaveTheWatchdogAlone) {
  const StreamTimings t;
  async::TimePoint now{1h};
  ChannelLiveness l(t, now);
  l.connection_start(t, now);
  // This is one priced tick short of restoring 60 s, and 300 s of silence is well past 120 s, so a
  // tick that touched the watchdog would show in the last checks.
  l.silence_limit = 120s;
  l.active_ticks = 2;
  l.price_seen = true;
  l.ping_sent(t, now);
  l.ping_sent(t, now + 10s);
  auto v = heartbeat_tick(l, t, true, now + 300s);
  ASSERT_TRUE(std::holds_alternative<TickUnanswered>(v));
  EXPECT_EQ(std::get<TickUnanswered>(v).count, 2u);
  EXPECT_EQ(l.silence_limit, 120s);
  EXPECT_EQ(l.active_ticks, 2u);
  EXPECT_TRUE(l.price_seen);

  // One outstanding PING skips the silent-feed test.
  l.unanswered_pings = 1;
  EXPECT_TRUE(std::holds_alternative<TickSendPing>(heartbeat_tick(l, t, true, now + 300s)));
}

TEST(Liveness, PongTimeIsWholeLogicalMillisecondsAndOnlyOnce) {
  StreamTimings t;
  t.scale = 0.01;
  async::TimePoint now{1h};
  ChannelLiveness l(t, now);
  l.ping_sent(t, now);
  EXPECT_EQ(l.take_pong(t, now + 12345us), 1234u);  // 12.345 ms real is 1,234.5 logical
  // The first answer settled the PING, so a later one has no round trip to report.
  EXPECT_EQ(l.take_pong(t, now + 20ms), std::nullopt);
  EXPECT_EQ(l.unanswered_pings, 0u);
}

TEST(RedactSubscribe, KeepsTheTextButHidesCredentials) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Expected keys are sorted and lose the input's spaces. Masking applies inside an auth object
  // only, so the last case comes back unchanged.
  const std::vector<Case> cases = {
      {"not json", "<unparseable, len=8>"},
      {R"({"type":"market", "assets_ids":["a"]})", R"({"assets_ids":["a"],"type":"market"})"},
      {R"({"auth":{"apiKey":"ABCD1234wxyz","secret":"s3cr3tv4lue","passphrase":"pp","x":"y"}})",
       R"j({"auth":{"apiKey":"ABCD...wxyz (len=12)","passphrase":"<2 chars>","secret":"<11 chars>","x":"y"}})j"},
      {R"({"auth":"plain","secret":"top"})", R"({"auth":"plain","secret":"top"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_subscribe_payload(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zr::streams
