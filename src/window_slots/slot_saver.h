#pragma once
// Saving the slots in the background. A change advances `generation` under
// the data lock and, once the lock is released, asks for a save; the
// "window-slots-save" thread writes 500 ms after the latest request. A write
// goes to a fresh temporary file beside the slots file, flushed to disk,
// while the previous file becomes "window-slots.json.bak" and the temporary
// file takes its name, so the file on disk is always an old or a new save
// whole, or (between the two renames) only the backup, which the loader
// takes. Failures are silent: they drive the retry schedule only.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "common/result.h"
#include "platform/platform.h"
#include "window_slots/slot_store.h"

namespace zr::window_slots {

inline constexpr int kWriteLockTries = 100;
inline constexpr std::chrono::milliseconds kLockPause{10};
inline constexpr std::string_view kSlotsLocked = "window slots file is locked";

// The lock file "<slots file>.lck", taken with up to `tries` attempts 10 ms
// apart (`clock` pauses); "window slots file is locked" after the last.
// Closing the handle releases the lock.
Result<platform::FileLock> lock_slots_file(const std::filesystem::path& slots_path, int tries, SlotsClock& clock);

// Asks for a save soon; never blocks on file work. Starts the saver thread
// on first use. Call it after releasing the data lock.
void request_slots_save(const std::shared_ptr<WindowSlots>& slots);

// One whole save attempt: true when the file already holds the current
// generation or holds it now.
bool write_window_slots(WindowSlots& slots);

// The exit flush: write_window_slots now, up to 6 tries with pauses of 20,
// 50, 100, 200 and 400 ms between them. False at once without a store or a
// path. A save in progress is waited for.
bool flush_slots_save(const std::shared_ptr<WindowSlots>& slots);

// One decision of the saver, called with `save_lock` held by `lock`: waits
// for a request or for the due time, or runs `write` with the lock released
// and books its outcome (the back-off after a failure doubles from 500 ms
// to 16 s).
void saver_round(WindowSlots& slots, std::unique_lock<std::mutex>& lock, const std::function<bool()>& write);

// The saver thread's body; never returns.
void run_slots_saver(std::shared_ptr<WindowSlots> slots);

// The back-off after `failures` consecutive failed writes.
std::chrono::milliseconds save_retry_delay(std::uint32_t failures);

}  // namespace zr::window_slots
