#pragma once
// The window-system questions of a place capture, answered by the toolkit:
// windows found by label, monitors from the X server, closing windows from
// the process's closing set.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/window_rules.h"
#include "shell/gtk_app.h"
#include "window_slots/place_capture.h"
#include "window_slots/slot_ports.h"

namespace zr::app {

// How the port finds windows; main thread.
struct WindowLookup {
  std::function<GtkWindow*(std::string_view label)> window;  // null when there is none
  std::function<std::vector<std::string>()> labels;          // every window, in the shell's order
};

// The shell's windows.
WindowLookup shell_windows(const shell::GtkBackend& app);

// Main thread only. Every window's monitors are the whole desktop's.
std::shared_ptr<window_slots::CapturePort> gtk_capture_port(WindowLookup windows, const rules::ClosingWindows& closing);

// The opening watch's window requests, answered by the toolkit; main thread
// only. Positions are physical pixels, given to the toolkit in its logical
// ones.
std::shared_ptr<window_slots::WindowControl> gtk_window_control(WindowLookup windows);

}  // namespace zr::app
