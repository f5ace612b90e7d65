#pragma once
// Binding a market-view window's label to a slot before its window is made,
// so that the window can be created at the slot's remembered place. Claims
// live in memory only; nothing here requests a save.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/result.h"
#include "window_slots/place_capture.h"
#include "window_slots/slot_ports.h"
#include "window_slots/slot_store.h"

namespace zr::window_slots {

inline constexpr std::uint64_t kClaimGraceMs = 20'000;
inline constexpr std::uint64_t kClaimOpenerLimitMs = 120'000;

// The labels of the windows that exist, taken once per call.
using OpenLabelSet = std::unordered_set<std::string>;

// The monitor watcher, started once per process by the first claim.
struct ScreensThread {
  ThreadStarter start;
  std::function<void()> loop;  // the watcher's body; nothing starts without one
};

// Starts "window-slots-screens" unless a claim already did: one atomic
// exchange of `screens_thread_started`, set back when the thread could not
// be created so that the next claim tries again. Holds no lock.
void start_screens_thread_once(WindowSlots& slots, const ScreensThread& screens);

struct ClaimRequest {
  std::string_view caller;  // the calling window's label
  std::string_view label;   // the window the slot is for
  std::optional<std::string_view> inherit_from;
};

// window_slot_claim after the stats rule: "not a market window" for a label
// that fails is_market_view_label (nothing started, nothing changed), else
// the reply {"slot","places","layouts"} as JSON text in that key order. The
// window list is read before the data lock; `windows.is_window_closing` is
// asked under it.
Result<std::string> claim_slot(WindowSlots& slots, CapturePort& windows, const ScreensThread& screens,
                               const ClaimRequest& request);

// Drops the pending part of claims whose window is now open and not
// closing, and removes claims that have outlived their window (see the
// source). Under the data lock, held by the caller.
void prune_claims(SlotData& data, const OpenLabelSet& open_labels,
                  const std::function<bool(std::string_view)>& is_closing, std::string_view label,
                  std::optional<std::string_view> inherit_from, std::uint64_t now_ms);

}  // namespace zr::window_slots
