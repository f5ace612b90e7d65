#pragma once
// The window-slot store: every remembered place of every slot, the claims of
// the open windows, the monitors as last probed and the save bookkeeping, all
// in one object shared by the main thread, the saver thread and the watcher.
//
// Locks, in the only order they are ever taken together: `write_lock` (one
// whole file write), then `data_lock` (one short snapshot or change), then
// `save_lock` (the saver's bookkeeping), each released before the next is
// taken except `write_lock`. `openings_lock` guards only `openings` and is
// never held together with `data_lock`. No file work and no window-system
// call happens under `data_lock` or `save_lock`.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/noted_mutex.h"
#include "window_slots/slot_keys.h"
#include "window_slots/slot_types.h"

namespace zr::window_slots {

inline constexpr std::size_t kMaxPlacesPerSlot = 6;
inline constexpr std::size_t kMaxSeenSets = 8;
inline constexpr std::uint32_t kFirstSlot = 1;
inline constexpr std::uint32_t kLastSlot = 100;

// The side-panel hint a window last gave.
struct PanelHint {
  double panel_logical = 0;  // logical pixels, 0..10,000
  bool collapsed = false;
};

// A claim whose window has not been seen open yet.
struct PendingClaim {
  std::optional<std::string> opener;          // the claiming window, when not the claimed one
  std::optional<std::string> inherited_from;  // the label whose slot was taken over
  std::uint64_t created_ms = 0;               // slot clock
  std::uint64_t deadline_ms = 0;              // created_ms + 20,000
  // Made while an older window of the same label was still closing: that
  // window's release clears this flag instead of dropping the claim.
  bool reclaimed_while_closing = false;
};

struct ClaimRecord {
  std::string label;
  std::optional<PendingClaim> pending;
};

// The opening record of one window being opened and revealed.
struct OpeningState {
  std::uint64_t opened_at = 0;
  std::optional<std::uint64_t> seen_at;
  bool placing = false;
  bool revealed = false;
};

// Everything behind the data lock. Only `slots`, `seen` and `imported`
// reach the file.
struct SlotData {
  // Monitor sets seen before, most recent first; each of 2 to 16 screens.
  std::vector<std::vector<ScreenDesc>> seen;
  // The committed layout key of the monitors (`stable_key`) and a newly
  // observed one that is settling (`candidate_key` since `candidate_since_ms`).
  LayoutWatch layout_watch;
  std::optional<std::vector<ScreenInfo>> current_screens;  // as last given to set_screens
  std::map<std::string, PanelHint, std::less<>> panel_hints;
  std::map<std::string, std::uint64_t, std::less<>> sorting_until;  // slot clock deadlines
  std::map<std::uint32_t, ClaimRecord> claims;
  // Slots 1 to 100, each at most 6 places, newest first; an empty list counts
  // as no places.
  std::map<std::uint32_t, std::vector<SlotPlace>> slots;
  // Names seen together in one layout key; built on first need, dropped when
  // the stored layouts change.
  std::optional<PartnerPairs> co_present_names;
  std::uint64_t generation = 0;  // changes of slots, seen or imported
  bool imported = false;
};

// The saver's bookkeeping, behind `save_lock`.
struct SaveState {
  std::optional<std::chrono::steady_clock::time_point> requested_at;
  std::optional<std::chrono::steady_clock::time_point> retry_at;
  std::uint64_t written_generation = 0;
  std::uint32_t failures = 0;  // consecutive failed writes, saturating
  bool dirty = false;
  bool saver_started = false;
};

// Time for the store: the saver's waits, the lock and flush pauses, and the
// clocks places and deadlines are stamped with. Tests pass a manual one.
class SlotsClock {
 public:
  virtual ~SlotsClock() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
  virtual void sleep(std::chrono::milliseconds d) = 0;
  // Waits on `cv` (whose mutex `lock` holds) until notified, or at most `d`.
  virtual void wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                    std::optional<std::chrono::milliseconds> d) = 0;
  // Wall-clock milliseconds since the Unix epoch; 0 before it.
  virtual double wall_ms() const = 0;
  // Milliseconds since the process's start instant; 0 when earlier.
  virtual std::uint64_t slot_ms() const = 0;
};

