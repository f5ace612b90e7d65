#pragma once
// Watching the monitors: a thread of its own asks the main thread, once per
// period, to probe the monitor set; the probe hands it to the store, which
// settles and re-plans a changed set, and then every slotted window's place
// is captured anew.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "common/async/main_thread.h"
#include "window_slots/place_capture.h"

namespace zr::window_slots {

// The live monitors as the store takes them; empty when unreadable.
using ScreenSource = std::function<std::vector<ScreenInfo>()>;

// Main thread. Reads the monitors and the slot clock before the data lock;
// under it hands a non-empty set to set_screens; after releasing it requests
// a save when the generation moved and, after a re-planning, captures every
// slotted window. A gone store, or no monitor at all, changes nothing.
void probe_screens(const std::weak_ptr<WindowSlots>& store, CapturePort& port, const ScreenSource& screens);

struct ScreensWatch {
  std::weak_ptr<WindowSlots> slots;  // never keeps the store alive
  std::shared_ptr<async::MainThreadPoster> poster;
  std::function<void()> probe;  // posted to the main thread each period
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The watcher thread's body: sleeps 250 ms while a new monitor set settles,
// else 1,500 ms, then posts the probe without waiting for it. Ends when the
// poster refuses (closed as the event loop ends).
void watch_screens(const ScreensWatch& watch);

}  // namespace zr::window_slots
