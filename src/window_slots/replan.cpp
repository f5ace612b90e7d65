/*
 * Follows monitors through name changes and rewrites the stored names to match. set_screens passes
 * a probe to settle_screen_key and re-plans on the first key and on a settled change.
 * replan_for_screens first gathers renames, by comparing the previous monitors with the current
 * ones and then by voting over saved arrangements, and only then rewrites seen sets and slots.
 * That order matters, since the votes read the same stored data that is rewritten afterwards.
 */
#include "window_slots/replan.h"

#include <algorithm>
#include <utility>

#include "window_slots/screen_choice.h"
#include "window_slots/screen_match.h"
#include "window_slots/slot_order.h"

namespace zr::window_slots {

namespace {

using RenameSource = std::pair<std::string, std::string>;  // name, signature

// Renames from the previous monitors to the current ones, and the swaps
// they complete.
std::vector<ScreenRename> direct_renames(std::span<const ScreenInfo> previous, std::span<const ScreenInfo> current) {
  std::vector<ScreenRename> renames;
  const std::string prev_key = current_layout_key(previous);
  const std::vector<LayoutItem> items = split_layout_key(prev_key);
  // The previous set serves as a saved layout here, with its own arrangement, so the passes that
  // recognise a stored monitor also recognise one that was just renamed.
  const auto mapping =
      map_layout_to_screens(prev_key, current, std::nullopt, std::nullopt, snapshot_arrangement(previous));
  const auto name_count = [&](std::string_view name) {
    return std::count_if(items.begin(), items.end(), [&](const LayoutItem& it) { return it.name == name; });
  };
  for (std::size_t i = 0; i < items.size() && i < mapping.size(); ++i) {
    if (!mapping[i]) continue;
    const std::string_view now_name = name_of(current[*mapping[i]].name);
    const LayoutItem& item = items[i];
    // A name that several previous monitors shared is skipped, because it does not tell which of
    // them was renamed.
    if (now_name.empty() || item.name.empty() || now_name == item.name || name_count(item.name) != 1) continue;
    renames.push_back({item.name, item.signature, std::string(now_name)});
  }

  // Two monitors exchanged names while the previous set showed only one.
  std::vector<bool> matched(current.size(), false);
  for (const auto& m : mapping)
    if (m) matched[*m] = true;
  // The bound is fixed before the loop appends, so swaps found here are not examined again.
  const std::size_t direct = renames.size();
  for (std::size_t r = 0; r < direct; ++r) {
    // This must be a copy: the push_back below may reallocate the vector and would leave a
    // reference dangling.
    const ScreenRename rename = renames[r];
    // Say only A was attached before, that monitor is now called B, and an unmatched monitor is
    // now called A. The list already holds A to B, and the loop adds B to A with the other
    // monitor's signature, so places stored for it under B follow too. A new name that the
    // previous set already held is skipped.
    if (name_count(rename.to_name) > 0) continue;
    std::optional<std::size_t> only;
    std::size_t count = 0;
    for (std::size_t s = 0; s < current.size(); ++s) {
      if (matched[s] || name_of(current[s].name) != rename.from_name) continue;
      ++count;
      only = s;
    }
    if (count == 1) renames.push_back({rename.to_name, signature_of(current[*only]), rename.from_name});
  }
  return renames;
}

// Renames that saved arrangements show, where every source agrees.
void arrangement_renames(const SlotData& data, std::span<const ScreenInfo> current,
                         std::vector<ScreenRename>& renames) {
  std::set<RenameSource> known;
  for (const ScreenRename& r : renames) known.emplace(r.from_name, r.from_signature);
  struct Candidate {
    RenameSource source;
    std::optional<std::string> to;  // none: conflicting
  };
  std::vector<Candidate> candidates;
  const auto consider = [&](std::string_view key, const std::vector<ScreenDesc>& arr) {
    const auto vote = vote_arrangement_offset(key, current, arr);
    if (!vote) return;
    for (std::size_t e = 0; e < arr.size(); ++e) {
      if (!vote->now[e]) continue;
      const std::string_view entry_name = name_of(arr[e].name);
      const std::string_view now_name = name_of(current[*vote->now[e]].name);
      if (entry_name.empty() || now_name.empty() || entry_name == now_name) continue;
      const std::string sig = signature_of(arr[e]);
      RenameSource source(std::string(entry_name), sig);
      if (known.contains(source)) continue;
      const auto twins = std::count_if(arr.begin(), arr.end(), [&](const ScreenDesc& other) {
        return name_of(other.name) == entry_name && signature_of(other) == sig;
      });
      // Two entries alike in name and signature cannot be told apart by a rename, which is matched
      // on just those two.
      if (twins > 1) continue;
      auto it =
          std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.source == source; });
      // The first arrangement proposes a name and later ones must agree. If one turns A into B and
      // another turns A into C, `to` is cleared and stays cleared, so a later arrangement cannot
      // revive it.
      if (it == candidates.end())
        candidates.push_back({std::move(source), std::string(now_name)});
      else if (it->to && *it->to != now_name)
        it->to.reset();
    }
  };
  for (const auto& entry : data.slots)
    for (const SlotPlace& place : entry.second)
      if (place.arrangement) consider(place.layout, *place.arrangement);
  for (const auto& set : data.seen) consider(layout_key(set), set);
  for (Candidate& c : candidates)
    if (c.to) renames.push_back({c.source.first, c.source.second, std::move(*c.to)});
}

