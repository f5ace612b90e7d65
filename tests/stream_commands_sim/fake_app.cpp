/*
 * Runs a queue of functions on one thread that plays the shell's main thread, and keeps the open
 * windows and the events delivered to them. Commands, window changes and emitted events pass
 * through that queue, so they happen in posting order. One mutex guards the queue, the labels and
 * the record.
 */
#include "fake_app.h"

#include <future>

namespace zr::streams::testing {

FakeApp::FakeApp() {
  main_ = std::thread([this] {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(m_);
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // Leaves only on an empty queue, so work posted before the destructor still runs.
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      // Called without the lock, so the function may post or ask for windows itself.
      fn();
    }
  });
}

FakeApp::~FakeApp() {
  {
    std::lock_guard lock(m_);
    stopping_ = true;
  }
  changed_.notify_all();
  main_.join();
}

void FakeApp::post(std::function<void()> fn) {
  {
    std::lock_guard lock(m_);
    queue_.push_back(std::move(fn));
  }
  changed_.notify_all();
}

// Would wait forever if called on the main thread.
void FakeApp::on_main(const std::function<void()>& fn) {
  std::promise<void> done;
  post([&] {
    fn();
    done.set_value();
  });
  done.get_future().wait();
}

Status FakeApp::create_window(const shell::WindowOptions& options) {
  std::lock_guard lock(m_);
  windows_.insert(options.label);
  return {};
}

void FakeApp::open(const std::string& label, bool shown) {
  on_main([&] {
    shell::WindowOptions options;
    options.label = label;
    (void)create_window(options);
    if (shown) notify(label, shell::WindowEvent::Moved);
  });
}

void FakeApp::destroy(const std::string& label) {
  on_main([&] {
    {
      // The lock ends before the observers run, since they may call window_labels(), which takes
      // it again.
      std::lock_guard lock(m_);
      windows_.erase(label);
    }
    notify(label, shell::WindowEvent::Destroyed);
  });
}

void FakeApp::notify(const std::string& label, shell::WindowEvent event) {
  for (auto& fn : observers_) fn(label, event);
}

bool FakeApp::has_window(std::string_view label) const {
  std::lock_guard lock(m_);
  return windows_.contains(label);
}

std::vector<std::string> FakeApp::window_labels() const {
  std::lock_guard lock(m_);
  return {windows_.begin(), windows_.end()};
}

void FakeApp::emit_to(std::string label, std::string event, std::string payload_json) {
  post([this, label = std::move(label), event = std::move(event), payload = std::move(payload_json)]() mutable {
    {
      std::lock_guard lock(m_);
      // Checked at delivery: an event for a window destroyed meanwhile is dropped.
      if (!windows_.contains(label)) return;
      delivered_.push_back({std::move(label), std::move(event), std::move(payload)});
    }
    changed_.notify_all();
  });
}

std::vector<Delivered> FakeApp::delivered() const {
  std::lock_guard lock(m_);
  return delivered_;
}

bool FakeApp::wait_delivered(const std::function<bool(const std::vector<Delivered>&)>& done,
                             std::chrono::milliseconds limit) const {
  std::unique_lock lock(m_);
  // The predicate runs under the lock and must not call back into this object.
  return changed_.wait_for(lock, limit, [&] { return done(delivered_); });
}

}  // namespace zr::streams::testing
