#pragma once
// A shell without GTK: windows by label on a main thread of its own, and the
// events sent to them recorded.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.h"

namespace zr::streams::testing {

struct Delivered {
  std::string label;
  std::string event;
  std::string payload;
};

class FakeApp final : public shell::App {
 public:
  FakeApp();
  ~FakeApp() override;

  // Runs `fn` on the main thread and waits for it.
  void on_main(const std::function<void()>& fn);
  // A shown window reports a configure event as GTK does; a hidden one reports
  // nothing until it is shown.
  void open(const std::string& label, bool shown);
  // Gone from the list, then Destroyed to every observer, as the shell does.
  void destroy(const std::string& label);

  std::vector<Delivered> delivered() const;
  // Waits until `done` holds over the events delivered so far.
  bool wait_delivered(const std::function<bool(const std::vector<Delivered>&)>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  bool has_window(std::string_view label) const override;
  std::vector<std::string> window_labels() const override;
  void emit_to(std::string label, std::string event, std::string payload_json) override;
  void post(std::function<void()> fn) override;
  void on_window_event(shell::WindowEventObserver fn) override { observers_.push_back(std::move(fn)); }

  void set_handler(std::shared_ptr<shell::CommandHandler>) override {}
  void register_scheme(const std::string&, shell::SchemeHandler) override {}
  void register_async_scheme(const std::string&, shell::AsyncSchemeHandler) override {}
  Status create_window(const shell::WindowOptions& options) override;
  Status close_window(std::string_view) override { return {}; }
  void emit_all(std::string, std::string) override {}
  void on_window_destroyed(std::function<void(const std::string&)>) override {}
  Result<bool> window_is_active(std::string_view) const override { return false; }
  void set_plugin_handler(std::shared_ptr<shell::CommandHandler>) override {}
  void set_event_filter(std::function<bool(std::string_view, std::string_view)>) override {}
  void set_close_handler(std::function<bool(std::string_view)>) override {}
  void set_external_link_handler(std::function<void(const shell::Caller&, const std::string&)>) override {}
  void add_bridge_script(std::string) override {}
  void emit_from(std::string, std::optional<std::string>, std::string, std::string) override {}
  void on_run_event(shell::RunEventObserver) override {}
  int run() override { return 0; }
  void quit(int) override {}

 private:
  void notify(const std::string& label, shell::WindowEvent event);

  mutable std::mutex m_;
  mutable std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::set<std::string, std::less<>> windows_;
  std::vector<Delivered> delivered_;
  std::vector<shell::WindowEventObserver> observers_;  // main thread
  std::thread main_;
};

}  // namespace zr::streams::testing
