/*
 * Turns JSON records into redacted lines of one journal file, and carries records from threads
 * that must not wait to the thread that writes. A queued record is stamped and offered to the
 * published queue; a direct append is stamped by its caller and written at once. Append and trim
 * both take the process's write lock and then the lock file, in that order. The path and the
 * sender have to be published early, because records that come before them are dropped.
 */
#include "crash_report/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>
#include <thread>

#include "app_state/process_state.h"
#include "common/redaction.h"
#include "common/utf8.h"

namespace zr::journal {
namespace fs = std::filesystem;

namespace {

std::mutex& write_lock() {
  static std::mutex mu;  // guards no data: it orders appends and the trim in this process
  return mu;
}

// The flag tells "decided, and there is none" from "not decided yet"; the path alone is empty in
// both cases.
struct PathCell {
  std::mutex mu;
  bool published = false;
  std::optional<fs::path> path;
};

PathCell& path_cell() {
  static PathCell cell;
  return cell;
}
// Writes all of `data` with one open file description in append mode.
void append_bytes(const fs::path& file, std::string_view data) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) {
      // A signal that arrives before any byte was written only repeats the call; done still marks
      // where to go on after a partial write.
      if (n < 0 && errno == EINTR) continue;
      break;  // a lost line; the next append starts afresh
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

std::unique_lock<std::mutex> lock_journal_writes() { return std::unique_lock(write_lock()); }

void real_sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

fs::path journal_folder(const fs::path& app_data_dir) { return app_data_dir / "diagnostics" / "crash"; }

void publish_journal_path(const std::optional<fs::path>& app_data_dir) {
  auto& cell = path_cell();
  std::lock_guard lock(cell.mu);
  if (cell.published) return;
  // Set before the folder is tried, so a failure is final: later calls return early and
  // journal_path() stays empty for the rest of the run.
  cell.published = true;
  if (!app_data_dir) return;
  const fs::path folder = journal_folder(*app_data_dir);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return;
  cell.path = folder / kJournalName;
}

std::optional<fs::path> journal_path() {
  auto& cell = path_cell();
  std::lock_guard lock(cell.mu);
  return cell.path;
}

void stamp_journal_record(Record& record) {
  if (!record.is_object()) return;
  std::uint64_t t = 0;
  // The steady clock keeps "t" from jumping when the wall clock is set.
  if (auto start = app::PROCESS_START().get()) {
    const auto since = std::chrono::steady_clock::now() - *start;
    t = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }
  record["t"] = t;
  const auto wall = app::PROCESS_START_WALL_MS().get();
  // With pid 4321 and a wall start of 1700000123456 ms this gives "4321-23456". The remainder is
  // not padded, so one of 42 gives "4321-42".
  record["sid"] = std::to_string(::getpid()) + "-" + std::to_string(wall ? *wall % 100000 : 0);
}

std::string journal_line(Record record) {
  // The record was taken by value, so redaction changes this copy and not what the caller may
  // still hold.
  redact_json_strings(record);
  std::string line;
  line.reserve(128);
  // nlohmann's object keeps keys sorted by byte; dump escapes control
  // characters and replaces invalid UTF-8 instead of throwing.
  line = record.dump(-1, ' ', false, Record::error_handler_t::replace);
  line += '\n';
  return line;
}

std::optional<platform::FileLock> lock_journal_file(const fs::path& journal, int attempts, const Sleep& sleep) {
  const fs::path lock_path = journal.string() + ".lck";
  for (int i = 0; i < attempts; ++i) {
    auto lock = platform::FileLock::try_acquire(lock_path);
    if (lock) return std::move(*lock);
    if (!fs::exists(lock_path.parent_path())) return std::nullopt;  // cannot be opened: no retry
    // There is no sleep after the last attempt: 100 attempts wait at most 99 times 10 ms, about a
    // second, and the trim's 5 attempts at most 40 ms.
    if (i + 1 < attempts) sleep(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

void append_journal_record_to(const fs::path& journal, Record record, const Sleep& sleep) {
  // The line is built before the lock is taken, so other writers do not wait for redaction and
  // serialising.
  const std::string line = journal_line(std::move(record));
  std::lock_guard lock(write_lock());
  auto file_lock = lock_journal_file(journal, kAppendLockAttempts, sleep);
  // The line goes in even without the lock file.
  append_bytes(journal, line);
}

void append_journal_record(Record record) {
  const auto path = journal_path();
  if (!path) return;
  append_journal_record_to(*path, std::move(record));
}

bool trim_journal(const fs::path& journal, const TrimHooks& hooks) {
  std::error_code ec;
  const auto size = fs::file_size(journal, ec);
  // This look at the size takes no lock, so the usual call on a small journal costs one file
  // query. A missing file ends here too.
  if (ec || size <= kTrimAbove) return false;

  std::lock_guard lock(write_lock());
  auto file_lock = lock_journal_file(journal, kTrimLockAttempts, hooks.sleep);
  // Unlike an append, the trim gives up without the lock file, since it replaces the whole
  // journal.
  if (!file_lock) return false;

  std::string text;
  {
    std::ifstream in(journal, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
  }
  // A journal with invalid UTF-8 is left as it is, not rewritten.
  if (!is_valid_utf8(text)) return false;
  const std::size_t read_size = text.size();

  // These views point into text, which must stay unchanged until the rewrite is done.
  std::vector<std::string_view> lines;
  std::size_t total = 0;
  std::size_t start = 0;
  const std::string_view all(text);
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = all.size();
    std::string_view line = all.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) {
      lines.push_back(line);
      // The extra byte is the newline the rewrite puts after each line, so total is the size to be
      // written. Blank lines and the CR of a CRLF pair are not counted, as they are not written.
      total += line.size() + 1;
    }
    start = end + 1;
  }
  if (total <= kTrimTo) return false;
  // The oldest lines go first. With nine lines of 1 MiB each, newline included, total falls from 9
  // to 6 MiB and first ends at 3. The test on first + 1 keeps the last line even when it alone is
  // over the limit.
  std::size_t first = 0;
  while (total > kTrimTo && first + 1 < lines.size()) total -= lines[first++].size() + 1;

  if (hooks.after_read) hooks.after_read();

  // The temporary file lies beside the journal, so the rename stays within one file system and
  // replaces the journal in one step. The pid keeps two processes from writing the same one.
  const fs::path tmp = journal.string() + "." + std::to_string(::getpid()) + ".tmp";
  const auto give_up = [&] {
    std::error_code rm;
    fs::remove(tmp, rm);
    return false;
  };
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return give_up();
    for (std::size_t i = first; i < lines.size(); ++i) {
      out.write(lines[i].data(), static_cast<std::streamsize>(lines[i].size()));
      out.put('\n');
    }
    // A writer that could not get the lock file may have appended since the
    // read: carry what it wrote over, so no line is lost to the rename.
    std::ifstream grown(journal, std::ios::binary);
    if (grown) {
      grown.seekg(static_cast<std::streamoff>(read_size));
      std::string tail((std::istreambuf_iterator<char>(grown)), std::istreambuf_iterator<char>());
      out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    }
    out.flush();
    // The flush comes before this test so that a full disk shows up here, while the old journal is
    // still in place.
    if (!out) return give_up();
  }
  fs::rename(tmp, journal, ec);
  if (ec) return give_up();
  return true;
}

struct Queue::State {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Record> records;
  std::size_t capacity;
  bool closed = false;
};

Queue::Queue(std::size_t capacity) : state_(std::make_unique<State>()) { state_->capacity = capacity; }
// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
Queue::~Queue() = default;

bool Queue::offer(Record record) {
  {
    std::lock_guard lock(state_->mu);
    // A full queue refuses the newcomer and keeps the older records.
    if (state_->closed || state_->records.size() >= state_->capacity) return false;
    state_->records.push_back(std::move(record));
  }
  state_->cv.notify_one();
  return true;
}

// The predicate is tested before waiting, so a waiting record is returned even when the deadline
// has passed, and a closed queue still hands out what it holds.
std::optional<Record> Queue::receive_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(state_->mu);
  state_->cv.wait_until(lock, deadline, [&] { return state_->closed || !state_->records.empty(); });
  if (state_->records.empty()) return std::nullopt;
  Record r = std::move(state_->records.front());
  state_->records.pop_front();
  return r;
}

bool Queue::closed() const {
  std::lock_guard lock(state_->mu);
  return state_->closed;
}

void Queue::close() {
  {
    std::lock_guard lock(state_->mu);
    state_->closed = true;
  }
  state_->cv.notify_all();
}

namespace {
std::mutex g_sender_mu;
std::shared_ptr<Queue> g_sender;
}  // namespace

bool publish_journal_sender(std::shared_ptr<Queue> queue) {
  std::lock_guard lock(g_sender_mu);
  if (g_sender) return false;
  g_sender = std::move(queue);
  return true;
}

std::shared_ptr<Queue> journal_sender() {
  std::lock_guard lock(g_sender_mu);
  // The caller gets its own share of the queue, which keeps it alive after the lock is released.
  return g_sender;
}

void queue_journal_record(Record record) {
  // Stamped before the queue, so "t" tells when the record was made and not when it was written.
  stamp_journal_record(record);
  if (auto sender = journal_sender()) sender->offer(std::move(record));
}

}  // namespace zr::journal
