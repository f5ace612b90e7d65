#pragma once
// Filing a window's current geometry as the newest place of its slot. The
// window is asked everything before the data lock is taken for the capture
// itself, so the lock is never held across a window-system call.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/window_geometry.h"
#include "window_slots/slot_store.h"

namespace zr::window_slots {

// The window-system questions of a capture. Each may fail: no geometry, or
// an empty monitor list.
class CapturePort {
 public:
  virtual ~CapturePort() = default;
  // None when minimised, visible, position, size or scale cannot be read.
  virtual std::optional<shell::WindowGeometry> window_geometry(std::string_view label) = 0;
  // The monitors available to the window; empty when they cannot be read.
  virtual std::vector<ScreenInfo> window_monitors(std::string_view label) = 0;
  // Whether the window announced that it is closing; takes its own lock,
  // always after the data lock.
  virtual bool is_window_closing(std::string_view label) = 0;
  // The labels of every window, in the shell's order.
  virtual std::vector<std::string> window_labels() = 0;
};

struct CaptureResult {
  bool stored = false;           // a new list of places was stored for the slot
  bool screens_changed = false;  // the monitor set was re-planned during the call
};

// Nothing is stored for a window without a slot, unreadable, minimised,
// hidden (unless `placed`), closing, of zero size, parked beyond -30000,
// being sorted, collapsed without a remembered place, or smaller than 100
// pixels once the side panel is taken off; nor while a monitor change
// settles. A window that did not move stores nothing. Requests a save,
// after releasing the data lock, when the generation moved.
CaptureResult capture_window_place(const std::shared_ptr<WindowSlots>& slots, CapturePort& port, std::string_view label,
                                   bool placed);

// A maximised place: the rectangle it is restored to, filed on `screen`.
SlotPlace maximized_place_from_rect(const Rect& rect, double scale, const ScreenInfo& screen);

}  // namespace zr::window_slots
