#pragma once
// The task that keeps one channel (market or user) of one scope alive:
// connect, subscribe, forward frames to the scope's window, heartbeats and the
// silent-feed watchdog, and reconnects with a doubling delay. It ends only on
// a Stop message, a closed control queue, or an abort by its owner.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/async/awaitable.h"
#include "common/async/clock.h"
#include "common/async/task.h"
#include "streams/delivery.h"
#include "streams/locks.h"
#include "streams/manager.h"
#include "streams/registry.h"

namespace zr::ws_connect {
struct Runtime;
}

namespace zr::streams {

// Every time the task uses, in logical time. `scale` is the real time of one
// logical second; the console texts always show logical seconds, so a test
// that runs a hundred times faster still reads "1s" and "60s". `clock` gives
// the task's time and sleeps (heartbeats, the watchdog, reconnect waits,
// batches); a test gives a hand-moved one so that no step races the machine's
// load. The connect time-out stays on the socket's own timer.
struct StreamTimings {
  double scale = 1.0;
  async::Clock* clock = &async::real_clock();
  std::chrono::milliseconds heartbeat{10'000};
  std::chrono::milliseconds first_silence_limit{60'000};
  std::chrono::milliseconds silence_limit_cap{240'000};
  std::chrono::milliseconds first_reconnect_delay{1'000};
  std::chrono::milliseconds reconnect_delay_cap{30'000};
  std::chrono::milliseconds batch_interval{16};
  std::chrono::milliseconds connect_limit{30'000};

  async::Duration real(std::chrono::milliseconds logical) const;
  std::chrono::milliseconds logical(async::Duration real) const;
};

// "{n}s" with the whole seconds of `d`.
std::string whole_seconds_text(std::chrono::milliseconds d);

// Heartbeat and watchdog state of one task. Time points are real; the limit is
// logical.
struct ChannelLiveness {
  async::TimePoint next_heartbeat_at{};
  std::uint32_t unanswered_pings = 0;
  std::optional<async::TimePoint> ping_sent_at;
  async::TimePoint last_market_event_at{};
  std::chrono::milliseconds silence_limit{60'000};
  std::uint32_t active_ticks = 0;
  bool price_seen = false;

  ChannelLiveness(const StreamTimings& t, async::TimePoint task_start);
  void connection_start(const StreamTimings& t, async::TimePoint now);
  void watchdog_reset(const StreamTimings& t, async::TimePoint now);
  void ping_sent(const StreamTimings& t, async::TimePoint sent_at);
  // Takes the outstanding PING; the logical milliseconds since it, if there was one.
  std::optional<std::uint64_t> take_pong(const StreamTimings& t, async::TimePoint now);
};

struct TickSendPing {};
struct TickUnanswered {
  std::uint32_t count = 0;
};
struct TickSilentFeed {
  std::string detail;  // "no price data for ...s while PONGs kept coming (limit ...s)"
};
using TickVerdict = std::variant<TickSendPing, TickUnanswered, TickSilentFeed>;

// The heartbeat tick up to the PING send: the unanswered rule, the active-tick
// count and, on the market channel, the silent-feed test (which doubles the
// limit up to its cap).
TickVerdict heartbeat_tick(ChannelLiveness& l, const StreamTimings& t, bool market_channel, async::TimePoint now);

// The redacted form of a subscribe text for diagnostics: the credentials of an
// "auth" object shown only by their previews, anything that is not JSON as
// "<unparseable, len={length}>".
std::string redact_subscribe_payload(std::string_view text);

// What a task needs from the rest of the process.
struct StreamTaskEnv {
  StreamOutlet* outlet = nullptr;
  GuardedRegistry* registry = nullptr;
  StreamConsole* console = nullptr;
  const ws_connect::Runtime* runtime = nullptr;  // its io executor is replaced by the task's own strand
  StreamTimings timings;
};

// The task body; runs on any executor (it keeps its socket work on a strand
// of its own).
boost::asio::awaitable<void> run_stream_task(async::TaskContext ctx, StreamTaskEnv env, ChannelTaskRequest args);

// Spawns run_stream_task on `ex`; with `env` bound, this is the manager's
// SpawnChannelTask.
async::TaskHandle start_stream_task(boost::asio::any_io_executor ex, StreamTaskEnv env, ChannelTaskRequest args);

}  // namespace zr::streams
