/*
 * Finds which attached monitor each monitor of a saved layout is now. map_layout_to_screens first
 * lets vote_arrangement_offset look for one shift that explains the saved positions, and takes
 * that answer whole when there is one. Otherwise it runs passes over an Assignment, from equal
 * name and signature down to the position of a remembered monitor, and a later pass sees only what
 * the earlier ones left open. Items with no convincing monitor stay none, so callers must handle
 * gaps.
 */
#include "window_slots/screen_match.h"

#include <algorithm>
#include <cmath>

namespace zr::window_slots {

std::string_view name_of(const std::optional<std::string>& name) {
  return name ? std::string_view(*name) : std::string_view();
}
std::string signature_of(const ScreenInfo& s) { return screen_signature(s.width, s.height, s.scale); }
std::string signature_of(const ScreenDesc& s) { return screen_signature(s.width, s.height, s.scale); }

namespace {

// NaN sizes fail the comparisons as well. Positions must be finite because votes compare offsets
// for equality, and NaN never equals itself.
bool sound_entry(const ScreenDesc& e) {
  return std::isfinite(e.x) && std::isfinite(e.y) && e.width > 0 && e.height > 0;
}

bool at(const ScreenInfo& s, double x, double y) { return s.x == x && s.y == y; }

std::optional<std::size_t> first_at_origin_desc(std::span<const ScreenDesc> list) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].x == 0 && list[i].y == 0) return i;
  return std::nullopt;
}
std::optional<std::size_t> first_at_origin_info(std::span<const ScreenInfo> list) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].x == 0 && list[i].y == 0) return i;
  return std::nullopt;
}

// The current assignment and the counts the name passes ask about.
struct Assignment {
  // Both spans are views, so the lists behind them must outlive the Assignment; screen_sigs and
  // used run parallel to screens, of_item to items.
  std::span<const LayoutItem> items;
  std::span<const ScreenInfo> screens;
  std::vector<std::string> screen_sigs;
  ScreenMapping of_item;
  std::vector<bool> used;

  bool signature_unique(const std::string& sig) const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (!of_item[i] && items[i].signature == sig) ++n;
    return n == 1;
  }
  std::optional<std::size_t> sole_free_screen(const std::string& sig) const {
    std::optional<std::size_t> found;
    for (std::size_t s = 0; s < screens.size(); ++s) {
      if (used[s] || screen_sigs[s] != sig) continue;
      if (found) return std::nullopt;
      found = s;
    }
    return found;
  }
  // The one free monitor an unassigned item could take: its signature is
  // unique among the unassigned items and has a sole free monitor.
  std::optional<std::size_t> unique_candidate(std::size_t item) const {
    if (!signature_unique(items[item].signature)) return std::nullopt;
    return sole_free_screen(items[item].signature);
  }
  void assign(std::size_t item, std::size_t screen) {
    of_item[item] = screen;
    used[screen] = true;
  }
  // The list is a snapshot, so a pass can assign items while it loops over it.
  std::vector<std::size_t> unassigned() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (!of_item[i]) out.push_back(i);
    return out;
  }
};

bool layout_has_name(std::span<const LayoutItem> items, std::string_view name) {
  return std::any_of(items.begin(), items.end(), [&](const LayoutItem& it) { return it.name == name; });
}

}  // namespace

