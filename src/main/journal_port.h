#pragma once
// The way records reach the crash journal: a bounded channel of 256 records,
// drained by the thread "pm-crash". Senders never wait: a record sent before
// the channel exists, or while it is full or closed, is dropped.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zr::app {

inline constexpr std::size_t kJournalCapacity = 256;

// Records travel as compact JSON text: no JSON library in this header.
class JournalChannel {
 public:
  explicit JournalChannel(std::size_t capacity = kJournalCapacity) : capacity_(capacity) {}

  // Offers a record without waiting; false when it was dropped.
  bool try_send(std::string record);
  // Blocks for the next record; false once closed and drained.
  bool recv(std::string& out);
  void close();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  std::size_t capacity_;
  bool closed_ = false;
};

// The process-wide sending end, set once by start-up.
void set_journal_channel(std::shared_ptr<JournalChannel> channel);
std::shared_ptr<JournalChannel> journal_channel();

// Offers a record to the journal; dropped when there is no channel yet, or it
// is full or closed.
bool queue_journal_record(std::string record_json);

// The journal thread's body: owns the journal for the rest of the process.
// Until the journal writer exists this drains and discards.
using JournalThreadBody = std::function<void(std::shared_ptr<JournalChannel>, std::string version)>;
void discard_journal_records(std::shared_ptr<JournalChannel> channel, std::string version);

}  // namespace zr::app
