#pragma once
// What the application does when a window moves, resizes, asks to close or is
// destroyed. Runs on the main thread, once per event, and never stops or
// delays a close.
//
// The slot store, the journal and the stream layer are reached through the
// ports below, so each can be replaced by a fake and filled in by its owner.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands/window_rules.h"
#include "common/async/awaitable.h"
#include "crash_report/window_records.h"
#include "shell/app.h"

namespace zr::async {
class Runtime;
}

namespace zr::app {

// The remembered places of market windows.
class WindowSlotsPort {
 public:
  virtual ~WindowSlotsPort() = default;
  // Captures the window's current geometry into its slot; a window without
  // a slot is ignored.
  virtual void record_slot_place(std::string_view label, bool placed) = 0;
  virtual void release_slot_claim(std::string_view label) = 0;
  // Takes the openings lock itself: the caller holds no slot lock.
  virtual void forget_opening_state(std::string_view label) = 0;
};

// Window-lifecycle records of the crash journal.
class WindowJournalPort {
 public:
  virtual ~WindowJournalPort() = default;
  virtual void record_window_event(std::string_view kind, std::string_view phase, std::optional<std::size_t> alive) = 0;
};

// Stops the streams of a destroyed window's scope: the stream gate shared,
// then the scope's lock, then the registry. Nobody awaits its end.
using StopClosedWindowStreams = std::function<boost::asio::awaitable<void>(std::string label)>;

struct WindowEventDeps {
  std::shared_ptr<WindowSlotsPort> slots;  // null while no WindowSlots state is registered
  std::shared_ptr<WindowJournalPort> journal;
  // How many windows the shell still lists.
  std::function<std::size_t()> live_windows;
  async::Runtime* runtime = nullptr;  // outlives the handler's last event
  StopClosedWindowStreams stop_streams;
  rules::MainWindowGone& main_gone = rules::MAIN_WINDOW_GONE;
  rules::ClosingWindows& closing;
  journal::WindowOpeners& openers;
};

class WindowEvents {
 public:
  explicit WindowEvents(WindowEventDeps deps);

  void on_window_event(const std::string& label, shell::WindowEvent event);

 private:
  void destroyed(const std::string& label);

  WindowEventDeps deps_;
};

}  // namespace zr::app
