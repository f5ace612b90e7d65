#pragma once
// Delivery of stream events to the window of a scope, and the coloured console
// lines of the stream code.
//
// Delivery fails silently and for good: nothing goes to a closing or missing
// window, what the shell reports is discarded, and nothing is queued or tried
// again. Callable from any thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "shell/event_names.h"
#include "streams/window_port.h"

namespace zr::streams {

// The windows with the rule that nothing goes to a closing window.
class StreamOutlet {
 public:
  explicit StreamOutlet(StreamWindows& windows) : windows_(windows) {}

  // False for a window that is closing or has no web page.
  bool reachable(std::string_view label) const;

  // Builds the payload and emits it only for a reachable window; the shell's
  // answer is not waited for.
  template <class MakePayload>
  void deliver(std::string_view label, std::string_view event, MakePayload&& make_payload) {
    if (!reachable(label)) return;
    windows_.emit(label, shell::window_event_name(event, label), std::forward<MakePayload>(make_payload)());
  }

 private:
  StreamWindows& windows_;
};

inline constexpr std::string_view kStreamDataEvent = "stream-data";
inline constexpr std::string_view kStreamPingEvent = "stream-ping";
inline constexpr std::string_view kStreamReconnectingEvent = "stream-reconnecting";
inline constexpr std::string_view kIsConnectedEvent = "is-connected";

// "stream-data" with the batch text as a JSON string; takes the text over.
void emit_stream_data(StreamOutlet& outlet, std::string_view label, std::string text);
// "stream-ping" with whole milliseconds as a JSON integer.
void emit_stream_ping(StreamOutlet& outlet, std::string_view label, std::uint64_t milliseconds);
// "stream-reconnecting" or "is-connected", with null.
void emit_stream_signal(StreamOutlet& outlet, std::string_view label, std::string_view event);

// Where console lines go: one write per line under one lock, so lines of
// different tasks never interleave. A closed or missing descriptor discards
// them without error.
class StreamConsole {
 public:
  explicit StreamConsole(int fd) : fd_(fd) {}
  void write_line(std::string_view line);

 private:
  int fd_;
  std::mutex m_;
};

// The process's standard output.
StreamConsole& stream_console();

enum class ConsoleKind { error, connection, heartbeat };

// The whole line: colour, "[RIDIVEDAZA][", tag and channel, "] ", message,
// reset, LF. Control characters of the channel and message (peer texts such as
// close reasons reach them) are written as \u00xx, so that no escape sequence
// of theirs reaches the terminal.
std::string stream_console_line(ConsoleKind kind, std::string_view channel, std::string_view message);
// The same line with any colour sequence and tag text.
std::string tagged_console_line(std::string_view colour, std::string_view tag, std::string_view message);

void log_stream_error(std::string_view channel, std::string_view message, StreamConsole& console = stream_console());
void log_stream_connection(std::string_view channel, std::string_view message,
                           StreamConsole& console = stream_console());
void log_stream_heartbeat(std::string_view channel, std::string_view message,
                          StreamConsole& console = stream_console());

}  // namespace zr::streams
