#include "window_slots/slot_rows.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "window_slots/slot_document.h"
#include "window_slots/slot_saver.h"

namespace zr::window_slots {

namespace {

// The one-time import of the places the interface kept in its own storage:
// only slots without places are filled, and the import counts as done even
// when nothing in `places` was usable.
bool import_places(const std::shared_ptr<WindowSlots>& slots, const json::Value& places) {
  SlotMap parsed = parse_slot_map(places);
  {
    std::lock_guard lock(slots->data_lock);
    SlotData& d = slots->data;
    if (d.imported) return false;
    d.imported = true;
    ++d.generation;
    d.co_present_names.reset();
    for (auto& [slot, list] : parsed) {
      std::vector<SlotPlace>& stored = d.slots[slot];
      if (stored.empty()) stored = std::move(list);
    }
  }
  request_slots_save(slots);
  return true;
}

json::Value places_of(WindowSlots& slots, std::uint32_t slot) {
  std::vector<SlotPlace> copy;
  {
    std::lock_guard lock(slots.data_lock);
    if (auto it = slots.data.slots.find(slot); it != slots.data.slots.end()) copy = it->second;
  }
  return places_to_json(copy);
}

}  // namespace

cmd::RowList window_slot_rows(std::shared_ptr<WindowSlots> slots) {
  cmd::RowList rows;
  rows.push_back(cmd::RowDef{
      .id = cmd::CommandId::window_slot_places,
      .args = {{"slot", cmd::ArgType::U32}},
      .rule = cmd::RuleKind::NotStats,
      .body = [slots](const cmd::Call& call) -> cmd::Answer {
        if (!slots) return fail(cmd::unavailable_text(call.id));
        return places_of(*slots, call.args.u32("slot"));
      },
  });
  rows.push_back(cmd::RowDef{
      .id = cmd::CommandId::window_slot_import,
      .args = {{"places", cmd::ArgType::Value}},
      .rule = cmd::RuleKind::NotStats,
      .body = [slots](const cmd::Call& call) -> cmd::Answer {
        if (!slots) return fail(cmd::unavailable_text(call.id));
        return json::Value(import_places(slots, call.args.value("places")));
      },
  });
  return rows;
}

}  // namespace zr::window_slots
