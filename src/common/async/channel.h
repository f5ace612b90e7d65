#pragma once
// An unbounded, order-keeping channel with many senders and one receiver.
//
// send() never waits and fails only once the receiver is gone. A sender is
// open while the receiver exists. When the last sender is dropped the channel
// closes: the receiver still takes what is queued, then sees "closed".

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "common/async/awaitable.h"

namespace zr::async {

enum class Readiness { ready, closed, cancelled };

namespace detail {

template <class... Args>
class Waiter;

// Everything of a channel that does not depend on the value type.
class ChannelCore {
 public:
  ChannelCore();
  virtual ~ChannelCore();
  ChannelCore(const ChannelCore&) = delete;
  ChannelCore& operator=(const ChannelCore&) = delete;

  boost::asio::awaitable<Readiness> ready();
  void cancel_waits();
  bool receiver_alive() const;
  void add_sender();
  void drop_sender();
  void drop_receiver();

 protected:
  // With m_ held: whether a value is queued, and dropping everything queued.
  virtual bool has_values() const = 0;
  virtual void clear_values() = 0;
  // With `lock` held on m_: releases it and resumes the parked wait, if any, with r.
  void wake(std::unique_lock<std::mutex>& lock, Readiness r);

  mutable std::mutex m_;
  std::size_t senders_ = 1;
  bool receiver_alive_ = true;

 private:
  std::optional<Readiness> readiness() const;

  bool cancelled_ = false;
  std::unique_ptr<Waiter<Readiness>> waiter_;
};

template <class T>
class ChannelState final : public ChannelCore {
 public:
  bool push(T&& value) {
    std::unique_lock lock(m_);
    if (!receiver_alive_) return false;
    values_.push_back(std::move(value));
    wake(lock, Readiness::ready);
    return true;
  }

  std::optional<T> pop() {
    std::lock_guard lock(m_);
    if (values_.empty()) return std::nullopt;
    std::optional<T> v(std::move(values_.front()));
    values_.pop_front();
    return v;
  }

  bool closed() const {
    std::lock_guard lock(m_);
    return values_.empty() && senders_ == 0;
  }

 private:
  bool has_values() const override { return !values_.empty(); }
  void clear_values() override { values_.clear(); }

  std::deque<T> values_;
};

}  // namespace detail

template <class T>
class UnboundedChannel {
 public:
  class Sender {
   public:
    Sender() = default;
    Sender(const Sender& other) : state_(other.state_) {
      if (state_) state_->add_sender();
    }
    Sender& operator=(const Sender& other) {
      if (this != &other) *this = Sender(other);
      return *this;
    }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        reset();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Sender() { reset(); }

    // False when the receiver is gone; the value is then dropped.
    [[nodiscard]] bool send(T value) { return state_ && state_->push(std::move(value)); }
    bool is_open() const { return state_ && state_->receiver_alive(); }

   private:
    friend class UnboundedChannel;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    void reset() {
      if (auto state = std::move(state_)) state->drop_sender();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
  };

  class Receiver {
   public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      if (this != &other) {
        reset();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { reset(); }

    std::optional<T> try_recv() { return state_ ? state_->pop() : std::nullopt; }
    // Closed: every sender is gone and nothing is left queued.
    bool is_closed() const { return !state_ || state_->closed(); }
    // Waits until a value is queued, the channel is closed or the waits are
    // cancelled; a queued value wins over both.
    boost::asio::awaitable<Readiness> ready() { return state_->ready(); }
    // The next value; nothing once the channel is closed or the waits
    // cancelled.
    boost::asio::awaitable<std::optional<T>> recv() {
      for (;;) {
        if (auto v = try_recv()) co_return v;
        if (co_await ready() != Readiness::ready) co_return std::nullopt;
      }
    }
    // Ends the wait in progress and every later one with `cancelled`. Safe from
    // any thread, also before a wait has begun.
    void cancel_waits() {
      if (state_) state_->cancel_waits();
    }

   private:
    friend class UnboundedChannel;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    void reset() {
      if (auto state = std::move(state_)) state->drop_receiver();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace zr::async
