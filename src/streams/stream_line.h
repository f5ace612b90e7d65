#pragma once
// Frames from the exchange's stream channels turned into stream lines: one
// compact JSON object per line, tagged with "_stream" and "_channel", members
// in byte order at every level, each line ended by CR LF. Market-channel lines
// gather in a FrameBatch; user-channel lines go out at once.

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/async/clock.h"

namespace zr::streams {

struct EventClass {
  bool is_market_event = false;
  bool is_price_event = false;
  friend bool operator==(const EventClass&, const EventClass&) = default;
};

struct FrameLines {
  std::string text;  // whole lines only; empty for an empty array
  bool is_market_event = false;
  bool is_price_event = false;
};

// Never fails: a frame that is not one strict JSON value becomes one wrapper
// line carrying the text as a string.
FrameLines frame_to_stream_lines(std::string_view text, std::string_view channel);

// One line, CR LF included. Takes the value over: an object gains the tags.
std::string to_stream_line(nlohmann::json value, std::string_view channel);

// Looks only at a top-level "event_type" string, compared exactly.
EventClass classify_event_type(const nlohmann::json& value);

class StreamOutlet;

// The pending lines of one channel connection.
struct FrameBatch {
  static constexpr std::size_t kReserve = 8192;
  static constexpr std::uint64_t kByteLimit = 65536;
  static constexpr async::Duration kInterval = std::chrono::milliseconds(16);

  explicit FrameBatch(async::TimePoint now);

  std::string text;
  std::uint64_t byte_limit = kByteLimit;
  async::Duration interval = kInterval;
  async::TimePoint next_flush;
};

// Appends whole; true once the batch holds byte_limit bytes or more.
bool batch_append(FrameBatch& batch, std::string_view lines);

// Moves next_flush to now + interval (also when empty), then hands the pending
// text, if any, to emit_stream_data without copying it.
void batch_flush(FrameBatch& batch, StreamOutlet& outlet, std::string_view label, async::TimePoint now);

}  // namespace zr::streams
