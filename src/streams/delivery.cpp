/*
 * Sends stream events to windows as JSON payloads and log messages to the console as coloured
 * lines. The emit functions hand StreamOutlet::deliver a callable, which runs only after the
 * reachability test, so no payload is built for an unreachable window. The log functions first
 * build a complete line, escaping control characters in the variable text, and then pass it to
 * write_line, which holds the console's lock until the line is out or given up.
 */
#include "streams/delivery.h"

#include <unistd.h>

#include <cerrno>

#include "common/json_string.h"

namespace zr::streams {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_escaped_byte(std::string& out, unsigned code) {
  out.append("\\u00");
  out.push_back(kHex[(code >> 4) & 0xF]);
  out.push_back(kHex[code & 0xF]);
}

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, two bytes in UTF-8:
// a terminal may read U+009B as the start of a control sequence).
void append_terminal_safe(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Without the cast, a signed char of 0x80 or more would be negative and pass the `< 0x20`
    // test.
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) {
      append_escaped_byte(out, b);
    } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      append_escaped_byte(out, static_cast<unsigned char>(text[++i]));
    } else {
      out.push_back(text[i]);
    }
  }
}

// Both views point at string literals, so they stay valid after style_of returns.
struct ConsoleStyle {
  std::string_view colour;
  std::string_view tag;
};

ConsoleStyle style_of(ConsoleKind kind) {
  switch (kind) {
    case ConsoleKind::error:
      return {"\x1b[31m", "ERROR:"};
    case ConsoleKind::connection:
      return {"\x1b[34m", "CONNECTION:"};
    case ConsoleKind::heartbeat:
      break;
  }
  return {"\x1b[90m", "HEARTBEAT:"};
}

}  // namespace

bool StreamOutlet::reachable(std::string_view label) const {
  if (windows_.is_window_closing(label)) return false;
  return windows_.has_web_window(label);
}

void emit_stream_data(StreamOutlet& outlet, std::string_view label, std::string text) {
  outlet.deliver(label, kStreamDataEvent, [&] {
    std::string payload;
    // Room for the two quotes and some escapes: 800 bytes of text reserve 902. Text with more
    // escapes just makes the string grow.
    payload.reserve(text.size() + text.size() / 8 + 2);
    json::append_json_string(payload, text);
    return payload;
  });
}

void emit_stream_ping(StreamOutlet& outlet, std::string_view label, std::uint64_t milliseconds) {
  // Bare decimal digits are already a JSON integer, so no quoting is needed.
  outlet.deliver(label, kStreamPingEvent, [&] { return std::to_string(milliseconds); });
}

void emit_stream_signal(StreamOutlet& outlet, std::string_view label, std::string_view event) {
  outlet.deliver(label, event, [] { return std::string("null"); });
}

void StreamConsole::write_line(std::string_view line) {
  std::lock_guard lock(m_);
  // write may take only part of the line; the loop sends the rest under the same lock, so no other
  // line gets in between.
  while (!line.empty()) {
    ssize_t n = ::write(fd_, line.data(), line.size());
    // An interrupted call wrote nothing, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // no console: the line is discarded
    line.remove_prefix(static_cast<std::size_t>(n));
  }
}

StreamConsole& stream_console() {
  static auto* console = new StreamConsole(STDOUT_FILENO);  // never destroyed: tasks may log late
  return *console;
}

std::string stream_console_line(ConsoleKind kind, std::string_view channel, std::string_view message) {
  auto style = style_of(kind);
  std::string line;
  // The fixed parts take 13 + 2 + 5 = 20 bytes, within the 14 + 8 added here. Escapes can exceed
  // the reservation, which costs only a reallocation.
  line.reserve(style.colour.size() + 14 + style.tag.size() + channel.size() + message.size() + 8);
  line.append(style.colour).append("[RIDIVEDAZA][").append(style.tag);
  append_terminal_safe(line, channel);
  line.append("] ");
  append_terminal_safe(line, message);
  line.append("\x1b[0m\n");
  return line;
}

// `colour` is copied raw, since escaping would print it as text; it must therefore never come from
// a peer. The tag, unlike the fixed ones of style_of, is escaped.
std::string tagged_console_line(std::string_view colour, std::string_view tag, std::string_view message) {
  std::string line;
  line.reserve(colour.size() + 14 + tag.size() + message.size() + 8);
  line.append(colour).append("[RIDIVEDAZA][");
  append_terminal_safe(line, tag);
  line.append("] ");
  append_terminal_safe(line, message);
  line.append("\x1b[0m\n");
  return line;
}

// The line is built before write_line takes the lock, so formatting does not hold up other tasks.
void log_stream_error(std::string_view channel, std::string_view message, StreamConsole& console) {
  console.write_line(stream_console_line(ConsoleKind::error, channel, message));
}

void log_stream_connection(std::string_view channel, std::string_view message, StreamConsole& console) {
  console.write_line(stream_console_line(ConsoleKind::connection, channel, message));
}

void log_stream_heartbeat(std::string_view channel, std::string_view message, StreamConsole& console) {
  console.write_line(stream_console_line(ConsoleKind::heartbeat, channel, message));
}

}  // namespace zr::streams
