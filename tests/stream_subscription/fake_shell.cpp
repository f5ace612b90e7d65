/*
 * Stands in for the application shell in stream tests: windows are sets of labels, and a channel
 * task is a coroutine that records the control messages it receives. The callable from spawner()
 * fills a FakeTask, starts the coroutine and returns its handle, while the test reads the same
 * record through started(), sent() and outcome(). Window state has one mutex; the task list, sent
 * texts and outcomes have another. got_stop and ended are atomics, so a test can poll them without
 * a lock.
 */
#include "stream_subscription/fake_shell.h"

#include <thread>

namespace zr::streams::testing {

void FakeWindows::open(const std::string& label) {
  std::lock_guard l(m_);
  open_.insert(label);
}

void FakeWindows::destroy(const std::string& label) {
  std::lock_guard l(m_);
  open_.erase(label);
  closing_.erase(label);
}

void FakeWindows::set_closing(const std::string& label, bool closing) {
  std::lock_guard l(m_);
  if (closing)
    closing_.insert(label);
  else
    closing_.erase(label);
}

std::vector<Emitted> FakeWindows::emitted() const {
  std::lock_guard l(m_);
  return emitted_;
}

bool FakeWindows::window_open(std::string_view label) const {
  std::lock_guard l(m_);
  return open_.contains(label);
}

bool FakeWindows::is_window_closing(std::string_view label) const {
  std::lock_guard l(m_);
  return closing_.contains(label);
}

void FakeWindows::forget_closing_window(std::string_view label) {
  std::lock_guard l(m_);
  // Looks the label up first because find accepts a string_view through the transparent
  // comparator, and an unknown label is then simply left alone.
  if (auto it = closing_.find(label); it != closing_.end()) closing_.erase(it);
}

// Takes no lock itself: window_open locks m_, and a std::mutex must not be locked twice by one
// thread.
bool FakeWindows::has_web_window(std::string_view label) const { return window_open(label); }

std::vector<std::string> FakeWindows::window_labels() const {
  std::lock_guard l(m_);
  return {open_.begin(), open_.end()};
}

void FakeWindows::emit(std::string_view label, std::string event_name, std::string payload_json) {
  std::lock_guard l(m_);
  emitted_.push_back({std::string(label), std::move(event_name), std::move(payload_json)});
}

namespace {

// The record and mutex come in as shared pointers by value, so they stay alive for as long as the
// coroutine does.
boost::asio::awaitable<void> fake_task_body(async::TaskContext ctx, std::shared_ptr<FakeTask> record,
                                            std::shared_ptr<std::mutex> m, ControlReceiver rx, bool stubborn) {
  for (;;) {
    auto msg = co_await ctx.recv(rx);
    // No message means the wait is over without a Stop, so the task ends with got_stop still
    // false.
    if (!msg) break;
    if (std::holds_alternative<StreamControl::Stop>(msg->message)) {
      record->got_stop = true;
      if (!stubborn) break;
      // Never ends by itself: only an abort wakes this wait.
      auto [keep, never] = async::UnboundedChannel<int>::make();
      // keep holds the sending half open during this wait; without it the channel could count as
      // closed and the wait would return at once.
      co_await ctx.recv(never);
      break;
    }
    // Locked only after the wait has returned and released at the end of this pass, so the mutex
    // is not held while the coroutine is suspended.
    std::lock_guard l(*m);
    record->sent.push_back(std::get<StreamControl::Send>(msg->message).text);
  }
  record->ended = true;
}

}  // namespace

SpawnChannelTask FakeTasks::spawner() {
  // The callable keeps a plain pointer to this object, which must therefore outlive every call
  // made through it.
  return [this](ChannelTaskRequest req) {
    auto record = std::make_shared<FakeTask>();
    record->scope = req.scope;
    record->channel = req.channel;
    record->url = req.url;
    // Copies the text as it is at the start; the cell kept below shows later rewrites, so a test
    // can compare the two.
    record->first_subscribe =
        std::string(req.subscribe_text->with([](const SubscribeText& t) { return t.text.view(); }));
    record->cell = req.subscribe_text;
    {
      // The record is listed before the task starts, so a test that sees an effect of the task can
      // already find it.
      std::lock_guard l(*m_);
      started_.push_back(record);
    }
    // The stubborn flag is read once here, so changing it later leaves running tasks as they are.
    auto handle = async::spawn_task(ex_, [record, m = m_, rx = std::move(req.control),
                                          stubborn = stubborn_.load()](async::TaskContext ctx) mutable {
      return fake_task_body(std::move(ctx), record, m, std::move(rx), stubborn);
    });
    handle.on_end([record, m = m_](async::TaskOutcome o) {
      std::lock_guard l(*m);
      record->outcome = o;
    });
    return handle;
  };
}

std::vector<std::shared_ptr<FakeTask>> FakeTasks::started() const {
  std::lock_guard l(*m_);
  return started_;
}

std::vector<std::string> FakeTasks::sent(const FakeTask& task) const {
  std::lock_guard l(*m_);
  return task.sent;
}

std::optional<async::TaskOutcome> FakeTasks::outcome(const FakeTask& task) const {
  std::lock_guard l(*m_);
  return task.outcome;
}

std::string FakeTasks::cell_text(const FakeTask& task) const {
  return std::string(task.cell->with([](const SubscribeText& t) { return t.text.view(); }));
}

}  // namespace zr::streams::testing
