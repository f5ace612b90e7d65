/*
 * Turns page announcements about windows into queued journal records and into changes of the
 * opener map, the closing set and the window-slot state. Each command body runs a check and, when
 * it passes, an effect, and answers null either way, so the answer does not tell a refusal from a
 * success. An opening announcement stores the caller as the label's opener, and the opened and
 * open-failed commands are accepted only while that entry matches. Closing and closed work on the
 * closing set instead and do not consult the openers.
 */
#include "crash_report/window_records.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "crash_report/journal.h"
#include "crash_report/journal_thread.h"

namespace zr::journal {

namespace {

constexpr std::string_view kSeparator = "::::";

// Counts the pieces between separators, without overlap: "a::::b::::c" gives 3, and a text with no
// separator, even an empty one, gives 1.
std::size_t part_count(std::string_view text) {
  std::size_t parts = 1;
  for (std::size_t at = text.find(kSeparator); at != std::string_view::npos;
       at = text.find(kSeparator, at + kSeparator.size()))
    ++parts;
  return parts;
}

// The text must hold at least one separator: without one, find returns npos and the added length
// wraps round. For "a::::marketView::::b", first is 5 and the next separator is at 15, so 10
// characters are taken.
std::string_view middle_part(std::string_view text) {
  const std::size_t first = text.find(kSeparator) + kSeparator.size();
  return text.substr(first, text.find(kSeparator, first) - first);
}

}  // namespace

std::string_view window_kind_of_label(std::string_view label) {
  if (label == "main") return "main";
  if (rules::is_stats_window(label)) return "radar";
  const std::size_t parts = part_count(label);
  if (parts == 2) return "singleLadder";
  if (parts == 3) {
    const std::string_view middle = middle_part(label);
    for (std::string_view kind : {"marketView", "marketInsightView", "marketChartsView"})
      if (middle == kind) return kind;
    return "other";
  }
  // Reached with one part or with four and more. A label such as "a:::b" has three colons, too few
  // for the separator, so it counts as one part and is caught here.
  if (label.find(":::") != std::string_view::npos) return "marketUndock";
  return "unknown";
}

void record_window_event(std::string_view kind, std::string_view phase, std::optional<std::uint64_t> alive) {
  // fetch_add hands each event its own number, but queueing is a separate step, so records from
  // two threads can be queued out of number order.
  const std::uint64_t w = WINDOW_EVENT_COUNT().fetch_add(1);
  Record record{{"k", "win"}, {"w", w}, {"kind", kind}, {"ph", phase}};
  record["alive"] = alive ? Record(*alive) : Record(nullptr);
  queue_journal_record(std::move(record));
}

void WindowOpeners::note_opening(std::string label, std::string opener) {
  std::lock_guard lock(mu_);
  openers_.insert_or_assign(std::move(label), std::move(opener));
}

bool WindowOpeners::opened_by(std::string_view label, std::string_view opener) const {
  std::lock_guard lock(mu_);
  const auto it = openers_.find(label);
  return it != openers_.end() && it->second == opener;
}

void WindowOpeners::forget(std::string_view label) {
  std::lock_guard lock(mu_);
  if (auto it = openers_.find(label); it != openers_.end()) openers_.erase(it);
}

void confirm_opened_window(SlotOpenings& slots, std::string_view label) {
  {
    const auto held = slots.lock_claims();
    slots.confirm_claims(label);
  }
  // The claims lock went with the block above, so this function never holds both locks; the clock
  // is read with neither held.
  const std::uint64_t now = slots.clock_ms();
  const auto held = slots.lock_openings();
  slots.stamp_opened(label, now);
}

cmd::RowList window_record_rows(WindowRecordsDeps deps) {
  // The bodies share one copy of the deps, which lives as long as a row does; openers and closing
  // are plain pointers in it and must outlive the table.
  auto shared = std::make_shared<WindowRecordsDeps>(std::move(deps));
  using Check = bool (*)(const WindowRecordsDeps&, const cmd::Call&, const std::string&);
  using Effect = void (*)(const WindowRecordsDeps&, const cmd::Call&, const std::string&);
  const auto row = [shared](cmd::CommandId id, Check allowed, Effect effect) {
    return cmd::RowDef{
        .id = id,
        .args = {{"label", cmd::ArgType::Text}},
        .rule = cmd::RuleKind::StatsIgnored,
        .body = [shared, allowed, effect](const cmd::Call& call) -> cmd::Answer {
          const std::string& label = call.args.text("label");
          if (allowed(*shared, call, label)) effect(*shared, call, label);
          return json::Value();
        },
    };
  };
  const Check own_or_main = [](const WindowRecordsDeps&, const cmd::Call& call, const std::string& label) {
    return call.caller.label == label || call.caller.label == "main";
  };
  const Check from_opener = [](const WindowRecordsDeps& d, const cmd::Call& call, const std::string& label) {
    return d.openers->opened_by(label, call.caller.label);
  };
  cmd::RowList rows;
  rows.push_back(row(
      cmd::CommandId::notify_window_opening,
      [](const WindowRecordsDeps& d, const cmd::Call&, const std::string& label) {
        return !(d.window_exists && d.window_exists(label));
      },
      [](const WindowRecordsDeps& d, const cmd::Call& call, const std::string& label) {
        d.openers->note_opening(label, call.caller.label);
        record_window_event(window_kind_of_label(label), "opening", std::nullopt);
      }));
  rows.push_back(row(cmd::CommandId::notify_window_opened, from_opener,
                     [](const WindowRecordsDeps& d, const cmd::Call&, const std::string& label) {
                       record_window_event(window_kind_of_label(label), "opened", std::nullopt);
                       if (d.slots) confirm_opened_window(*d.slots, label);
                     }));
  rows.push_back(row(cmd::CommandId::notify_window_open_failed, from_opener,
                     [](const WindowRecordsDeps& d, const cmd::Call&, const std::string& label) {
                       record_window_event(window_kind_of_label(label), "open-failed", std::nullopt);
                       if (d.slots) d.slots->mark_unopened(label);
                       d.openers->forget(label);
                     }));
  rows.push_back(row(cmd::CommandId::notify_window_closing, own_or_main,
                     [](const WindowRecordsDeps& d, const cmd::Call&, const std::string& label) {
                       d.closing->add(label);
                       record_window_event(window_kind_of_label(label), "closing", std::nullopt);
                     }));
  // Ends what closing began: the label leaves the closing set, and no journal record is queued.
  rows.push_back(
      row(cmd::CommandId::notify_window_closed, own_or_main,
          [](const WindowRecordsDeps& d, const cmd::Call&, const std::string& label) { d.closing->forget(label); }));
  return rows;
}

}  // namespace zr::journal