// Pairs of a saved and a live monitor with equal signatures vote for the shift between them. Saved
// A at 0 and B at 1920, now at -1920 and 0, give two votes for dx -1920, and that shift wins. At
// least two votes are needed, with no other shift level.
std::optional<ArrangementMatch> vote_arrangement_offset(std::string_view layout, std::span<const ScreenInfo> screens,
                                                        const std::optional<std::vector<ScreenDesc>>& arrangement) {
  if (!arrangement || layout.empty() || arrangement->size() < 2) return std::nullopt;
  const std::vector<ScreenDesc>& arr = *arrangement;
  if (!std::all_of(arr.begin(), arr.end(), sound_entry)) return std::nullopt;
  if (layout_key(arr) != layout) return std::nullopt;

  std::vector<std::string> arr_sigs;
  arr_sigs.reserve(arr.size());
  for (const ScreenDesc& e : arr) arr_sigs.push_back(signature_of(e));
  std::vector<std::string> live_sigs;
  live_sigs.reserve(screens.size());
  for (const ScreenInfo& s : screens) live_sigs.push_back(signature_of(s));

  bool primary_unchanged = false;
  // The monitor at (0, 0) anchors the coordinates: if it kept its name and signature, only a shift
  // of 0 is admitted below.
  const auto pa = first_at_origin_desc(arr);
  const auto pl = first_at_origin_info(screens);
  if (pa && pl)
    primary_unchanged = name_of(arr[*pa].name) == name_of(screens[*pl].name) && arr_sigs[*pa] == live_sigs[*pl];

  struct Vote {
    double dx, dy;
    int count;
  };
  std::vector<Vote> votes;
  for (std::size_t e = 0; e < arr.size(); ++e) {
    for (std::size_t s = 0; s < screens.size(); ++s) {
      if (arr_sigs[e] != live_sigs[s]) continue;
      const double dx = screens[s].x - arr[e].x;
      const double dy = screens[s].y - arr[e].y;
      if (primary_unchanged && (dx != 0 || dy != 0)) continue;
      auto it = std::find_if(votes.begin(), votes.end(), [&](const Vote& v) { return v.dx == dx && v.dy == dy; });
      if (it == votes.end())
        votes.push_back({dx, dy, 1});
      else
        ++it->count;
    }
  }
  int best = 0;
  for (const Vote& v : votes) best = std::max(best, v.count);
  if (best < 2) return std::nullopt;
  // Three equal monitors in a row at 0, 1920 and 3840, with only two left at 0 and 1920, give two
  // votes each to dx 0 and dx -1920. That tie gives no answer unless the anchor has already ruled
  // out the second.
  if (std::count_if(votes.begin(), votes.end(), [&](const Vote& v) { return v.count == best; }) > 1)
    return std::nullopt;
  const Vote& win = *std::find_if(votes.begin(), votes.end(), [&](const Vote& v) { return v.count == best; });

  ArrangementMatch m;
  m.dx = win.dx;
  m.dy = win.dy;
  std::vector<bool> taken(screens.size(), false);
  ScreenMapping found(arr.size());
  for (std::size_t e = 0; e < arr.size(); ++e) {
    for (std::size_t s = 0; s < screens.size(); ++s) {
      // Names are not compared here, which is how a renamed monitor is recognised: signature and
      // shifted position are enough.
      if (live_sigs[s] == arr_sigs[e] && at(screens[s], arr[e].x + m.dx, arr[e].y + m.dy)) {
        found[e] = s;
        taken[s] = true;
        break;
      }
    }
  }
  m.now.resize(arr.size());
  // The looser matches by name wait until the position matches are settled, so they cannot take a
  // monitor already found for another entry. The same name at the expected position comes first,
  // then the same name and signature anywhere.
  for (std::size_t e = 0; e < arr.size(); ++e) {
    if (found[e]) {
      m.now[e] = found[e];
      continue;
    }
    const std::string_view name = name_of(arr[e].name);
    std::optional<std::size_t> pick;
    for (std::size_t s = 0; s < screens.size() && !pick; ++s)
      if (!taken[s] && name_of(screens[s].name) == name && at(screens[s], arr[e].x + m.dx, arr[e].y + m.dy)) pick = s;
    for (std::size_t s = 0; s < screens.size() && !pick; ++s)
      if (!taken[s] && name_of(screens[s].name) == name && live_sigs[s] == arr_sigs[e]) pick = s;
    if (pick) taken[*pick] = true;
    m.now[e] = pick;
  }
  // `now` follows the order of the arrangement and `out` that of the layout key. Marking entries
  // as taken gives two items alike in name and signature an entry each.
  const auto items = split_layout_key(layout);
  std::vector<bool> entry_taken(arr.size(), false);
  m.out.resize(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (std::size_t e = 0; e < arr.size(); ++e) {
      if (entry_taken[e] || name_of(arr[e].name) != items[i].name || arr_sigs[e] != items[i].signature) continue;
      entry_taken[e] = true;
      m.out[i] = m.now[e];
      break;
    }
  }
  return m;
}

std::optional<std::size_t> find_in_arrangement(std::span<const ScreenDesc> arrangement, const ScreenDesc& remembered) {
  const std::string sig = signature_of(remembered);
  const std::string_view name = name_of(remembered.name);
  const auto same = [&](const ScreenDesc& e) { return name_of(e.name) == name && signature_of(e) == sig; };
  // Position is tried first because entries may share name and signature; a remembered monitor
  // whose position differs falls to the second loop.
  for (std::size_t i = 0; i < arrangement.size(); ++i)
    if (same(arrangement[i]) && arrangement[i].x == remembered.x && arrangement[i].y == remembered.y) return i;
  for (std::size_t i = 0; i < arrangement.size(); ++i)
    if (same(arrangement[i])) return i;
  return std::nullopt;
}

