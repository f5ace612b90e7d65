/*
 * Gives a market-view label a slot and answers with that slot's remembered places. claim_slot
 * gathers the open labels and the time before locking, then under data_lock prunes stale claims,
 * decides whether the new claim is pending and picks a slot. Pruning has to come before the pick
 * because it is what frees slots. The reply is built from copies once the lock is released.
 */
#include "window_slots/slot_claim.h"

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

#include "common/json.h"
#include "window_slots/slot_document.h"

namespace zr::window_slots {

namespace {

bool is_open(const OpenLabelSet& open, std::string_view label) { return open.contains(std::string(label)); }

// Whether a claim whose window is not open stays.
bool keep_unopened(const ClaimRecord& claim, const OpenLabelSet& open, std::string_view label,
                   std::optional<std::string_view> inherit_from, std::uint64_t now_ms) {
  // The claiming label and the one it inherits from survive pruning even without a window, since
  // choose_slot looks up both right afterwards.
  if (claim.label == label || (inherit_from && claim.label == *inherit_from)) return true;
  if (!claim.pending) return false;
  const PendingClaim& p = *claim.pending;
  if (now_ms < p.deadline_ms) return true;
  // With claim_slot's limits, a claim created at 1,000 stays unconditionally until 21,000, then
  // until 121,000 only while its opener is open. Without an opener it ends at 21,000.
  if (!p.opener || now_ms >= add_ms(p.created_ms, kClaimOpenerLimitMs)) return false;
  return is_open(open, *p.opener);
}

// Own slot first (the label's other slots freed), then the inherited one,
// then the lowest free one.
std::optional<std::uint32_t> choose_slot(SlotData& d, std::string_view label,
                                         std::optional<std::string_view> inherit_from,
                                         const std::optional<PendingClaim>& pending) {
  if (const auto own = find_slot_for_label(d, label)) {
    // A label ends up with one slot at most: its claims on other slots are erased before its own
    // is written again.
    for (auto it = d.claims.begin(); it != d.claims.end();)
      it = (it->first != *own && it->second.label == label) ? d.claims.erase(it) : std::next(it);
    return insert_slot_claim(d, *own, label, pending, std::nullopt);
  }
  if (inherit_from)
    if (const auto inherited = find_slot_for_label(d, *inherit_from))
      return insert_slot_claim(d, *inherited, label, pending, std::string(*inherit_from));
  for (std::uint32_t slot = kFirstSlot; slot <= kLastSlot; ++slot)
    if (!d.claims.contains(slot)) return insert_slot_claim(d, slot, label, pending, std::nullopt);
  return std::nullopt;
}

}  // namespace

void start_screens_thread_once(WindowSlots& slots, const ScreensThread& screens) {
  if (!screens.start || !screens.loop) return;
  if (slots.screens_thread_started.exchange(true)) return;
  if (!screens.start("window-slots-screens", screens.loop)) slots.screens_thread_started.store(false);
}

void prune_claims(SlotData& data, const OpenLabelSet& open_labels,
                  const std::function<bool(std::string_view)>& is_closing, std::string_view label,
                  std::optional<std::string_view> inherit_from, std::uint64_t now_ms) {
  for (auto it = data.claims.begin(); it != data.claims.end();) {
    ClaimRecord& claim = it->second;
    if (open_labels.contains(claim.label)) {
      // An open window that is closing keeps its pending part, so the claim can outlast that
      // window while its replacement is being made.
      if (!is_closing(claim.label)) claim.pending.reset();
      ++it;
    } else if (keep_unopened(claim, open_labels, label, inherit_from, now_ms)) {
      ++it;
    } else {
      it = data.claims.erase(it);
    }
  }
}

Result<std::string> claim_slot(WindowSlots& slots, CapturePort& windows, const ScreensThread& screens,
                               const ClaimRequest& request) {
  const std::string_view label = request.label;
  if (!is_market_view_label(label)) return fail(std::string("not a market window"));
  start_screens_thread_once(slots, screens);
  std::optional<std::string_view> inherit_from = request.inherit_from;
  // An unusable inherit label is ignored rather than failing the claim; the label then gets its
  // own slot or a free one.
  if (inherit_from && (!is_market_view_label(*inherit_from) || *inherit_from == label)) inherit_from.reset();

  OpenLabelSet open;
  for (std::string& l : windows.window_labels()) open.insert(std::move(l));
  const std::uint64_t now = slots.clock->slot_ms();
  const auto is_closing = [&windows](std::string_view l) { return windows.is_window_closing(l); };

  std::optional<std::uint32_t> slot;
  std::vector<SlotPlace> places;
  std::vector<std::string> layouts;
  {
    std::lock_guard lock(slots.data_lock);
    SlotData& d = slots.data;
    prune_claims(d, open, is_closing, label, inherit_from, now);
    const bool label_open = is_open(open, label);
    std::optional<PendingClaim> pending;
    if (!label_open || is_closing(label)) {
      pending = PendingClaim{};
      // A window claiming for itself names no opener, so its claim gets the grace period alone.
      if (request.caller != label) pending->opener = std::string(request.caller);
      pending->created_ms = now;
      pending->deadline_ms = add_ms(now, kClaimGraceMs);
      // An open label reaches this branch only when its window is closing, so label_open alone
      // tells that case.
      pending->reclaimed_while_closing = label_open;
    }
    slot = choose_slot(d, label, inherit_from, pending);
    if (slot) {
      if (auto it = d.slots.find(*slot); it != d.slots.end()) places = it->second;
      layouts = collect_layout_keys(d);
    }
  }
  // When every slot is taken the call still succeeds, with a null slot, and the pruning done above
  // stands.
  if (!slot) return std::string(R"({"slot":null,"places":[],"layouts":[]})");
  return R"({"slot":)" + std::to_string(*slot) + R"(,"places":)" + json::compact(places_to_json(places)) +
         R"(,"layouts":)" + json::compact(json::Value(layouts)) + "}";
}

}  // namespace zr::window_slots
