#pragma once
// The window side of the streams over the application shell.
//
// The channel tasks and the subscription work ask from the async runtime
// whether a window is open, many times a second; the shell answers only on
// the main thread. So a mirror of the open labels is kept here, updated on the
// main thread from the shell's window events. A label the mirror does not
// know yet (a window created hidden sends no configure event until shown) is
// looked up on the main thread once, with a bounded wait.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/window_rules.h"
#include "shell/app.h"
#include "streams/window_port.h"

namespace zr::app {

class ShellStreamWindows final : public streams::StreamWindows {
 public:
  // Built on the main thread; must not outlive `app`.
  ShellStreamWindows(shell::App& app, rules::ClosingWindows& closing,
                     std::chrono::milliseconds main_thread_limit = std::chrono::seconds(1));
  ~ShellStreamWindows() override;
  ShellStreamWindows(const ShellStreamWindows&) = delete;
  ShellStreamWindows& operator=(const ShellStreamWindows&) = delete;

  // Main thread: every window event of the shell, before anything else reacts
  // to it (a destroyed window is gone from the mirror before its streams stop).
  void note_window_event(const std::string& label, shell::WindowEvent event);

  // Any thread.
  bool window_open(std::string_view label) const override;
  bool is_window_closing(std::string_view label) const override;
  void forget_closing_window(std::string_view label) override;
  // Any thread; only what the mirror knows, so delivery never waits.
  bool has_web_window(std::string_view label) const override;
  // Any thread: the shell queues the event for the main thread.
  void emit(std::string_view label, std::string event_name, std::string payload_json) override;

  // Main thread.
  std::vector<std::string> window_labels() const override;

 private:
  struct Mirror;
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  shell::App& app_;
  rules::ClosingWindows& closing_;
  std::chrono::milliseconds main_thread_limit_;
  std::thread::id main_thread_;
  std::shared_ptr<Mirror> mirror_;
};

}  // namespace zr::app
