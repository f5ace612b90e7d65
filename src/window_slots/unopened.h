#pragma once
// The stages of a market-view window's opening that are not the reveal: a
// window that never came up gives its pending claim (and a slot it took
// over) back, the opener moves the hidden window to its exact place, and
// the window reports that it is placing itself, after which opener moves
// are refused. Main thread.

#include <set>
#include <string>
#include <string_view>

#include "window_slots/place_capture.h"
#include "window_slots/slot_ports.h"
#include "window_slots/slot_store.h"

namespace zr::window_slots {

// The largest distance from the origin, in physical pixels, an opener move
// may ask for on either axis.
inline constexpr double kMaxOpenerMove = 10'000'000;

// window_slot_unopened: false for a label that is not a market view's,
// else mark_unopened over the windows that exist now.
bool unopened_market_window(WindowSlots& slots, CapturePort& windows, std::string_view label);

// window_slot_opener_move: moves the window's outer corner to (x, y),
// rounded half away from zero, while it is opening and neither placing nor
// revealed; true only when the shell moved it.
bool opener_move(WindowSlots& slots, WindowControl& windows, std::string_view label, double x, double y);

// window_slot_placing for the caller's own label: stamps `seen_at` once and
// sets `placing`; false without an entry, or when already revealed.
bool mark_placing(WindowSlots& slots, std::string_view label);

}  // namespace zr::window_slots