// Shifts a saved position by the offset that the assigned monitors show. If an entry saved at 1920
// is live at 0, the offset is -1920 and a position of 3840 becomes 1920. With no arrangement for
// this layout, or nothing to measure, the position comes back as it was.
std::optional<std::pair<double, double>> expected_screen_position(
    double x, double y, std::span<const LayoutItem> items, std::span<const std::optional<std::size_t>> assigned,
    std::span<const ScreenInfo> screens, std::string_view layout,
    const std::optional<std::vector<ScreenDesc>>& arrangement) {
  if (!arrangement || layout_key(*arrangement) != layout) return std::pair(x, y);
  std::vector<std::pair<double, double>> offsets;
  for (std::size_t i = 0; i < items.size() && i < assigned.size(); ++i) {
    if (!assigned[i] || *assigned[i] >= screens.size()) continue;
    const auto entry = std::find_if(arrangement->begin(), arrangement->end(), [&](const ScreenDesc& e) {
      return name_of(e.name) == items[i].name && signature_of(e) == items[i].signature;
    });
    if (entry == arrangement->end()) continue;
    const ScreenInfo& live = screens[*assigned[i]];
    const std::pair<double, double> off(live.x - entry->x, live.y - entry->y);
    if (std::find(offsets.begin(), offsets.end(), off) == offsets.end()) offsets.push_back(off);
  }
  if (offsets.empty()) return std::pair(x, y);
  // Assigned monitors that moved by different amounts show no common shift, so no position can be
  // expected.
  if (offsets.size() > 1) return std::nullopt;
  return std::pair(x + offsets[0].first, y + offsets[0].second);
}

ScreenMapping map_layout_to_screens(std::string_view layout, std::span<const ScreenInfo> screens,
                                    const std::optional<PartnerPairs>& partners, const std::optional<ScreenDesc>& hint,
                                    const std::optional<std::vector<ScreenDesc>>& arrangement) {
  if (auto vote = vote_arrangement_offset(layout, screens, arrangement)) return std::move(vote->out);
  const std::vector<LayoutItem> items = split_layout_key(layout);
  Assignment a{items, screens, {}, ScreenMapping(items.size()), std::vector<bool>(screens.size(), false)};
  a.screen_sigs.reserve(screens.size());
  for (const ScreenInfo& s : screens) a.screen_sigs.push_back(signature_of(s));

  // Exact pass.
  for (std::size_t i = 0; i < items.size(); ++i) {
    // `used` lets a monitor serve one item, so two items alike in name and signature take two
    // different monitors.
    for (std::size_t s = 0; s < screens.size(); ++s) {
      if (a.used[s] || name_of(screens[s].name) != items[i].name || a.screen_sigs[s] != items[i].signature) continue;
      a.assign(i, s);
      break;
    }
  }

  // Name swap: the monitor now called S was known under that name with
  // another size, and the size this item remembers now belongs to S.
  for (std::size_t i : a.unassigned()) {
    const LayoutItem& item = items[i];
    const auto s = a.unique_candidate(i);
    if (!s) continue;
    const std::string_view s_name = name_of(screens[*s].name);
    bool any = false;
    bool same_sig = false;
    for (const LayoutItem& other : items) {
      if (other.name != s_name) continue;
      any = true;
      if (other.signature == item.signature) same_sig = true;
    }
    // Saved A large and B small, now A small and B large: item A's sole candidate is live B, which
    // the layout knew only as small, so they are paired. Item B follows the same way.
    if (any && !same_sig) a.assign(i, *s);
  }

  // New name: the old name now belongs to a monitor of another size, and
  // the remembered size turned up under a name never seen with it.
  for (std::size_t i : a.unassigned()) {
    const LayoutItem& item = items[i];
    const auto s = a.unique_candidate(i);
    if (!s) continue;
    const std::string_view s_name = name_of(screens[*s].name);
    // A name the layout already holds is left to the pass above, and names_seen_together vetoes a
    // pair of names known as two separate monitors.
    if (s_name.empty() || layout_has_name(items, s_name) || names_seen_together(partners, item.name, s_name)) continue;
    const auto t = std::find_if(screens.begin(), screens.end(),
                                [&](const ScreenInfo& scr) { return name_of(scr.name) == item.name; });
    // The old name has to be live with another signature. With A saved as 1920 by 1080, live A at
    // 2560 by 1440 and C at 1920 by 1080, all at one scale, A maps to C. If no monitor is called A
    // any more, this pass leaves the item open.
    if (t != screens.end() && signature_of(*t) != item.signature) a.assign(i, *s);
  }

  // The remembered monitor's own position.
  if (hint) {
    const auto unassigned = a.unassigned();
    const auto free_count = static_cast<std::size_t>(std::count(a.used.begin(), a.used.end(), false));
    // Equal counts mean the open items and the free monitors could pair off completely. A surplus
    // on either side suggests that a monitor came or went, and position would then be weak
    // evidence.
    if (!unassigned.empty() && unassigned.size() == free_count) {
      const std::string hint_sig = signature_of(*hint);
      const std::string_view hint_name = name_of(hint->name);
      const auto it = std::find_if(unassigned.begin(), unassigned.end(), [&](std::size_t i) {
        return items[i].name == hint_name && items[i].signature == hint_sig;
      });
      if (it != unassigned.end()) {
        if (const auto s = a.unique_candidate(*it)) {
          const auto p = expected_screen_position(hint->x, hint->y, items, a.of_item, screens, layout, arrangement);
          if (p && at(screens[*s], p->first, p->second) &&
              !names_seen_together(partners, items[*it].name, name_of(screens[*s].name)))
            a.assign(*it, *s);
        }
      }
    }
  }
  return a.of_item;
}

}  // namespace zr::window_slots
