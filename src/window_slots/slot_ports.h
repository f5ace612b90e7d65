#pragma once
// What the window-slot commands ask of the world outside the store: threads
// they start, window requests beyond a place capture, and the hop to the
// main thread. Each is a small interface so the tests can answer by hand.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zr::window_slots {

// Starts a detached thread named `name` (cut to the platform's length) that
// runs `body`; false when the thread could not be created.
using ThreadStarter = std::function<bool(std::string name, std::function<void()> body)>;

// std::thread, named with platform::set_current_thread_name.
ThreadStarter detached_thread_starter();

// Runs `fn` on the main thread; false when the loop no longer takes work.
using MainPost = std::function<bool(std::function<void()> fn)>;

// Window requests of the opening watch. Main thread only; an unknown label
// fails (or answers false for window_exists).
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual bool window_exists(std::string_view label) = 0;
  virtual Status show_window(std::string_view label) = 0;
  // Raises the window and gives it the keyboard focus.
  virtual Status focus_window(std::string_view label) = 0;
  virtual Result<bool> window_is_focused(std::string_view label) = 0;
  // The outer top-left corner, in physical pixels.
  virtual Status set_outer_position(std::string_view label, std::int32_t x, std::int32_t y) = 0;
  // The labels of every window, in the shell's order.
  virtual std::vector<std::string> window_labels() = 0;
};

}  // namespace zr::window_slots