// The collected renames go first, and the arrangement vote then works on the copy they produced,
// so it only has to find what they left.
SlotPlace rewritten(const SlotPlace& place, std::span<const ScreenRename> renames,
                    std::span<const ScreenInfo> current) {
  SlotPlace out = renames.empty() ? place : rename_screens_in_place(place, renames);
  if (auto renamed = rename_arrangement_screens(out, current)) out = std::move(*renamed);
  return out;
}

bool seen_equal(const std::vector<std::vector<ScreenDesc>>& a, const std::vector<std::vector<ScreenDesc>>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!screen_lists_equal(a[i], b[i])) return false;
  return true;
}

}  // namespace

std::string_view outcome_text(ScreensOutcome outcome) {
  switch (outcome) {
    case ScreensOutcome::Unchanged:
      return "unchanged";
    case ScreensOutcome::Pending:
      return "pending";
    case ScreensOutcome::Replanned:
      return "re-planned";
  }
  return "unchanged";
}

bool screen_infos_equal(std::span<const ScreenInfo> a, std::span<const ScreenInfo> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const ScreenInfo& p = a[i];
    const ScreenInfo& q = b[i];
    if (p.name != q.name || p.x != q.x || p.y != q.y || p.width != q.width || p.height != q.height ||
        p.scale != q.scale || p.work_x != q.work_x || p.work_y != q.work_y || p.work_width != q.work_width ||
        p.work_height != q.work_height)
      return false;
  }
  return true;
}

void push_seen_screens(std::set<std::string>& keys, std::vector<std::vector<ScreenDesc>>& seen,
                       std::optional<std::vector<ScreenDesc>> set) {
  if (!set || set->size() < 2) return;
  if (!keys.insert(layout_key(*set)).second) return;
  seen.push_back(std::move(*set));
}

ScreensOutcome set_screens(SlotData& data, std::string_view key, std::span<const ScreenInfo> screens,
                           std::uint64_t now_ms) {
  if (key.empty() || screens.empty()) return ScreensOutcome::Unchanged;
  // With no stable key yet, the verdict is of no interest, and only saved arrangements can supply
  // renames. The caller is told Unchanged even if this pass rewrote places.
  if (!data.layout_watch.stable_key) {
    (void)settle_screen_key(data.layout_watch, key, now_ms);
    replan_for_screens(data, std::nullopt, screens);
    data.current_screens = std::vector<ScreenInfo>(screens.begin(), screens.end());
    return ScreensOutcome::Unchanged;
  }
  switch (settle_screen_key(data.layout_watch, key, now_ms)) {
    case LayoutVerdict::Pending:
      return ScreensOutcome::Pending;
    case LayoutVerdict::Unchanged:
      if (!data.current_screens || !screen_infos_equal(*data.current_screens, screens))
        data.current_screens = std::vector<ScreenInfo>(screens.begin(), screens.end());
      return ScreensOutcome::Unchanged;
    case LayoutVerdict::Changed:
      break;
  }
  const std::optional<std::vector<ScreenInfo>> previous = data.current_screens;
  // The old names are still needed here, so current_screens is replaced only afterwards.
  replan_for_screens(data, previous, screens);
  data.current_screens = std::vector<ScreenInfo>(screens.begin(), screens.end());
  return ScreensOutcome::Replanned;
}

void replan_for_screens(SlotData& data, const std::optional<std::vector<ScreenInfo>>& previous,
                        std::span<const ScreenInfo> current) {
  std::vector<ScreenRename> renames;
  if (previous && !previous->empty()) renames = direct_renames(*previous, current);
  arrangement_renames(data, current, renames);

  std::set<std::string> keys;
  std::vector<std::vector<ScreenDesc>> seen;
  // The current set goes in first, so it wins over an older set with the same key and survives the
  // cut to kMaxSeenSets.
  push_seen_screens(keys, seen, snapshot_arrangement(current));
  std::vector<std::vector<ScreenDesc>> older;
  if (previous)
    if (auto arr = snapshot_arrangement(*previous)) older.push_back(std::move(*arr));
  older.insert(older.end(), data.seen.begin(), data.seen.end());
  for (std::vector<ScreenDesc>& set : older) {
    // A seen set is wrapped as a place so that rewritten can treat it like one; its key has to be
    // built before the set is moved away.
    SlotPlace as_place;
    as_place.layout = layout_key(set);
    as_place.arrangement = std::move(set);
    push_seen_screens(keys, seen, rewritten(as_place, renames, current).arrangement);
  }
  if (seen.size() > kMaxSeenSets) seen.resize(kMaxSeenSets);
  bool changed = !seen_equal(seen, data.seen);
  data.seen = std::move(seen);

  for (auto& entry : data.slots) {
    const std::vector<SlotPlace> valid = newest_valid_places(entry.second);
    if (valid.empty()) continue;
    std::vector<SlotPlace> next;
    next.reserve(valid.size());
    bool slot_changed = false;
    for (const SlotPlace& place : valid) {
      next.push_back(rewritten(place, renames, current));
      if (!places_equal(next.back(), place)) slot_changed = true;
    }
    // An unchanged slot keeps its stored list as it is; the list from newest_valid_places is not
    // written back.
    if (!slot_changed) continue;
    std::vector<SlotPlace> kept;
    std::set<std::string> layouts;
    for (SlotPlace& place : next) {
      // Renaming can bring two places under one key, as when A becomes B and the slot already had
      // a place for B. The first in the list, the newest, stays; places with an empty layout are
      // all kept.
      if (!place.layout.empty() && !layouts.insert(place.layout).second) continue;
      kept.push_back(std::move(place));
    }
    entry.second = std::move(kept);
    changed = true;
  }
  // The generation rises once per call, however many slots changed.
  if (changed) {
    ++data.generation;
    data.co_present_names.reset();
  }
}

}  // namespace zr::window_slots
