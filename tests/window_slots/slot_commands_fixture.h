/*
 * Lets a test send a command by name and get its answer back as one string, with no event loop and
 * no real windows. The fixture builds a store, hand-driven windows and a dispatcher over the slot
 * rows; tasks and posts run at once on the calling thread, so a call is finished when it returns.
 * Thread starts are only recorded, and the test runs their bodies when it wants to. Tests change
 * the public fields between calls to steer what the next call sees.
 */
#pragma once
// The window-slot rows behind a dispatcher, over a store on a manual clock
// and windows answered by hand: every window question checks that no slot
// lock is held while it is asked.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "slot_fixtures.h"
#include "window_slots/slot_rows.h"

namespace zr::window_slots::fixtures {

// Windows, monitors, focus and moves as plain data; the window list keeps
// the order `order` gives (insertion order).
class HandWindows final : public CapturePort, public WindowControl {
 public:
  explicit HandWindows(WindowSlots& slots) : slots_(slots) {}

  // Adding a label again replaces its geometry but keeps its place in the order. Without a
  // geometry the window exists, yet window_geometry answers the same as for an unknown label.
  void add(const std::string& label, std::optional<shell::WindowGeometry> g = std::nullopt) {
    if (!windows.contains(label)) order.push_back(label);
    windows[label] = g;
  }
  // Leaves closing and focused alone; a test that needs them changed does so itself.
  void remove(const std::string& label) {
    windows.erase(label);
    std::erase(order, label);
  }

  std::optional<shell::WindowGeometry> window_geometry(std::string_view label) override {
    check_unlocked();
    const auto it = windows.find(std::string(label));
    return it == windows.end() ? std::nullopt : it->second;
  }
  std::vector<ScreenInfo> window_monitors(std::string_view) override {
    check_unlocked();
    return monitors;
  }
  // Makes no lock check, so a call under a slot lock leaves asked_under_lock as it is.
  bool is_window_closing(std::string_view label) override { return closing.contains(std::string(label)); }
  std::vector<std::string> window_labels() override {
    check_unlocked();
    // Counted because the post function in build starts to swallow posts only after the list was
    // asked for once.
    ++labels_asked;
    return order;
  }
  bool window_exists(std::string_view label) override {
    check_unlocked();
    return windows.contains(std::string(label));
  }
  Status show_window(std::string_view label) override { return request("show", label); }
  Status focus_window(std::string_view label) override {
    // Focus changes only when the request succeeds; a missing window leaves the former one
    // focused.
    auto st = request("focus", label);
    if (st) focused = std::string(label);
    return st;
  }
  Result<bool> window_is_focused(std::string_view label) override {
    check_unlocked();
    if (!windows.contains(std::string(label))) return fail(std::string("no window"));
    return focused == label;
  }
  Status set_outer_position(std::string_view label, std::int32_t x, std::int32_t y) override {
    auto st = request("move", label);
    if (st) moves.push_back({std::string(label), x, y});
    return st;
  }

  struct Move {
    std::string label;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Move&) const = default;
  };

  std::map<std::string, std::optional<shell::WindowGeometry>> windows;
  std::vector<std::string> order;
  std::vector<ScreenInfo> monitors{live("DP", 0, 0), live("HDMI", 1920, 0)};
  std::set<std::string> closing;
  std::string focused;
  // Includes requests that failed for want of a window, while moves holds the successful ones
  // only.
  std::vector<std::string> requests;  // "show L", "focus L", "move L"
  std::vector<Move> moves;
  int labels_asked = 0;
  // Once set it stays set, so a test can check it a single time at its end.
  bool asked_under_lock = false;

 private:
  Status request(const char* what, std::string_view label) {
    check_unlocked();
    // Recorded before the window is looked up, so that a test also sees attempts on closed
    // windows.
    requests.push_back(std::string(what) + " " + std::string(label));
    if (!windows.contains(std::string(label))) return fail(std::string("no window"));
    return {};
  }
  // From another thread, so that a lock this thread holds counts.
  void check_unlocked() {
    // Trying a lock that the same thread already holds is undefined for a plain mutex and succeeds
    // for a recursive one, so another thread has to try. The wait for its result keeps the caller,
    // and with it any lock the caller holds, in place meanwhile.
    const bool free = std::async(std::launch::async, [this] {
                        const auto free_now = [](auto& m) {
                          if (!m.try_lock()) return false;
                          // Given back at once, since the code under test takes these locks itself
                          // right after the question.
                          m.unlock();
                          return true;
                        };
                        return free_now(slots_.data_lock) && free_now(slots_.openings_lock);
                      }).get();
    if (!free) asked_under_lock = true;
  }
  WindowSlots& slots_;
};

