#pragma once
// Window-lifecycle records: a window's label reduced to its kind (the journal
// never carries a label), the "win" record, and the five page commands that
// announce a window's opening and closing.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_table.h"
#include "commands/window_rules.h"
#include "common/noted_mutex.h"

namespace zr::journal {

// "main", "radar", "singleLadder", "marketView", "marketInsightView",
// "marketChartsView", "marketUndock", "other" or "unknown".
std::string_view window_kind_of_label(std::string_view label);

// Takes the next number of WINDOW_EVENT_COUNT and queues {"k":"win", "w",
// "kind", "ph", "alive"}; never writes on the calling thread.
void record_window_event(std::string_view kind, std::string_view phase, std::optional<std::uint64_t> alive);

// Which window announced the opening of which label: only that window may
// then say how the opening ended.
class WindowOpeners {
 public:
  void note_opening(std::string label, std::string opener);
  bool opened_by(std::string_view label, std::string_view opener) const;
  void forget(std::string_view label);  // open failed, or the window is destroyed

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string, std::less<>> openers_;
};

// What an opening's end changes in the window-slot state.
class SlotOpenings {
 public:
  virtual ~SlotOpenings() = default;
  // The state's main lock, and under it: every claim held by `label` loses
  // its provisional part.
  virtual std::unique_lock<NotedMutex> lock_claims() = 0;
  virtual void confirm_claims(std::string_view label) = 0;
  // The opening-state lock, and under it: the label's opened time is set to
  // `now_ms` when it has an opening state whose opened time is empty.
  virtual std::unique_lock<std::mutex> lock_openings() = 0;
  virtual void stamp_opened(std::string_view label, std::uint64_t now_ms) = 0;
  // Milliseconds on the window-slot clock.
  virtual std::uint64_t clock_ms() = 0;
  // Drops the label's still-provisional claims and its opening state.
  virtual void mark_unopened(std::string_view label) = 0;
};

// The two halves of an opened window's confirmation, each under its own
// lock, one after the other.
void confirm_opened_window(SlotOpenings& slots, std::string_view label);

struct WindowRecordsDeps {
  std::shared_ptr<SlotOpenings> slots;                        // null while no slot state is registered
  std::function<bool(std::string_view label)> window_exists;  // whether the shell lists that window
  // The application's services' `window_openers` and `closing_windows`.
  WindowOpeners* openers = nullptr;
  rules::ClosingWindows* closing = nullptr;
};

// The five notify_window_ commands. Stats windows are answered null and
// change nothing; so is an announcement a window may not make: closing and
// closed only for the caller's own label or from main, opening only for a
// label no window has, opened and open-failed only from the window that
// announced the opening.
cmd::RowList window_record_rows(WindowRecordsDeps deps);

}  // namespace zr::journal
