/*
 * Parks a channel's receiver until there is something to tell it, and wakes it once. ready()
 * answers from the current state or leaves a waiter; a push, a cancel or the last sender's
 * departure takes that waiter out through wake(), which posts only after unlocking.
 */
#include "common/async/channel.h"

#include "common/async/detail/waiter.h"

namespace zr::async::detail {

ChannelCore::ChannelCore() = default;
ChannelCore::~ChannelCore() = default;

std::optional<Readiness> ChannelCore::readiness() const {
  if (cancelled_) return Readiness::cancelled;
  if (has_values()) return Readiness::ready;
  if (senders_ == 0) return Readiness::closed;
  return std::nullopt;
}

boost::asio::awaitable<Readiness> ChannelCore::ready() {
  {
    std::lock_guard lock(m_);
    if (auto r = readiness()) co_return *r;
  }
  // The state is read again under the lock: a value pushed between the first look and the
  // suspension found no waiter, so without this the wait could sleep beside a queued value.
  auto park = [this](WaiterPtr<Readiness> w) {
    std::unique_lock lock(m_);
    if (auto r = readiness()) {
      lock.unlock();
      w->post(*r);
      return;
    }
    waiter_ = std::move(w);
  };
  auto result = co_await suspend_with<Readiness>(std::move(park));
  co_return result;
}

void ChannelCore::wake(std::unique_lock<std::mutex>& lock, Readiness r) {
  auto w = std::move(waiter_);
  lock.unlock();
  if (w) w->post(r);
}

void ChannelCore::cancel_waits() {
  std::unique_lock lock(m_);
  cancelled_ = true;
  wake(lock, Readiness::cancelled);
}

bool ChannelCore::receiver_alive() const {
  std::lock_guard lock(m_);
  return receiver_alive_;
}

void ChannelCore::add_sender() {
  std::lock_guard lock(m_);
  ++senders_;
}

void ChannelCore::drop_sender() {
  std::unique_lock lock(m_);
  if (--senders_ != 0 || has_values()) return;
  wake(lock, Readiness::closed);
}

void ChannelCore::drop_receiver() {
  std::unique_lock lock(m_);
  receiver_alive_ = false;
  clear_values();
}

}  // namespace zr::async::detail
