/*
 * Passes records from many senders to a draining thread through a bounded queue under one mutex,
 * with a process-wide pointer to the channel behind a second one. Closing stops new records, but
 * those already queued are still received.
 */
#include "main/journal_port.h"

#include <atomic>

namespace zr::app {

bool JournalChannel::try_send(std::string record) {
  {
    std::lock_guard lock(mu_);
    // With a capacity of 256, the 257th waiting record is refused.
    if (closed_ || queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(record));
  }
  cv_.notify_one();
  return true;
}

bool JournalChannel::recv(std::string& out) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return closed_ || !queue_.empty(); });
  // An empty queue after the wait can only mean the channel is closed.
  if (queue_.empty()) return false;
  out = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

void JournalChannel::close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

namespace {
std::mutex g_channel_mu;
std::shared_ptr<JournalChannel> g_channel;
}  // namespace

void set_journal_channel(std::shared_ptr<JournalChannel> channel) {
  std::lock_guard lock(g_channel_mu);
  // The first channel stays; a later one is ignored.
  if (!g_channel) g_channel = std::move(channel);
}

std::shared_ptr<JournalChannel> journal_channel() {
  std::lock_guard lock(g_channel_mu);
  return g_channel;
}

bool queue_journal_record(std::string record_json) {
  auto channel = journal_channel();
  return channel && channel->try_send(std::move(record_json));
}

void discard_journal_records(std::shared_ptr<JournalChannel> channel, std::string) {
  std::string record;
  while (channel->recv(record)) {
  }
}

}  // namespace zr::app