// The steady and system clocks; the slot clock counts from `process_start`.
std::shared_ptr<SlotsClock> real_slots_clock(std::chrono::steady_clock::time_point process_start);

struct WindowSlots {
  // "window-slots.json" in the application data folder; absent when that
  // folder is unknown, and then nothing is ever saved.
  std::optional<std::filesystem::path> path;
  std::chrono::milliseconds save_debounce{500};
  std::shared_ptr<SlotsClock> clock = real_slots_clock(std::chrono::steady_clock::now());

  std::mutex save_lock;
  std::condition_variable save_signal;
  SaveState save;

  std::mutex write_lock;

  // Notes its holder in debug builds: the recording of places asserts that
  // its caller does not hold it.
  NotedMutex data_lock;
  SlotData data;

  std::mutex openings_lock;
  std::map<std::string, OpeningState, std::less<>> openings;

  std::atomic<bool> screens_thread_started{false};
};

// A market-view window's label: 1 to 512 bytes, containing ":::marketView"
// and no "::::" (single-ladder, charts and insight labels have one).
bool is_market_view_label(std::string_view label) noexcept;

// A window that exists (in `open_labels`) and has not announced that it is
// closing. Not the same as merely open.
bool is_live_label(const std::set<std::string, std::less<>>& open_labels,
                   const std::function<bool(std::string_view)>& is_window_closing, std::string_view label);

// Whether any claim carries the label; takes and releases the data lock.
bool label_has_slot(WindowSlots& slots, std::string_view label);

// Drops the label's panel hint, sorting deadline and claims, except that a
// claim reclaimed while its old window was closing only loses that flag.
// True when a claim was removed. Moves no generation and requests no save.
bool release_slot_claim(WindowSlots& slots, std::string_view label);

// Removes the label's opening state; takes the openings lock itself, so no
// slot lock may be held by the caller.
void forget_opening_state(WindowSlots& slots, std::string_view label);

// Undoes the pending claims of a window that never came up: they are
// removed (held claims of the label stay), a slot one of them took over
// goes back to the window it came from when that window is still open, not
// closing, holds no claim and the slot is still free, and the label's
// opening state is forgotten when no window of that label exists.
// `open_labels` is taken before any lock; `is_window_closing` is asked under
// the data lock (its own lock comes after it). True when a pending claim was
// removed. Holds no slot lock when it returns; the caller holds none.
bool mark_unopened(WindowSlots& slots, const std::set<std::string, std::less<>>& open_labels,
                   const std::function<bool(std::string_view)>& is_window_closing, std::string_view label);

// The slot the label holds (the first claim in slot order); under the data
// lock, held by the caller.
std::optional<std::uint32_t> find_slot_for_label(const SlotData& data, std::string_view label);

// Sets claims[slot] to `label` with `pending`, whose `inherited_from` is
// replaced by `inherited_from` (not recorded for a held claim); any earlier
// claim of the slot is discarded. Under the data lock, held by the caller.
std::uint32_t insert_slot_claim(SlotData& data, std::uint32_t slot, std::string_view label,
                                std::optional<PendingClaim> pending, std::optional<std::string> inherited_from);

// Every non-empty stored layout and every seen set's layout key, sorted by
// compare_utf16 without duplicates; under the data lock, held by the caller.
std::vector<std::string> collect_layout_keys(const SlotData& data);

// `co_present_names`, built when absent; under the data lock.
const PartnerPairs& partner_cache(SlotData& data);

// a + b on the slot clock, the largest value when it would overflow.
constexpr std::uint64_t add_ms(std::uint64_t a, std::uint64_t b) noexcept {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// A place's scale as stored: 0 (of either sign) and NaN count as 1.
double stored_scale(double scale);

}  // namespace zr::window_slots
