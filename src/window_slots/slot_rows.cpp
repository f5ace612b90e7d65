/*
 * Builds the table rows through which the window-slot commands reach one shared store. Each row
 * pairs a command's arguments, window rule and run mode with a body that reads the call, passes it
 * to a store function and wraps the reply as an answer. The bodies outlive window_slot_rows, so
 * they capture their pointers by value. Whether a port is present is decided once, while the rows
 * are built, and not again at each call.
 */
#include "window_slots/slot_rows.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "window_slots/record_commands.h"
#include "window_slots/slot_document.h"
#include "window_slots/slot_saver.h"
#include "window_slots/unopened.h"

namespace zr::window_slots {

namespace {

using enum cmd::ArgType;
using cmd::CommandId;

// For commands a window calls about itself: the label may be left out and then defaults to the
// caller's.
constexpr cmd::ArgSpec kOwnLabel{"label", OptionalText, cmd::ArgDefault::CallerLabel};
constexpr cmd::ArgSpec kLabel{"label", Text};

// The one-time import of the places the interface kept in its own storage:
// only slots without places are filled, and the import counts as done even
// when nothing in `places` was usable.
bool import_places(const std::shared_ptr<WindowSlots>& slots, const json::Value& places) {
  // Parsed before the lock is taken, so a large import does not hold up other users of the store.
  SlotMap parsed = parse_slot_map(places);
  {
    std::lock_guard lock(slots->data_lock);
    SlotData& d = slots->data;
    // The flag is tested and set under one lock, so of two imports arriving together only one
    // fills slots and the other gets false.
    if (d.imported) return false;
    d.imported = true;
    ++d.generation;
    d.co_present_names.reset();
    for (auto& [slot, list] : parsed) {
      // operator[] creates the slot if it is new, and its list then counts as empty. A slot that
      // already holds places keeps them all: the imported list is dropped, not merged.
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
    // find rather than operator[], so asking for an unknown slot adds nothing to the map and
    // answers with an empty list.
    if (auto it = slots.data.slots.find(slot); it != slots.data.slots.end()) copy = it->second;
  }
  return places_to_json(copy);
}

// Turns a failed result into a failed answer and a successful one into a JSON boolean, so a plain
// false stays distinct from an error.
cmd::Answer from(Result<bool> r) {
  if (!r) return fail(r.error());
  return json::Value(*r);
}

// The row's body, or the unavailable text while `ready` is false.
cmd::Body guarded(bool ready, CommandId id, cmd::Body body) {
  // The body is already built when this runs, possibly around null pointers. That is harmless as
  // long as building it only captures them; a body that dereferences a port in its capture list
  // would break this.
  if (!ready) return cmd::unavailable_body(id);
  return body;
}

}  // namespace

cmd::RowList window_slot_rows(WindowSlotRowsDeps deps) {
  const auto slots = deps.slots;
  const auto capture = deps.capture;
  const auto windows = deps.openings.windows;
  // Rows that need only the store test `slots` alone, so they still work when a port is absent.
  const bool has_capture = slots && capture;
  const bool has_windows = slots && windows;
  cmd::RowList rows;
  // Appends one row. `own` is kept as a view, so it must refer to text that outlives the rows, as
  // the string literals below do.
  const auto row = [&rows](CommandId id, std::vector<cmd::ArgSpec> args, cmd::RuleKind rule, cmd::Body body,
                           cmd::RunMode run = cmd::RunMode::Main, std::string_view own = {}) {
    rows.push_back(cmd::RowDef{.id = id,
                               .args = std::move(args),
                               .rule = rule,
                               .run = run,
                               .own_window_refusal = own,
                               .body = std::move(body)});
  };
  using enum cmd::RuleKind;
  constexpr cmd::RunMode kMain = cmd::RunMode::Main;

  row(CommandId::window_slot_places, {{"slot", U32}}, NotStats,
      guarded(slots != nullptr, CommandId::window_slot_places,
              [slots](const cmd::Call& call) -> cmd::Answer { return places_of(*slots, call.args.u32("slot")); }));
  row(CommandId::window_slot_import, {{"places", Value}}, NotStats,
      guarded(slots != nullptr, CommandId::window_slot_import, [slots](const cmd::Call& call) -> cmd::Answer {
        return json::Value(import_places(slots, call.args.value("places")));
      }));

  row(CommandId::window_slot_claim, {kLabel, {"inheritFrom", OptionalText}}, NotStats,
      guarded(has_capture, CommandId::window_slot_claim,
              [slots, capture, screens = deps.screens](const cmd::Call& call) -> cmd::Answer {
                const ClaimRequest request{.caller = call.caller.label,
                                           .label = call.args.text("label"),
                                           .inherit_from = call.args.optional_text("inheritFrom")};
                // The reply is a string handed on through json_text_answer; wrapping it in
                // json::Value like the other replies would quote it as a JSON string.
                Result<std::string> reply = claim_slot(*slots, *capture, screens, request);
                if (!reply) return fail(reply.error());
                return cmd::json_text_answer(std::move(*reply));
              }));
  row(CommandId::window_slot_release, {kLabel}, NotStats,
      guarded(slots != nullptr, CommandId::window_slot_release, [slots](const cmd::Call& call) -> cmd::Answer {
        return json::Value(release_market_claim(*slots, call.args.text("label")));
      }));
  row(CommandId::window_slot_hint, {kOwnLabel, {"panelLogical", Number}, {"collapsed", Boolean}}, OwnWindow,
      guarded(has_capture, CommandId::window_slot_hint,
              [slots, capture](const cmd::Call& call) -> cmd::Answer {
                // The label comes from the caller and not from the argument, so the body can act
                // only on the calling window. The other OwnWindow rows do the same.
                return from(hint_own_place(slots, *capture, call.caller.label, call.args.number("panelLogical"),
                                           call.args.boolean("collapsed")));
              }),
      kMain, "a window describes only itself");
  row(CommandId::window_slot_record, {kOwnLabel, {"placed", OptionalBoolean}}, OwnWindow,
      guarded(has_capture, CommandId::window_slot_record,
              [slots, capture](const cmd::Call& call) -> cmd::Answer {
                // An absent `placed` counts as false.
                return json::Value(record_own_place(slots, *capture, call.caller.label,
                                                    call.args.optional_boolean("placed").value_or(false)));
              }),
      kMain, "a window records only itself");
  row(CommandId::window_slot_sorting, {kOwnLabel, {"begin", Boolean}}, OwnWindow,
      guarded(has_capture, CommandId::window_slot_sorting,
              [slots, capture](const cmd::Call& call) -> cmd::Answer {
                return json::Value(sort_own_place(slots, *capture, call.caller.label, call.args.boolean("begin")));
              }),
      kMain, "a window sorts only itself");
  row(CommandId::window_slot_unopened, {kLabel}, NotStats,
      guarded(has_capture, CommandId::window_slot_unopened, [slots, capture](const cmd::Call& call) -> cmd::Answer {
        return json::Value(unopened_market_window(*slots, *capture, call.args.text("label")));
      }));

  row(CommandId::window_slot_opening, {kLabel}, NotStats,
      guarded(has_windows, CommandId::window_slot_opening,
              [slots, ports = deps.openings](const cmd::Call& call) -> cmd::Answer {
                return json::Value(register_opening(slots, ports, call.args.text("label")));
              }));
  row(CommandId::window_slot_opener_move, {kLabel, {"x", Number}, {"y", Number}}, NotStats,
      guarded(has_windows, CommandId::window_slot_opener_move, [slots, windows](const cmd::Call& call) -> cmd::Answer {
        return json::Value(
            opener_move(*slots, *windows, call.args.text("label"), call.args.number("x"), call.args.number("y")));
      }));
  row(CommandId::window_slot_placing, {kOwnLabel}, OwnWindow,
      guarded(slots != nullptr, CommandId::window_slot_placing,
              [slots](const cmd::Call& call) -> cmd::Answer {
                return json::Value(mark_placing(*slots, call.caller.label));
              }),
      kMain, "a window places only itself");
  // Unlike the other rows with an optional label, this one is not OwnWindow, and its body uses the
  // label when one is given: a window may reveal another, or itself by leaving the label out.
  row(CommandId::window_slot_reveal, {kOwnLabel}, NotStats,
      guarded(has_windows, CommandId::window_slot_reveal, [slots, windows](const cmd::Call& call) -> cmd::Answer {
        const auto label = call.args.optional_text("label");
        return json::Value(reveal_opening(*slots, *windows, label ? *label : std::string_view(call.caller.label)));
      }));
  // The one row that runs as a task instead of on the main thread. It holds the store weakly, so
  // neither the row nor a wait in progress keeps the store alive through this capture; await_shown
  // receives the weak pointer itself.
  row(CommandId::window_slot_await_shown, {kLabel, {"timeoutMs", Integer}}, NotStats,
      guarded(has_windows, CommandId::window_slot_await_shown,
              [weak = std::weak_ptr<WindowSlots>(slots), ports = deps.openings](const cmd::Call& call) -> cmd::Answer {
                return json::Value(await_shown(weak, ports, call.args.text("label"), call.args.integer("timeoutMs")));
              }),
      cmd::RunMode::Task);
  return rows;
}

}  // namespace zr::window_slots
