#pragma once
// The crash journal: an append-only file of JSON lines that keeps, across
// runs, what the process saw. Nothing here reports a failure to its caller: a
// record that cannot be written is lost, and no caller waits longer than one
// locked append.

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace zr::journal {

using Record = nlohmann::json;

inline constexpr const char* kJournalName = "pm-crash.jsonl";
inline constexpr std::size_t kQueueCapacity = 256;
inline constexpr std::uintmax_t kTrimAbove = 8u * 1024u * 1024u;
inline constexpr std::uintmax_t kTrimTo = 6u * 1024u * 1024u;
inline constexpr int kAppendLockAttempts = 100;
inline constexpr int kTrimLockAttempts = 5;

// <app data>/diagnostics/crash, where <app data> is the application's own
// data folder (already ending in the identifier).
std::filesystem::path journal_folder(const std::filesystem::path& app_data_dir);

// Creates the folder and publishes the journal's path, once per process.
// None (published as absent) when the folder cannot be had.
void publish_journal_path(const std::optional<std::filesystem::path>& app_data_dir);
std::optional<std::filesystem::path> journal_path();

// Sets "t" (ms since the process start, 0 without one) and then "sid"
// ("<pid>-<wall start ms mod 100000>", "<pid>-0" without one) in an object;
// anything else is left unchanged.
void stamp_journal_record(Record& record);

// Every string and member name of the record, at any depth, with private keys
// redacted; keys in byte order, compact, invalid UTF-8 replaced: serialising never fails.
std::string journal_line(Record record);

using Sleep = std::function<void(std::chrono::milliseconds)>;
void real_sleep(std::chrono::milliseconds d);

// The lock file beside the journal (path + ".lck"): an flock, tried
// `attempts` times 10 ms apart. None when it cannot be opened or stays held.
std::optional<platform::FileLock> lock_journal_file(const std::filesystem::path& journal, int attempts,
                                                    const Sleep& sleep = real_sleep);

// The process's journal write lock, which every append and trim takes before
// the lock file: held, no line of this process is half written.
std::unique_lock<std::mutex> lock_journal_writes();

// Appends one line synchronously, from any thread. Callers stamp first.
void append_journal_record(Record record);
// The same, to a given file (tests and the trim's helpers).
void append_journal_record_to(const std::filesystem::path& journal, Record record, const Sleep& sleep = real_sleep);

struct TrimHooks {
  Sleep sleep = real_sleep;
  // Runs after the journal was read and before the rewrite is moved over it.
  std::function<void()> after_read;
};

// Keeps the newest lines (at most 6 MiB, the last line always) once the file
// is past 8 MiB. True only when it rewrote the journal.
bool trim_journal(const std::filesystem::path& journal, const TrimHooks& hooks = {});

// The bounded queue that feeds the journal thread. Senders never wait.
class Queue {
 public:
  explicit Queue(std::size_t capacity = kQueueCapacity);
  ~Queue();
  bool offer(Record record);  // false when full or closed: the record is dropped
  // Waits until `deadline` for a record; none on time-out or when closed and empty.
  std::optional<Record> receive_until(std::chrono::steady_clock::time_point deadline);
  void close();
  bool closed() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Publishes the process's sending end, once: a second call is refused.
bool publish_journal_sender(std::shared_ptr<Queue> queue);
std::shared_ptr<Queue> journal_sender();

// Stamps the record, then offers it without blocking; dropped when the
// sender is unpublished or the queue is full.
void queue_journal_record(Record record);

}  // namespace zr::journal
