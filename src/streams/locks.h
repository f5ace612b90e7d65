#pragma once
// The locks of the market-data streams and the control messages of a channel
// task.
//
// Lock order, outermost first, never the other way round:
//   1. the stream gate     async, held across awaits for a whole command;
//   2. a scope's mutex     async, from ScopeLocks::lock_for(), held across
//                          awaits;
//   3. the stream registry blocking (Guarded), held only for short sections
//                          without an await, I/O or task wait inside.
// The scope-lock table's own mutex is held only inside lock_for(), and a
// task's latest-subscribe cell is never held while waiting for another lock.
// The application holds one of each (its services' `stream_gate`,
// `scope_locks` and `stream_registry`); tests build their own.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "common/async/channel.h"
#include "common/async/guarded.h"
#include "common/async/mutex.h"
#include "common/async/rw_lock.h"

namespace zr::streams {

// The stream gate is an async::AsyncRwLock that guards no data.
// Subscription updates and stops of one scope take it shared, stopping every
// stream takes it exclusive.

// One mutex per scope text, created unlocked on first use and never removed,
// so every later call for the same text gets the same mutex.
class ScopeLocks {
 public:
  std::shared_ptr<async::AsyncMutex> lock_for(std::string_view scope);
  std::size_t size() const;

 private:
  async::Guarded<std::unordered_map<std::string, std::shared_ptr<async::AsyncMutex>>> locks_;
};

// A message to a running channel task: send a text on its socket unchanged,
// or end.
struct StreamControl {
  struct Send {
    std::string text;
  };
  struct Stop {};

  std::variant<Send, Stop> message;
};

using ControlChannel = async::UnboundedChannel<StreamControl>;
using ControlSender = ControlChannel::Sender;
using ControlReceiver = ControlChannel::Receiver;

}  // namespace zr::streams
