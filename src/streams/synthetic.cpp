/*
 * Sends a payload supplied by a window to the open windows and echoes it to the console. The
 * payload is first given a closing CR LF, then cut into lines for the console, where each gets a
 * tag and colour from its JSON content. After that the whole text is encoded once as a JSON string
 * and emitted to each eligible window under that window's own event name.
 */
#include "streams/synthetic.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

#include "common/json.h"
#include "common/json_string.h"
#include "common/unicode_space.h"
#include "shell/event_names.h"

namespace zr::streams {
namespace {

// The colours are ANSI terminal escapes: red, grey, green and bright blue.
constexpr LineTag kError{"ERROR:synthetic", "\x1b[31m"};
constexpr LineTag kHeartbeat{"HEARTBEAT", "\x1b[90m"};
constexpr LineTag kOrder{"ORDER", "\x1b[32m"};
constexpr LineTag kMarket{"MARKET", "\x1b[94m"};

// Changes only A to Z, whatever the locale, so the bytes of UTF-8 characters pass through
// unaltered.
std::string ascii_lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return s;
}

// A non-empty string value, lower-cased; empty otherwise.
std::string lowered_text(const json::Value& v) {
  if (!v.is_string()) return {};
  return ascii_lower(v.get<std::string>());
}

// Compares exactly, so the kind must already be lower-cased; both spellings of "cancellation"
// count.
bool order_kind(std::string_view kind) {
  constexpr std::array<std::string_view, 7> kinds{"order",        "trade",       "order_snapshot", "placement",
                                                  "cancellation", "cancelation", "update"};
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

bool is_stats_label(std::string_view label) { return label.starts_with("radar-"); }

}  // namespace

// The order of the tests decides mixed lines: a heartbeat carrying an "error" member is still a
// heartbeat, and an error on the user channel is an error, not an order. "type" is read only when
// "event_type" is absent, even if the latter is not a string.
LineTag synthetic_line_tag(std::string_view line) {
  auto parsed = json::parse_strict(line, json::kStreamMaxDepth);
  if (!parsed) return kError;
  const json::Value& v = *parsed;
  if (!v.is_object() || v.empty()) return kMarket;
  std::string channel;
  if (auto it = v.find("_channel"); it != v.end() && it->is_string()) channel = it->get<std::string>();
  std::string kind;
  if (auto it = v.find("event_type"); it != v.end())
    kind = lowered_text(*it);
  else if (auto t = v.find("type"); t != v.end())
    kind = lowered_text(*t);
  std::string ct;
  if (auto it = v.find("ct"); it != v.end()) ct = lowered_text(*it);

  if (kind == "heartbeat" || ct == "heartbeat") return kHeartbeat;
  if (v.contains("error") || kind == "error") return kError;
  if (channel == "user" || order_kind(kind)) return kOrder;
  return kMarket;
}

Result<std::string> emit_ridivedaza_stream_data(StreamWindows& windows, std::string_view payload,
                                                StreamConsole& console) {
  if (is_blank(payload)) return fail(std::string(kEmptyStreamPayload));
  std::string delivered(payload);
  if (!delivered.ends_with("\r\n")) delivered.append("\r\n");

  log_stream_connection("synthetic", "Emitting synthetic stream payload.", console);
  // Only CR LF ends a piece; a lone LF stays inside it. Blank pieces are left off the console but
  // remain in the delivered text.
  for (std::size_t at = 0; at < delivered.size();) {
    std::size_t end = delivered.find("\r\n", at);
    if (end == std::string::npos) end = delivered.size();
    const std::string_view piece(delivered.data() + at, end - at);
    if (!is_blank(piece)) {
      const LineTag tag = synthetic_line_tag(piece);
      console.write_line(tagged_console_line(tag.colour, tag.tag, piece));
    }
    at = end + 2;
  }

  const std::vector<std::string> labels = windows.window_labels();
  std::string encoded;
  // Room for the text, an eighth more for escapes and the two quotes: 800 bytes reserve 902.
  // Heavier escaping just makes the string grow.
  encoded.reserve(delivered.size() + delivered.size() / 8 + 2);
  json::append_json_string(encoded, delivered);
  for (const std::string& label : labels) {
    if (windows.is_window_closing(label) || is_stats_label(label)) continue;
    std::string name = shell::window_event_name(kStreamDataEvent, label);
    if (!shell_accepts_event_name(name)) continue;
    windows.emit(label, std::move(name), encoded);
  }
  return std::string(kSyntheticEmitted);
}

}  // namespace zr::streams
