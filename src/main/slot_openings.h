#pragma once
// The window-slot store as the window-lifecycle commands and the run's end
// see it: an opened window's claims confirmed and its opening stamped, a
// failed opening undone, and the slots file saved as the program ends.

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "commands/window_rules.h"
#include "crash_report/lifecycle.h"
#include "crash_report/window_records.h"
#include "window_slots/slot_store.h"

namespace zr::app {

// The labels of every window the shell lists; asked on the main thread.
using OpenLabels = std::function<std::set<std::string, std::less<>>()>;

// The store behind notify_window_opened and notify_window_open_failed. A
// failed opening counts a window as live when `open_labels` lists it and it
// is not in `closing`. Null for a null store: the commands then only record.
std::shared_ptr<journal::SlotOpenings> slot_openings_of(std::shared_ptr<window_slots::WindowSlots> slots,
                                                        OpenLabels open_labels, const rules::ClosingWindows& closing);

// The run's end: flush_slots_save over the store (false at once without a
// store or a file).
journal::FlushSlots slots_exit_flush(std::shared_ptr<window_slots::WindowSlots> slots);

}  // namespace zr::app
