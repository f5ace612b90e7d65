/*
 * Adapts the shared window-slot store to the interface that the window commands call, and wraps
 * its save for the program's end. Claims and opening stamps sit behind two separate locks, which
 * the adapter hands to the caller as owned guards. A caller takes the matching guard, makes the
 * change and lets the guard go.
 */
#include "main/slot_openings.h"

#include <utility>

#include "window_slots/openings.h"
#include "window_slots/slot_saver.h"

namespace zr::app {

namespace {

class StoreOpenings final : public journal::SlotOpenings {
 public:
  StoreOpenings(std::shared_ptr<window_slots::WindowSlots> slots, OpenLabels open_labels,
                const rules::ClosingWindows& closing)
      : slots_(std::move(slots)), open_labels_(std::move(open_labels)), closing_(closing) {}

  std::unique_lock<NotedMutex> lock_claims() override { return std::unique_lock(slots_->data_lock); }

  // Takes no lock itself, so the caller must hold the guard from lock_claims. The loop runs on
  // after a match because several claims can carry the same label.
  void confirm_claims(std::string_view label) override {
    for (auto& entry : slots_->data.claims)
      if (entry.second.label == label) entry.second.pending.reset();
  }

  std::unique_lock<std::mutex> lock_openings() override { return std::unique_lock(slots_->openings_lock); }

  void stamp_opened(std::string_view label, std::uint64_t now_ms) override {
    window_slots::stamp_seen(slots_->openings, label, now_ms);
  }

  std::uint64_t clock_ms() override { return slots_->clock->slot_ms(); }

  void mark_unopened(std::string_view label) override {
    // The labels are taken before any slot lock.
    const auto open = open_labels_ ? open_labels_() : std::set<std::string, std::less<>>{};
    // An unset open_labels_ gives an empty set, so no window then counts as listed.
    const rules::ClosingWindows& closing = closing_;
    (void)window_slots::mark_unopened(
        *slots_, open, [&closing](std::string_view l) { return closing.contains(l); }, label);
  }

 private:
  std::shared_ptr<window_slots::WindowSlots> slots_;
  OpenLabels open_labels_;
  // Held by reference, so the set of closing windows must outlive this object.
  const rules::ClosingWindows& closing_;
};

}  // namespace

std::shared_ptr<journal::SlotOpenings> slot_openings_of(std::shared_ptr<window_slots::WindowSlots> slots,
                                                        OpenLabels open_labels, const rules::ClosingWindows& closing) {
  if (!slots) return nullptr;
  return std::make_shared<StoreOpenings>(std::move(slots), std::move(open_labels), closing);
}

// The returned function owns a share of the store, which keeps it alive until the function itself
// is destroyed.
journal::FlushSlots slots_exit_flush(std::shared_ptr<window_slots::WindowSlots> slots) {
  return [slots = std::move(slots)] { return window_slots::flush_slots_save(slots); };
}

}  // namespace zr::app
