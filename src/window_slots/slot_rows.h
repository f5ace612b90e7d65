#pragma once
// The window-slot commands as rows of the command table, over one store:
// synchronous, on the main thread. Each takes the data lock only for its
// test and change, or for one copy; parsing and the JSON form happen
// outside it, and a save is requested after it is released.

#include <memory>

#include "commands/command_table.h"
#include "window_slots/slot_store.h"

namespace zr::window_slots {

// window_slot_import and window_slot_places. A null store gives the rows
// with bodies that answer the command's unavailable text.
cmd::RowList window_slot_rows(std::shared_ptr<WindowSlots> slots);

}  // namespace zr::window_slots
