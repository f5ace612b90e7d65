#include "main/stream_windows.h"

#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "common/async/awaited_answer.h"

namespace zr::app {

struct ShellStreamWindows::Mirror {
  mutable std::mutex m;
  std::set<std::string, std::less<>> open;
  // Read and cleared on the main thread only: a lookup queued there after the
  // adapter is gone finds it null.
  shell::App* app = nullptr;

  bool contains(std::string_view label) const {
    std::lock_guard lock(m);
    return open.contains(label);
  }
  void insert(std::string_view label) {
    std::lock_guard lock(m);
    open.emplace(label);
  }
  void erase(std::string_view label) {
    std::lock_guard lock(m);
    if (auto it = open.find(label); it != open.end()) open.erase(it);
  }
};

ShellStreamWindows::ShellStreamWindows(shell::App& app, rules::ClosingWindows& closing,
                                       std::chrono::milliseconds main_thread_limit)
    : app_(app),
      closing_(closing),
      main_thread_limit_(main_thread_limit),
      main_thread_(std::this_thread::get_id()),
      mirror_(std::make_shared<Mirror>()) {
  mirror_->app = &app;
}

ShellStreamWindows::~ShellStreamWindows() { mirror_->app = nullptr; }

void ShellStreamWindows::note_window_event(const std::string& label, shell::WindowEvent event) {
  if (event == shell::WindowEvent::Destroyed) {
    mirror_->erase(label);
  } else {
    mirror_->insert(label);
  }
}

bool ShellStreamWindows::window_open(std::string_view label) const {
  if (mirror_->contains(label)) return true;
  if (on_main_thread()) {
    const bool open = app_.has_window(label);
    if (open) mirror_->insert(label);
    return open;
  }
  // Asked and recorded on the main thread, so the answer takes its place
  // among the window events: a destroy that comes after it removes it again.
  auto lookup = std::make_shared<async::AwaitedAnswer<bool>>();
  app_.post([mirror = mirror_, lookup, name = std::string(label)] {
    const bool open = mirror->app && mirror->app->has_window(name);
    if (open) mirror->insert(name);
    lookup->answer(open);
  });
  // A main thread that no longer runs (the event loop has ended) answers no.
  return lookup->await(main_thread_limit_).value_or(false);
}

bool ShellStreamWindows::is_window_closing(std::string_view label) const { return closing_.contains(label); }

void ShellStreamWindows::forget_closing_window(std::string_view label) { closing_.forget(label); }

bool ShellStreamWindows::has_web_window(std::string_view label) const { return mirror_->contains(label); }

void ShellStreamWindows::emit(std::string_view label, std::string event_name, std::string payload_json) {
  app_.emit_to(std::string(label), std::move(event_name), std::move(payload_json));
}

std::vector<std::string> ShellStreamWindows::window_labels() const { return app_.window_labels(); }

}  // namespace zr::app
