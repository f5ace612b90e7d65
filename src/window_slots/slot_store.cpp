/*
 * Holds the store's claim bookkeeping and the real clock behind it. Claims map a slot number to a
 * window label and may be pending until the window appears; release_slot_claim ends them when a
 * window goes, mark_unopened when it never came. Functions taking WindowSlots lock for themselves,
 * while those taking SlotData rely on the caller's data_lock. The rest derives sorted layout keys
 * and the partner cache from the stored places and seen monitor sets.
 */
#include "window_slots/slot_store.h"

#include <cmath>
#include <ctime>
#include <set>
#include <thread>

namespace zr::window_slots {

namespace {

class RealSlotsClock final : public SlotsClock {
 public:
  explicit RealSlotsClock(std::chrono::steady_clock::time_point start) : start_(start) {}

  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
  void sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
  // There is no predicate, so this can return without a notification; callers have to look at
  // their state again, as saver_round does.
  void wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
            std::optional<std::chrono::milliseconds> d) override {
    if (d)
      cv.wait_for(lock, *d);
    else
      cv.wait(lock);
  }
  double wall_ms() const override {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0.0 : static_cast<double>(ms);
  }
  // Uses the steady clock, so changes to the system time do not shift deadlines measured with it.
  std::uint64_t slot_ms() const override {
    const auto now = std::chrono::steady_clock::now();
    if (now < start_) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count());
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

std::shared_ptr<SlotsClock> real_slots_clock(std::chrono::steady_clock::time_point process_start) {
  return std::make_shared<RealSlotsClock>(process_start);
}

// The second search matters because "a::::marketView" also contains ":::marketView"; only the run
// of four colons tells it from "a:::marketView".
bool is_market_view_label(std::string_view label) noexcept {
  return !label.empty() && label.size() <= 512 && label.find(":::marketView") != std::string_view::npos &&
         label.find("::::") == std::string_view::npos;
}

bool is_live_label(const std::set<std::string, std::less<>>& open_labels,
                   const std::function<bool(std::string_view)>& is_window_closing, std::string_view label) {
  return open_labels.contains(label) && !is_window_closing(label);
}

bool label_has_slot(WindowSlots& slots, std::string_view label) {
  std::lock_guard lock(slots.data_lock);
  return find_slot_for_label(slots.data, label).has_value();
}

// Walks all claims instead of stopping at the first match, since nothing in the map keeps a label
// to one slot.
bool release_slot_claim(WindowSlots& slots, std::string_view label) {
  std::lock_guard lock(slots.data_lock);
  SlotData& d = slots.data;
  if (auto it = d.panel_hints.find(label); it != d.panel_hints.end()) d.panel_hints.erase(it);
  if (auto it = d.sorting_until.find(label); it != d.sorting_until.end()) d.sorting_until.erase(it);
  bool removed = false;
  for (auto it = d.claims.begin(); it != d.claims.end();) {
    ClaimRecord& claim = it->second;
    if (claim.label != label) {
      ++it;
      continue;
    }
    // This release belongs to the older window of the label. The newer claim survives it once;
    // with the flag cleared, the next release removes the claim.
    if (claim.pending && claim.pending->reclaimed_while_closing) {
      claim.pending->reclaimed_while_closing = false;
      ++it;
      continue;
    }
    it = d.claims.erase(it);
    removed = true;
  }
  return removed;
}

void forget_opening_state(WindowSlots& slots, std::string_view label) {
  std::lock_guard lock(slots.openings_lock);
  if (auto it = slots.openings.find(label); it != slots.openings.end()) slots.openings.erase(it);
}

// Works in two passes: first every pending claim of the label is erased, then slots are handed
// back. If B's pending claim on slot 3 was inherited from A, slot 3 becomes a held claim of A,
// provided A is live and has no other slot.
bool mark_unopened(WindowSlots& slots, const std::set<std::string, std::less<>>& open_labels,
                   const std::function<bool(std::string_view)>& is_window_closing, std::string_view label) {
  bool removed = false;
  {
    std::lock_guard lock(slots.data_lock);
    auto& claims = slots.data.claims;
    std::vector<std::pair<std::uint32_t, std::string>> give_back;
    for (auto it = claims.begin(); it != claims.end();) {
      if (it->second.label != label || !it->second.pending) {
        ++it;
        continue;
      }
      const auto& from = it->second.pending->inherited_from;
      // `from` refers into the claim erased on the next line, so the label is copied out first.
      if (from && is_live_label(open_labels, is_window_closing, *from)) give_back.emplace_back(it->first, *from);
      it = claims.erase(it);
      removed = true;
    }
    for (auto& [slot, from] : give_back) {
      // Checked per entry, after the erasures: if two slots came from the same label, the lower
      // one is given back and the second is skipped.
      if (find_slot_for_label(slots.data, from) || claims.contains(slot)) continue;
      claims[slot] = ClaimRecord{std::move(from), std::nullopt};
    }
  }
  // Runs after the block above has released data_lock, because openings_lock must not be taken
  // while that is held.
  if (!open_labels.contains(label)) forget_opening_state(slots, label);
  return removed;
}

// A linear search by label, as the map is keyed by slot; with several matches the lowest slot
// number wins.
std::optional<std::uint32_t> find_slot_for_label(const SlotData& data, std::string_view label) {
  for (const auto& [slot, claim] : data.claims)
    if (claim.label == label) return slot;
  return std::nullopt;
}

std::uint32_t insert_slot_claim(SlotData& data, std::uint32_t slot, std::string_view label,
                                std::optional<PendingClaim> pending, std::optional<std::string> inherited_from) {
  if (pending) pending->inherited_from = std::move(inherited_from);
  data.claims[slot] = ClaimRecord{std::string(label), std::move(pending)};
  return slot;
}

// Sorting puts equal keys side by side, so comparing with the last kept key is enough to drop
// duplicates.
std::vector<std::string> collect_layout_keys(const SlotData& data) {
  std::vector<std::string> keys;
  for (const auto& entry : data.slots)
    for (const SlotPlace& place : entry.second)
      if (!place.layout.empty()) keys.push_back(place.layout);
  for (const auto& set : data.seen) keys.push_back(layout_key(set));
  keys = sort_by_utf16(std::move(keys));
  std::vector<std::string> out;
  for (std::string& k : keys)
    if (out.empty() || out.back() != k) out.push_back(std::move(k));
  return out;
}

// The reference points into `data`, so it must not be used after co_present_names is reset or
// data_lock is released.
const PartnerPairs& partner_cache(SlotData& data) {
  if (!data.co_present_names) data.co_present_names = partner_pairs_from_layout_keys(collect_layout_keys(data));
  return *data.co_present_names;
}

// NaN needs its own test because it compares unequal to everything, while -0.0 == 0 already holds.
double stored_scale(double scale) { return (std::isnan(scale) || scale == 0) ? 1.0 : scale; }

}  // namespace zr::window_slots
