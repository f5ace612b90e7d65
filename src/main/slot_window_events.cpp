/*
 * Connects window events and the monitor watcher to the shared window-slot store. The event
 * adapter forwards each call to the store's own functions and owns a share of both store and
 * capture port. The watcher gets only a weak reference to the store, but its probe owns a share of
 * the capture port.
 */
#include "main/slot_window_events.h"

#include <string>
#include <thread>
#include <utility>

#include "window_slots/place_record.h"

namespace zr::app {

namespace {

class StoreWindowEvents final : public WindowSlotsPort {
 public:
  StoreWindowEvents(std::shared_ptr<window_slots::WindowSlots> slots,
                    std::shared_ptr<window_slots::CapturePort> capture)
      : slots_(std::move(slots)), capture_(std::move(capture)) {}

  // Without a capture port no place is recorded, while releasing claims and forgetting opening
  // state still work.
  void record_slot_place(std::string_view label, bool placed) override {
    if (capture_) (void)window_slots::record_slot_place(slots_, *capture_, label, placed);
  }
  void release_slot_claim(std::string_view label) override { (void)window_slots::release_slot_claim(*slots_, label); }
  void forget_opening_state(std::string_view label) override { window_slots::forget_opening_state(*slots_, label); }

 private:
  std::shared_ptr<window_slots::WindowSlots> slots_;
  std::shared_ptr<window_slots::CapturePort> capture_;
};

}  // namespace

std::shared_ptr<WindowSlotsPort> slot_window_events_port(std::shared_ptr<window_slots::WindowSlots> slots,
                                                         std::shared_ptr<window_slots::CapturePort> capture) {
  if (!slots) return nullptr;
  return std::make_shared<StoreWindowEvents>(std::move(slots), std::move(capture));
}

window_slots::ScreensWatch screens_watch_of(const std::shared_ptr<window_slots::WindowSlots>& slots,
                                            std::shared_ptr<window_slots::CapturePort> capture,
                                            std::shared_ptr<async::MainThreadPoster> poster) {
  std::weak_ptr<window_slots::WindowSlots> weak = slots;
  auto probe = [weak, capture = std::move(capture)] {
    // A missing port makes the probe do nothing, so the dereference below is reached only with a
    // port.
    if (!capture) return;
    // The inner function borrows the probe's own capture, so it is valid only while that probe
    // object exists.
    window_slots::probe_screens(weak, *capture, [&capture] { return capture->window_monitors({}); });
  };
  return window_slots::ScreensWatch{
      .slots = std::move(weak),
      .poster = std::move(poster),
      .probe = std::move(probe),
      .sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
  };
}

}  // namespace zr::app
