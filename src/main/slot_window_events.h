#pragma once
// The window-slot store as window events and the monitor watcher reach it:
// a moved or resized window records its place, a destroyed one gives up its
// claims and its opening state, and the watcher's probe runs over the same
// window-system port.

#include <memory>

#include "common/async/main_thread.h"
#include "main/window_events.h"
#include "window_slots/place_capture.h"
#include "window_slots/screens_watch.h"
#include "window_slots/slot_store.h"

namespace zr::app {

// Window events over the store: places recorded through `capture`, which
// outlives every event. Null for a null store.
std::shared_ptr<WindowSlotsPort> slot_window_events_port(std::shared_ptr<window_slots::WindowSlots> slots,
                                                         std::shared_ptr<window_slots::CapturePort> capture);

// The watcher of the store's monitors: it sleeps on the real clock and posts
// probe_screens through `poster`, which start-up closes as the event loop
// ends. The probe reads the monitors through `capture` and keeps no store
// alive.
window_slots::ScreensWatch screens_watch_of(const std::shared_ptr<window_slots::WindowSlots>& slots,
                                            std::shared_ptr<window_slots::CapturePort> capture,
                                            std::shared_ptr<async::MainThreadPoster> poster);

}  // namespace zr::app
