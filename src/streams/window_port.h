#pragma once
// The one part of the application shell the stream code works with: which
// windows are open or closing, and events to one window. The application
// builds one over its shell; tests build fakes.

#include <string>
#include <string_view>
#include <vector>

namespace zr::streams {

class StreamWindows {
 public:
  virtual ~StreamWindows() = default;
  // Any thread: the subscription manager and the channel tasks ask from the
  // async runtime.
  virtual bool window_open(std::string_view label) const = 0;
  virtual bool is_window_closing(std::string_view label) const = 0;
  virtual void forget_closing_window(std::string_view label) = 0;
  // Any thread, and never waits: whether a web page is known to show in the
  // window (delivery asks it for every batch).
  virtual bool has_web_window(std::string_view label) const = 0;
  // Main thread, for the synchronous commands: the labels of every open
  // web-view window.
  virtual std::vector<std::string> window_labels() const = 0;
  // Any thread: an event to one window. `event_name` is already the
  // per-window name (shell::window_event_name), `payload_json` JSON text.
  virtual void emit(std::string_view label, std::string event_name, std::string payload_json) = 0;
};

}  // namespace zr::streams
