/*
 * Gives every registered label one map entry whose `revealed` flag, changed under the openings
 * lock, settles who shows the window: reveal_opening or the watchdog's decide() sets it, and
 * whoever comes later finds it set and backs off. The flag is set before the window is shown, so a
 * waiter can be released slightly ahead of the window. The watchdog and await_shown reach the
 * window through ask_main, which posts a closure and waits a bounded time. The watchdog lets go of
 * the store before it sleeps, so a pause does not keep the store alive.
 */
#include "window_slots/openings.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/async/awaited_answer.h"

namespace zr::window_slots {

namespace {

constexpr std::uint64_t kUnseenPauseMs = 100;
constexpr std::uint64_t kSeenPauseMs = 200;
constexpr std::uint64_t kShortestPauseMs = 10;
constexpr std::chrono::milliseconds kAwaitStep{40};

template <class T>
struct Asked {
  std::optional<T> value;  // none when refused or not answered in time
  bool refused = false;    // the main thread takes no more work
};

// Runs `fn` on the main thread and waits for its answer, at most the ports'
// limit.
template <class T>
Asked<T> ask_main(const OpeningPorts& ports, std::function<T()> fn) {
  // Shared by the closure and the waiter, so a closure that runs after the wait has given up still
  // writes to a live object.
  auto answer = std::make_shared<async::AwaitedAnswer<T>>();
  // A missing port counts as a refusal too. Callers stop on a refusal, while an empty value
  // without one only means no answer this time.
  if (!ports.post || !ports.post([answer, fn = std::move(fn)] { answer->answer(fn()); })) return {std::nullopt, true};
  return {answer->await(ports.answer_limit), false};
}

Asked<bool> ask_exists(const OpeningPorts& ports, const std::string& label) {
  return ask_main<bool>(ports, [windows = ports.windows, label] { return windows->window_exists(label); });
}

// The first other window, in the shell's order, that says it has the focus;
// a query that fails or goes unanswered counts as no.
std::optional<std::string> focused_other_window(const OpeningPorts& ports, const std::string& label) {
  const auto labels = ask_main<std::vector<std::string>>(ports, [w = ports.windows] { return w->window_labels(); });
  if (!labels.value) return std::nullopt;
  for (const std::string& other : *labels.value) {
    if (other == label) continue;
    const auto focused = ask_main<bool>(ports, [w = ports.windows, other] {
      const Result<bool> r = w->window_is_focused(other);
      return r.ok() && *r;
    });
    // Further questions would be refused as well, so the scan ends. A timeout instead moves on to
    // the next window, at a cost of up to `answer_limit` each.
    if (focused.refused) return std::nullopt;
    if (focused.value.value_or(false)) return other;
  }
  return std::nullopt;
}

// The watchdog's own reveal: not for a window that is gone or closing; the
// focus stays with the window that had it, else goes to the new one.
void watchdog_reveal(const OpeningPorts& ports, const std::string& label, bool present) {
  if (!present) return;
  if (ports.is_window_closing && ports.is_window_closing(label)) return;
  // Asked before the show is posted, because showing a window can itself move the focus.
  const std::optional<std::string> focused = focused_other_window(ports, label);
  (void)ports.post([w = ports.windows, label, focused] {
    (void)w->show_window(label);
    (void)w->focus_window(focused.value_or(label));
  });
}

enum class Step : std::uint8_t { Pause, End, Reveal };

struct Decision {
  // End is the default, so decide()'s `return {}` stops the watchdog.
  Step step = Step::End;
  std::uint64_t pause_ms = 0;
};

// One cycle's look at the entry, under the openings lock.
Decision decide(OpeningState* entry, std::uint64_t now) {
  if (!entry || entry->revealed) return {};
  if (entry->seen_at) {
    const std::uint64_t delay = entry->placing ? kRevealAfterPlacingMs : kRevealAfterSeenMs;
    // Seen at 2,000 and not placing, the deadline is 7,000: at 6,500 the pause is capped at 200,
    // at 6,900 it is the remaining 100.
    const std::uint64_t deadline = add_ms(*entry->seen_at, delay);
    if (now >= deadline) {
      // Claimed while the lock is held, so a reveal_opening arriving now returns false and the
      // window is not shown twice.
      entry->revealed = true;
      return {Step::Reveal, 0};
    }
    return {Step::Pause, std::min(deadline - now, kSeenPauseMs)};
  }
  // `now` was read before the lock was taken, so a registration in between can carry a later
  // `opened_at`; the test keeps the unsigned difference from wrapping.
  const std::uint64_t since = now > entry->opened_at ? now - entry->opened_at : 0;
  if (since >= kOpeningGiveUpMs) return {};
  return {Step::Pause, kUnseenPauseMs};
}

}  // namespace

void stamp_seen(std::map<std::string, OpeningState, std::less<>>& openings, std::string_view label,
                std::uint64_t now_ms) {
  const auto it = openings.find(label);
  // The first sighting stands. Overwriting it in every watchdog cycle would push the deadline away
  // for good.
  if (it != openings.end() && !it->second.seen_at) it->second.seen_at = now_ms;
}

void mark_window_seen(WindowSlots& slots, std::string_view label) {
  const std::uint64_t now = slots.clock->slot_ms();
  std::lock_guard lock(slots.openings_lock);
  stamp_seen(slots.openings, label, now);
}

bool register_opening(const std::shared_ptr<WindowSlots>& slots, const OpeningPorts& ports, std::string_view label) {
  if (!is_market_view_label(label)) return false;
  {
    std::lock_guard lock(slots->openings_lock);
    OpeningState fresh;
    fresh.opened_at = slots->clock->slot_ms();
    // Replaces any earlier entry whole. A watchdog left from an earlier registration then works on
    // the new one, and the first to set `revealed` ends the other.
    slots->openings.insert_or_assign(std::string(label), fresh);
  }
  if (ports.start && ports.windows)
    (void)ports.start("window-slots-reveal", [weak = std::weak_ptr<WindowSlots>(slots), ports, l = std::string(label)] {
      reveal_watchdog(weak, ports, l);
    });
  return true;
}

bool reveal_opening(WindowSlots& slots, WindowControl& windows, std::string_view label) {
  // Checked before the flag is claimed, so a call without a window leaves the entry to the
  // watchdog.
  if (!is_market_view_label(label) || !windows.window_exists(label)) return false;
  {
    std::lock_guard lock(slots.openings_lock);
    const auto it = slots.openings.find(label);
    if (it == slots.openings.end() || it->second.revealed) return false;
    it->second.revealed = true;
  }
  (void)windows.show_window(label);
  (void)windows.focus_window(label);
  return true;
}

bool await_shown(const std::weak_ptr<WindowSlots>& slots, const OpeningPorts& ports, std::string_view label,
                 std::uint64_t timeout_ms) {
  std::shared_ptr<SlotsClock> clock;
  std::chrono::steady_clock::time_point deadline;
  for (;;) {
    const auto s = slots.lock();
    if (!s) return false;
    // Set once, in the first cycle, so the limit runs from the call; a `timeout_ms` of 45,000 is
    // cut to 30,000.
    if (!clock) {
      clock = s->clock;
      deadline = clock->now() + std::chrono::milliseconds(std::min(timeout_ms, kAwaitShownCapMs));
    }
    bool waiting = false;
    {
      std::lock_guard lock(s->openings_lock);
      const auto it = s->openings.find(label);
      waiting = it != s->openings.end() && !it->second.revealed;
    }
    if (!waiting) break;
    // Tested after the entry, so even a timeout of 0 looks at it once.
    if (clock->now() >= deadline) return false;
    clock->sleep(kAwaitStep);
  }
  if (!ports.windows) return false;
  return ask_exists(ports, std::string(label)).value.value_or(false);
}

void reveal_watchdog(const std::weak_ptr<WindowSlots>& slots, const OpeningPorts& ports, const std::string& label) {
  if (!ports.windows) return;
  for (;;) {
    std::shared_ptr<SlotsClock> clock;
    Decision decision;
    bool present = false;
    {
      const auto s = slots.lock();
      if (!s) return;
      clock = s->clock;
      // Asked before the openings lock is taken, as the answer may take up to `answer_limit`.
      const Asked<bool> exists = ask_exists(ports, label);
      if (exists.refused) return;
      present = exists.value.value_or(false);
      const std::uint64_t now = clock->slot_ms();
      std::lock_guard lock(s->openings_lock);
      if (present) stamp_seen(s->openings, label, now);
      const auto it = s->openings.find(label);
      decision = decide(it == s->openings.end() ? nullptr : &it->second, now);
    }
    // Runs with the lock released, since it queries the main thread again.
    if (decision.step == Step::Reveal) watchdog_reveal(ports, label, present);
    if (decision.step != Step::Pause) return;
    clock->sleep(std::chrono::milliseconds(std::max(decision.pause_ms, kShortestPauseMs)));
  }
}

}  // namespace zr::window_slots
