#pragma once
// The window-slot commands as rows of the command table, over one store.
// Each takes the data lock only for its test and change, or for one copy;
// parsing and the JSON form happen outside it, and a save is requested
// after it is released.

#include <memory>

#include "commands/command_table.h"
#include "window_slots/openings.h"
#include "window_slots/place_capture.h"
#include "window_slots/slot_claim.h"
#include "window_slots/slot_store.h"

namespace zr::window_slots {

struct WindowSlotRowsDeps {
  std::shared_ptr<WindowSlots> slots;
  // The window questions of captures and claims; main thread.
  std::shared_ptr<CapturePort> capture = {};
  // The monitor watcher the first claim starts.
  ScreensThread screens = {};
  // The opening watch's threads and window requests.
  OpeningPorts openings = {};
};

// Every window-slot command. A row whose store or window port is missing
// answers the command's unavailable text.
cmd::RowList window_slot_rows(WindowSlotRowsDeps deps);

}  // namespace zr::window_slots
