#pragma once
// The opening watch of a market-view window created hidden at its place:
// its opener registers it, its page reveals it once placed, and a watchdog
// thread per registration reveals it when the page does not, so that it
// becomes visible exactly once.
//
// `openings_lock` is held for one entry's lookup and change only: never
// together with the data lock, never across a window request, a main-thread
// query or a pause.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "window_slots/slot_ports.h"
#include "window_slots/slot_store.h"

namespace zr::window_slots {

inline constexpr std::uint64_t kRevealAfterSeenMs = 5'000;
inline constexpr std::uint64_t kRevealAfterPlacingMs = 10'000;
inline constexpr std::uint64_t kOpeningGiveUpMs = 120'000;
inline constexpr std::uint64_t kAwaitShownCapMs = 30'000;

// What the watch needs beyond the store.
struct OpeningPorts {
  ThreadStarter start;
  // The watchdogs' and the await's hop to the main thread, where `windows`
  // is asked.
  MainPost post;
  std::shared_ptr<WindowControl> windows;
  // Whether the window announced that it is closing; any thread.
  std::function<bool(std::string_view label)> is_window_closing;
  // How long a thread waits for a main-thread answer before it counts as
  // none: a stalled or ending loop never holds a watchdog for good.
  std::chrono::milliseconds answer_limit{500};
};

// window_slot_opening: false for a label that is not a market view's (no
// thread starts); else the label's entry is (re)set to waiting, a
// "window-slots-reveal" watchdog is started (a failed start leaves the entry
// without one) and the answer is true. Main thread.
bool register_opening(const std::shared_ptr<WindowSlots>& slots, const OpeningPorts& ports, std::string_view label);

// window_slot_reveal: shows and focuses the window once per registration;
// false for a label that is not a market view's, no window, no entry or one
// already revealed. Main thread.
bool reveal_opening(WindowSlots& slots, WindowControl& windows, std::string_view label);

// window_slot_await_shown, on a task thread: waits, in 40 ms pauses of the
// store's clock, until the label's entry is revealed or gone, at most
// min(timeout_ms, 30,000) ms; then whether its window exists. False when the
// store is gone, at the deadline, or when the main thread does not answer.
bool await_shown(const std::weak_ptr<WindowSlots>& slots, const OpeningPorts& ports, std::string_view label,
                 std::uint64_t timeout_ms);

// The watchdog's body: one cycle per pause until the window is revealed (by
// the page or by itself), its entry or the store is gone, or it has not
// appeared 120,000 ms after the registration.
void reveal_watchdog(const std::weak_ptr<WindowSlots>& slots, const OpeningPorts& ports, const std::string& label);

// Stamps the entry's `seen_at` with `now_ms` unless it has one; the caller
// holds the openings lock.
void stamp_seen(std::map<std::string, OpeningState, std::less<>>& openings, std::string_view label,
                std::uint64_t now_ms);

// stamp_seen under the openings lock, with the store's clock.
void mark_window_seen(WindowSlots& slots, std::string_view label);

}  // namespace zr::window_slots
