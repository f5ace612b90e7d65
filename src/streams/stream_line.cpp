/*
 * Turns one received frame into tagged CR LF lines and gathers such lines in a batch for one
 * window. A frame is parsed once, and each value is classified and then written as a line, with
 * the flags of all its values merged into one result. The batch functions run no timer: they
 * report a full batch and record the next flush time, and acting on either is left to the caller.
 */
#include "streams/stream_line.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

#include "common/json.h"
#include "streams/delivery.h"

namespace zr::streams {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kStreamName = "ridivedaza";

void merge(FrameLines& out, EventClass c) {
  out.is_market_event = out.is_market_event || c.is_market_event;
  out.is_price_event = out.is_price_event || c.is_price_event;
}

}  // namespace

// "book" gives {true, false}, "price_change" gives {true, true}, and an unlisted type such as
// "trade" gives {false, false}.
EventClass classify_event_type(const Json& value) {
  if (!value.is_object()) return {};
  auto it = value.find("event_type");
  if (it == value.end() || !it->is_string()) return {};
  const auto& type = it->get_ref<const std::string&>();
  if (type == "book") return {true, false};
  static constexpr std::array<std::string_view, 4> kPriceEvents = {"price_change", "best_bid_ask", "last_trade_price",
                                                                   "tick_size_change"};
  for (auto name : kPriceEvents) {
    if (type == name) return {true, true};
  }
  return {};
}

std::string to_stream_line(Json value, std::string_view channel) {
  if (!value.is_object()) {
    Json wrapper = Json::object();
    wrapper["payload"] = std::move(value);
    value = std::move(wrapper);
  }
  value["_stream"] = std::string(kStreamName);
  value["_channel"] = std::string(channel);
  std::string line = json::canonical(value);
  line.append("\r\n");
  return line;
}

FrameLines frame_to_stream_lines(std::string_view text, std::string_view channel) {
  FrameLines out;
  auto parsed = json::parse_strict(text, json::kStreamMaxDepth);
  if (!parsed) {
    out.text = to_stream_line(Json(std::string(text)), channel);
    return out;
  }
  Json& value = parsed.value();
  if (!value.is_array()) {
    // Classified before the move, since to_stream_line takes the value over and leaves nothing to
    // look at.
    merge(out, classify_event_type(value));
    out.text = to_stream_line(std::move(value), channel);
    return out;
  }
  for (Json& element : value) {
    merge(out, classify_event_type(element));
    out.text.append(to_stream_line(std::move(element), channel));
  }
  return out;
}

FrameBatch::FrameBatch(async::TimePoint now) : next_flush(now + interval) { text.reserve(kReserve); }

bool batch_append(FrameBatch& batch, std::string_view lines) {
  batch.text.append(lines);
  // Lines are never split, so a batch may pass its limit: 65000 bytes plus a 1000-byte line makes
  // 66000 and returns true.
  return batch.text.size() >= batch.byte_limit;
}

void batch_flush(FrameBatch& batch, StreamOutlet& outlet, std::string_view label, async::TimePoint now) {
  batch.next_flush = now + batch.interval;
  if (batch.text.empty()) return;
  std::string pending = std::exchange(batch.text, std::string());
  emit_stream_data(outlet, label, std::move(pending));
}

}  // namespace zr::streams
