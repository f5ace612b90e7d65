/*
 * Gets changed window slots onto disk from a detached background thread. request_slots_save marks
 * the store dirty and wakes that thread, whose endless loop of saver_round waits out the debounce
 * and any back-off before calling write_window_slots. flush_slots_save calls the same function
 * directly on its caller's thread. The two are serialized by write_lock, and written_generation
 * lets whichever comes second skip a generation that is already on disk.
 */
#include "window_slots/slot_saver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "common/file_sync.h"
#include "common/utf8.h"
#include "window_slots/slot_document.h"

namespace zr::window_slots {

namespace {

namespace fs = std::filesystem;

// Taken once by every attempt that holds the lock, so no two saves of this
// process share a temporary name; the process id keeps processes apart.
std::atomic<std::uint64_t> temp_counter{0};

// True only when every byte was written, flushed and the descriptor closed without error. The
// flush has to come before write_snapshot renames the file, or a crash could leave the final name
// on incomplete data.
bool write_and_flush(const fs::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && !text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    // A signal before any byte was written is no failure; a short write just drops the written
    // part of `text` and loops for the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  return ok;
}

// The temporary file sits in the slots file's own folder so that the later rename stays within one
// file system. Process 4242 would first use "window-slots.json.4242.0.tmp", then the same name
// with 1.
fs::path temp_path_for(const fs::path& slots_path) {
  std::string name = slots_path.filename().string();
  if (name.empty() || !is_valid_utf8(name)) name = "window-slots.json";
  name += "." + std::to_string(::getpid()) + "." + std::to_string(temp_counter.fetch_add(1)) + ".tmp";
  return slots_path.parent_path() / name;
}

// Steps of one attempt once the snapshot is known to be new.
bool write_snapshot(WindowSlots& slots, const fs::path& path, const std::string& text) {
  std::error_code ec;
  const fs::path folder = path.parent_path();
  if (!folder.empty()) {
    fs::create_directories(folder, ec);
    if (ec) return false;
  }
  // Held until the function returns, so both renames happen under it and another process that
  // takes the same lock cannot step between them.
  auto lock = lock_slots_file(path, kWriteLockTries, *slots.clock);
  if (!lock) return false;
  const fs::path temp = temp_path_for(path);
  if (!write_and_flush(temp, text)) {
    fs::remove(temp, ec);
    return false;
  }
  const fs::path backup = path.string() + ".bak";
  if (fs::exists(path, ec)) fs::rename(path, backup, ec);  // a failure keeps the older backup
  // `ec` is set afresh here, so an error left by the backup step does not count as a failed save.
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  if (!folder.empty()) (void)sync_folder(folder);  // the renames are done; a failed flush cannot undo them
  return true;
}

}  // namespace

// No pause follows the last attempt: 100 tries make 99 pauses of 10 ms, about 990 ms in all. With
// `tries` at 0 or below it fails without trying.
Result<platform::FileLock> lock_slots_file(const fs::path& slots_path, int tries, SlotsClock& clock) {
  const fs::path lock_path = slots_path.string() + ".lck";
  for (int attempt = 1; attempt <= tries; ++attempt) {
    auto lock = platform::FileLock::try_acquire(lock_path);
    if (lock) return std::move(*lock);
    if (attempt < tries) clock.sleep(kLockPause);
  }
  return fail(std::string(kSlotsLocked));
}

void request_slots_save(const std::shared_ptr<WindowSlots>& slots) {
  if (!slots || !slots->path) return;
  {
    std::lock_guard lock(slots->save_lock);
    slots->save.dirty = true;
    // Each request moves this time forward, so a steady run of changes keeps postponing the write
    // until they stop for the debounce time.
    slots->save.requested_at = slots->clock->now();
    if (!slots->save.saver_started) {
      slots->save.saver_started = true;
      try {
        // The thread holds its own shared_ptr and never ends, so the store stays alive for the
        // rest of the process. It blocks on save_lock until this scope closes.
        std::thread([slots] {
          platform::set_current_thread_name("window-slots-save");
          run_slots_saver(slots);
        }).detach();
      } catch (const std::system_error&) {
        slots->save.saver_started = false;  // the next request tries again
      }
    }
  }
  slots->save_signal.notify_one();
}

// The generation is read in the same locked section as the copy it describes. A change made during
// the file write has a higher number, so the next call still sees work to do. A store still at
// generation 0 returns true without writing a file.
bool write_window_slots(WindowSlots& slots) {
  if (!slots.path) return false;
  std::lock_guard write(slots.write_lock);
  std::uint64_t generation = 0;
  SlotsSnapshot snapshot;
  {
    std::lock_guard data(slots.data_lock);
    generation = slots.data.generation;
    if (!slots.data.slots.empty()) snapshot.slots = slots.data.slots;
    snapshot.imported = slots.data.imported;
    snapshot.seen = slots.data.seen;
  }
  {
    std::lock_guard save(slots.save_lock);
    if (slots.save.written_generation >= generation) return true;
  }
  const bool ok = write_snapshot(slots, *slots.path, slots_document_text(snapshot));
  std::lock_guard save(slots.save_lock);
  if (ok) slots.save.written_generation = std::max(slots.save.written_generation, generation);
  return ok;
}

// The pauses add up to 770 ms, but each try may also wait for the lock file, so the whole call can
// take several seconds.
bool flush_slots_save(const std::shared_ptr<WindowSlots>& slots) {
  if (!slots || !slots->path) return false;
  constexpr std::array<std::chrono::milliseconds, 5> kPauses{
      std::chrono::milliseconds(20), std::chrono::milliseconds(50), std::chrono::milliseconds(100),
      std::chrono::milliseconds(200), std::chrono::milliseconds(400)};
  if (write_window_slots(*slots)) return true;
  for (const auto pause : kPauses) {
    slots->clock->sleep(pause);
    if (write_window_slots(*slots)) return true;
  }
  return false;
}

// 0 and 1 failures both give 500 ms, 3 give 500 * 4 = 2000 ms, and 6 or more stay at 500 * 32 =
// 16000 ms. The cap also keeps the shift small.
std::chrono::milliseconds save_retry_delay(std::uint32_t failures) {
  const std::uint32_t doublings = std::min<std::uint32_t>(std::max<std::uint32_t>(failures, 1), 6) - 1;
  return std::chrono::milliseconds(500) * (1 << doublings);
}

// Each wait is followed by a return rather than a write, so a new request, a spurious wake-up or a
// timeout all lead to a fresh decision in the next round.
void saver_round(WindowSlots& slots, std::unique_lock<std::mutex>& lock, const std::function<bool()>& write) {
  SaveState& s = slots.save;
  if (!s.dirty) {
    slots.clock->wait(slots.save_signal, lock, std::nullopt);
    return;
  }
  const auto now = slots.clock->now();
  auto due = s.requested_at ? *s.requested_at + slots.save_debounce : now;
  // The later time wins, so new requests cannot cut a back-off short.
  if (s.retry_at) due = std::max(due, *s.retry_at);
  if (now < due) {
    // A fraction of a millisecond counts as a whole one.
    slots.clock->wait(slots.save_signal, lock, std::chrono::ceil<std::chrono::milliseconds>(due - now));
    return;
  }
  // Cleared before the lock is released: a request arriving during the write sets it again and is
  // not lost.
  s.dirty = false;
  lock.unlock();
  const bool ok = write();
  lock.lock();
  if (ok) {
    s.failures = 0;
    s.retry_at.reset();
    return;
  }
  s.dirty = true;
  if (s.failures < std::numeric_limits<std::uint32_t>::max()) ++s.failures;
  s.retry_at = slots.clock->now() + save_retry_delay(s.failures);
}

void run_slots_saver(std::shared_ptr<WindowSlots> slots) {
  std::unique_lock lock(slots->save_lock);
  const std::function<bool()> write = [&slots] { return write_window_slots(*slots); };
  for (;;) saver_round(*slots, lock, write);
}

}  // namespace zr::window_slots
