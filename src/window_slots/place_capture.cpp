/*
 * Turns a window's live geometry into a SlotPlace and puts it at the head of its slot's list,
 * dropping older places it supersedes. capture_window_place reads geometry and monitors through
 * the port, then under one hold of the data lock updates the monitor set, picks a remembered place
 * as reference, builds the new place and swaps the list if it differs. new_place treats collapsed,
 * maximised and ordinary windows apart: the first two take their size from remembered places where
 * they can, because the live rectangle does not show the size to return to. A moved generation
 * count, not the stored flag, leads to a save.
 */
#include "window_slots/place_capture.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "window_slots/place_resolve.h"
#include "window_slots/replan.h"
#include "window_slots/screen_choice.h"
#include "window_slots/screen_match.h"
#include "window_slots/slot_order.h"
#include "window_slots/slot_saver.h"

namespace zr::window_slots {

namespace {

// Physical pixels; the value itself already counts as parked, on either axis.
constexpr double kParked = -30000;
constexpr double kMinSide = 100;

bool fully_mapped(const SlotPlace& place, std::span<const ScreenInfo> screens,
                  const std::optional<PartnerPairs>& partners) {
  const auto mapping = map_layout_to_screens(place.layout, screens, partners, place.screen, place.arrangement);
  // Two remembered monitors against three live ones fail on the count alone; with equal counts,
  // one entry without a counterpart is enough to fail.
  return mapping.size() == screens.size() &&
         std::all_of(mapping.begin(), mapping.end(), [](const auto& m) { return m.has_value(); });
}

std::set<std::string> layout_texts(std::span<const SlotPlace> places) {
  std::set<std::string> out;
  for (const SlotPlace& p : places) out.insert(p.layout);
  return out;
}

// Bundles what the helpers need to know of the window, with scale and panel already converted, so
// that they touch neither the port nor the store.
struct Window {
  shell::WindowGeometry geometry;
  PanelHint hint;
  double scale = 1;  // the window's, 1 when unusable
  double panel = 0;  // physical pixels
};

// The new place of a maximised window: the restored rectangle of a
// remembered place that lands on the same monitor, else the reference's
// size fitted into that monitor's work area, else the whole work area.
std::optional<SlotPlace> maximized_place(const Window& w, std::span<const ScreenInfo> screens,
                                         const std::vector<SlotPlace>& valid, std::optional<std::size_t> reference,
                                         const std::optional<PlaceResolution>& newest,
                                         const std::optional<std::size_t>& preferred,
                                         const std::optional<PartnerPairs>& partners) {
  const Rect rect{round_half_up(w.geometry.x), round_half_up(w.geometry.y),
                  std::max(static_cast<double>(w.geometry.width) - w.panel, 0.0),
                  static_cast<double>(w.geometry.height)};
  const auto hit = screen_for_rect(rect, screens, w.scale, preferred);
  if (!hit) return std::nullopt;
  const ScreenInfo& s = screens[hit->index];
  std::vector<std::size_t> tries;
  // Index 0 is the newest valid place. It goes first; `reference` may be the same index, which
  // merely repeats the test.
  if (newest) tries.push_back(0);
  if (reference) tries.push_back(*reference);
  for (std::size_t i : tries) {
    const auto r = resolve_place(valid[i], screens, partners);
    // A place that resolves to another monitor says nothing about the size to restore on this one.
    if (!r || r->screen != hit->index) continue;
    const double scale = valid[i].scale == 0 ? s.scale : valid[i].scale;
    return maximized_place_from_rect({r->x, r->y, round_half_up(r->width), round_half_up(r->height)}, scale, s);
  }
  if (reference) {
    const SlotPlace& ref = valid[*reference];
    // A reference 800 wide at scale 1 becomes 1600 on a monitor at scale 2, then is cut to the
    // work area. A stored scale of 0 gives a ratio of 1.
    const double ratio = s.scale / (ref.scale == 0 ? s.scale : ref.scale);
    const double width = std::min(s.work_width, round_half_up(ref.width * ratio));
    const double height = std::min(s.work_height, round_half_up(ref.height * ratio));
    // The scaled offset is held inside the work area: with a work area from 0 to 1920, a width of
    // 800 and an offset of 1500, x becomes 1120.
    const double x =
        round_half_up(std::min(s.work_x + s.work_width - width, std::max(s.work_x, s.x + ref.dx.value_or(0) * ratio)));
    const double y = round_half_up(
        std::min(s.work_y + s.work_height - height, std::max(s.work_y, s.y + ref.dy.value_or(0) * ratio)));
    return maximized_place_from_rect({x, y, width, height}, s.scale, s);
  }
  return maximized_place_from_rect({s.work_x, s.work_y, s.work_width, s.work_height}, s.scale, s);
}

// The place a window's geometry stands for, before layout and time.
std::optional<SlotPlace> new_place(const Window& w, std::span<const ScreenInfo> screens,
                                   const std::vector<SlotPlace>& valid, std::optional<std::size_t> reference,
                                   const std::optional<PlaceResolution>& newest,
                                   const std::optional<PartnerPairs>& partners) {
  const std::optional<std::size_t> preferred =
      newest ? std::optional<std::size_t>(newest->screen) : std::optional<std::size_t>();
  const auto x = static_cast<double>(w.geometry.x);
  const auto y = static_cast<double>(w.geometry.y);
  if (w.hint.collapsed) {
    // A collapsed window keeps the newest remembered size at its own scale.
    if (valid.empty()) return std::nullopt;
    // Remembered 600 wide at scale 1, a window now at scale 1.5 is filed as 900 wide.
    const double ratio = w.scale / (valid[0].scale == 0 ? w.scale : valid[0].scale);
    return place_from_rect({x, y, round_half_up(valid[0].width * ratio), round_half_up(valid[0].height * ratio)},
                           w.scale, screens, preferred);
  }
  if (w.geometry.maximized) return maximized_place(w, screens, valid, reference, newest, preferred, partners);
  const double width = std::max(static_cast<double>(w.geometry.width) - w.panel, 0.0);
  const auto height = static_cast<double>(w.geometry.height);
  // Measured without the panel: a window 380 wide with a 300 pixel panel leaves 80 and is not
  // filed.
  if (width < kMinSide || height < kMinSide) return std::nullopt;
  return place_from_rect({x, y, width, height}, w.scale, screens, preferred);
}

}  // namespace

SlotPlace maximized_place_from_rect(const Rect& rect, double scale, const ScreenInfo& screen) {
  SlotPlace p;
  p.x = round_half_up(rect.x);
  p.y = round_half_up(rect.y);
  p.width = round_half_up(rect.width);
  p.height = round_half_up(rect.height);
  p.scale = stored_scale(scale);
  p.maximized = true;
  p.screen = ScreenDesc{screen.name, screen.x, screen.y, screen.width, screen.height, screen.scale};
  // Offsets from the monitor's corner, which resolve_place later adds to wherever that monitor
  // then lies.
  p.dx = p.x - screen.x;
  p.dy = p.y - screen.y;
  return p;
}

CaptureResult capture_window_place(const std::shared_ptr<WindowSlots>& slots, CapturePort& port, std::string_view label,
                                   bool placed) {
  CaptureResult result;
  if (!label_has_slot(*slots, label)) return result;
  const auto geometry = port.window_geometry(label);
  if (!geometry) return result;
  Window w{*geometry, {}, 1, 0};
  bool closing = false;
  {
    // A short hold for the hint and the closing flag, released before the port is asked for the
    // monitors.
    std::lock_guard lock(slots->data_lock);
    if (auto it = slots->data.panel_hints.find(label); it != slots->data.panel_hints.end()) w.hint = it->second;
    closing = port.is_window_closing(label);  // its own lock, after the data lock
  }
  if (w.geometry.minimized || (!w.geometry.visible && !placed) || closing) return result;
  if (w.geometry.width == 0 || w.geometry.height == 0) return result;
  // Also catches a NaN or infinite scale, which would spoil the panel width and every ratio after
  // it.
  w.scale = std::isfinite(w.geometry.scale) && w.geometry.scale > 0 ? w.geometry.scale : 1.0;
  w.panel = round_half_up(w.hint.panel_logical * w.scale);
  const std::vector<ScreenInfo> monitors = port.window_monitors(label);
  if (monitors.empty()) return result;
  const double now = slots->clock->wall_ms();
  const std::uint64_t mono = slots->clock->slot_ms();

  std::uint64_t g0 = 0;
  {
    std::lock_guard lock(slots->data_lock);
    SlotData& d = slots->data;
    // Compared after the lambda, so a generation moved by an earlier step in it is saved even when
    // this capture stores nothing.
    g0 = d.generation;
    // A lambda, so that its early returns skip only the capture and still reach the generation
    // check.
    [&] {
      const auto slot = find_slot_for_label(d, label);
      if (!slot) return;
      const std::string key = current_layout_key(monitors);
      const auto outcome = set_screens(d, key, monitors, mono);
      if (outcome == ScreensOutcome::Pending) return;
      // Noted before the remaining exits, so record_slot_place learns of the change even if this
      // window is not filed.
      if (outcome == ScreensOutcome::Replanned) result.screens_changed = true;
      if (auto it = d.sorting_until.find(label); it != d.sorting_until.end() && mono < it->second) return;
      const auto stored_it = d.slots.find(*slot);
      const std::vector<SlotPlace> stored = stored_it == d.slots.end() ? std::vector<SlotPlace>{} : stored_it->second;
      (void)partner_cache(d);
      // A reference into the store, not a copy: it goes empty when `co_present_names` is reset
      // below, so the old places have to be mapped before that.
      const std::optional<PartnerPairs>& partners = d.co_present_names;
      const std::vector<SlotPlace> valid = newest_valid_places(stored);
      if (w.geometry.x <= kParked || w.geometry.y <= kParked) return;

      std::optional<std::size_t> reference;
      std::optional<PlaceResolution> newest;
      if (!valid.empty()) {
        const auto same_key =
            std::find_if(valid.begin(), valid.end(), [&](const SlotPlace& p) { return p.layout == key; });
        // A place filed under exactly this layout is preferred; ranking is used only when there is
        // none.
        reference = same_key != valid.end() ? static_cast<std::size_t>(same_key - valid.begin())
                                            : rank_places(valid, monitors, partners);
        newest = resolve_place(valid[0], monitors, partners);
      }
      auto place = new_place(w, monitors, valid, reference, newest, partners);
      // Repeats the size check for collapsed and maximised places, which skip the one in
      // new_place. The negated form rejects NaN as well.
      if (!place || !std::isfinite(place->x) || !std::isfinite(place->y) || !(place->width >= kMinSide) ||
          !(place->height >= kMinSide))
        return;
      place->layout = key;
      place->arrangement = snapshot_arrangement(monitors);
      place->at = now;

      // The list runs newest first, which is why index 0 is read as the newest elsewhere.
      std::vector<SlotPlace> next{std::move(*place)};
      for (const SlotPlace& old : valid) {
        if (next.size() == kMaxPlacesPerSlot) break;
        if (old.layout == key) continue;
        // A layout that maps completely onto the present monitors is the same setup under another
        // text, so the new place supersedes it. With current layout A and an unmappable B, the
        // list becomes new A, then B.
        if (!old.layout.empty() && fully_mapped(old, monitors, partners)) continue;
        // Without a layout there is nothing to map, so being resolvable on the present monitors
        // decides instead.
        if (old.layout.empty() && resolve_place(old, monitors, partners)) continue;
        next.push_back(old);
      }
      if (places_unchanged(stored, next)) return;
      // Dropped only when the set of layout texts differs; a mere move or resize within known
      // layouts keeps the cache.
      if (layout_texts(stored) != layout_texts(next)) d.co_present_names.reset();
      d.slots[*slot] = std::move(next);
      ++d.generation;
      result.stored = true;
    }();
    if (d.generation == g0) return result;
  }
  // Reached with the data lock released.
  request_slots_save(slots);
  return result;
}

}  // namespace zr::window_slots