// Threads the rows start, kept to be run by the test; `fail` refuses.
struct HandThreads {
  std::vector<std::string> names;
  std::deque<std::function<void()>> bodies;
  bool fail = false;
  // The returned function points to this object and reads fail at each call, so a test may switch
  // fail after the rows were built. The object must stay where it is for as long as the rows live.
  ThreadStarter starter() {
    return [this](std::string name, std::function<void()> body) {
      // Comes before the refusal, so names counts attempts and bodies counts accepted starts.
      names.push_back(name);
      if (fail) return false;
      bodies.push_back(std::move(body));
      return true;
    };
  }
  // Needs at least one kept body. The body leaves the queue before it runs, so it may start
  // further threads itself.
  void run_next() {
    auto body = std::move(bodies.front());
    bodies.pop_front();
    body();
  }
};

struct InlineTasks final : cmd::TaskRuntime {
  // Running the task inside spawn means that its answer is there before dispatch returns, which
  // call relies on.
  void spawn(std::function<void()> task) override { task(); }
};

class SlotCommands : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    // The windows hold a reference to the store and are made only when there are none, so they
    // must be dropped for the new store to get its own.
    hand.reset();
    threads = {};
    s = store();
    // The present monitors count as settled from the start, so a test begins without a layout
    // change under way.
    s->data.layout_watch.stable_key = current_layout_key(windows().monitors);
    build();
  }
  HandWindows& windows() {
    if (!hand) hand = std::make_shared<HandWindows>(*s);
    return *hand;
  }
  void build() {
    (void)windows();
    OpeningPorts ports;
    ports.start = threads.starter();
    ports.post = [this](std::function<void()> fn) {
      if (loop_ended) return false;
      // Accepts a post and drops it, which stands for a main thread that takes work but does not
      // get to it.
      if (hand->labels_asked > 0 && unanswered_after_labels > 0) {
        --unanswered_after_labels;
        return true;  // accepted, never run
      }
      fn();
      return true;
    };
    ports.windows = hand;
    ports.is_window_closing = [this](std::string_view l) { return hand->closing.contains(std::string(l)); };
    ports.answer_limit = std::chrono::milliseconds(20);
    // The watcher's loop is empty: tests look at whether its thread was started, not at what it
    // does.
    WindowSlotRowsDeps deps{.slots = s,
                            .capture = hand,
                            .screens = {.start = threads.starter(), .loop = [] {}},
                            .openings = std::move(ports)};
    dispatcher =
        std::make_unique<cmd::Dispatcher>(cmd::table_of(window_slot_rows(std::move(deps))), rules,
                                          std::make_shared<InlineTasks>(), [](std::function<void()> fn) { fn(); });
  }
  // "ok <json>" or "err <text>".
  std::string call(std::string_view name, nlohmann::json args, std::string caller = "main") {
    std::string answer = "unanswered";
    // The reply writes into a local variable, so it must not be used after call has returned.
    shell::Reply reply([&answer](bool ok, std::string text) { answer = (ok ? "ok " : "err ") + text; });
    const shell::Caller who{std::move(caller), "zentavrill://app/index.html", {}};
    // Keeps a name that the dispatcher does not take apart from a row that took the call but gave
    // no answer.
    if (!dispatcher->dispatch(name, args, who, reply)) return "unhandled";
    return answer;
  }
  void advance(std::uint64_t ms) { clock_->advance(std::chrono::milliseconds(ms)); }
  std::uint64_t now() const { return clock_->slot_ms(); }

  rules::MainWindowGone gone;
  rules::WindowRules rules{rules::PageTrust::AppOnly, gone};
  std::shared_ptr<WindowSlots> s;
  std::shared_ptr<HandWindows> hand;
  HandThreads threads;
  bool loop_ended = false;
  // Posts accepted but never run, once the window list was asked.
  int unanswered_after_labels = 0;
  std::unique_ptr<cmd::Dispatcher> dispatcher;
};

inline shell::WindowGeometry shown_at(std::int32_t x, std::int32_t y, std::uint32_t w = 800, std::uint32_t h = 600) {
  shell::WindowGeometry g;
  g.visible = true;
  g.x = x;
  g.y = y;
  g.width = w;
  g.height = h;
  return g;
}

}  // namespace zr::window_slots::fixtures
