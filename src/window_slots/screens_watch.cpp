/*
 * Keeps the store's monitor set up to date with two functions that meet only in the store's data,
 * each holding data_lock briefly. The loop on the watcher thread reads whether a candidate layout
 * is waiting, sleeps accordingly and posts a probe; the probe feeds the live monitors to the store
 * and acts on the result once the lock is released.
 */
#include "window_slots/screens_watch.h"

#include <mutex>
#include <optional>
#include <string>

#include "window_slots/place_record.h"
#include "window_slots/replan.h"
#include "window_slots/slot_saver.h"

namespace zr::window_slots {

namespace {

constexpr std::chrono::milliseconds kSettlingPeriod{250};
constexpr std::chrono::milliseconds kQuietPeriod{1500};

}  // namespace

void probe_screens(const std::weak_ptr<WindowSlots>& store, CapturePort& port, const ScreenSource& screens) {
  const std::shared_ptr<WindowSlots> slots = store.lock();
  if (!slots) return;
  const std::vector<ScreenInfo> live = screens ? screens() : std::vector<ScreenInfo>{};
  const std::uint64_t now = slots->clock->slot_ms();
  bool replanned = false;
  bool moved = false;
  {
    std::lock_guard lock(slots->data_lock);
    const std::uint64_t before = slots->data.generation;
    const std::string key = current_layout_key(live);
    if (!key.empty()) replanned = set_screens(slots->data, key, live, now) == ScreensOutcome::Replanned;
    // Judged by the generation rather than the outcome, so a change short of a re-planning is
    // saved too.
    moved = slots->data.generation != before;
  }
  if (moved) request_slots_save(slots);
  if (replanned) capture_other_windows(slots, port, std::nullopt);
}

void watch_screens(const ScreensWatch& watch) {
  for (;;) {
    bool settling = false;
    // The strong pointer and the lock both end with this block, so neither is held through the
    // sleep.
    if (const auto slots = watch.slots.lock()) {
      std::lock_guard lock(slots->data_lock);
      settling = slots->data.layout_watch.candidate_key.has_value();
    }
    watch.sleep(settling ? kSettlingPeriod : kQuietPeriod);
    if (!watch.poster || !watch.poster->post(watch.probe)) return;
  }
}

}  // namespace zr::window_slots
