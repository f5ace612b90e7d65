/*
 * Turns row definitions into a command table. Each rule kind becomes a callable window rule, and
 * put builds a Row from a RowDef and stores it unless its command is already claimed. table_of
 * throws on the first problem, while join_rows gathers the problems and then adds one for each
 * command left without a row. Both keep their claims in an array indexed by command id, because
 * the table's own set would replace an earlier row.
 */
#include "commands/command_table.h"

#include <nlohmann/json.hpp>

#include <array>
#include <stdexcept>
#include <utility>

#include "commands/window_rules.h"

namespace zr::cmd {

namespace {

using enum ArgType;
using enum CommandId;

std::optional<Answer> own_window(const Call& call, std::string_view refusal) {
  // The stats check comes first, so a stats window gets that refusal even when it names its own
  // label.
  if (auto refused = rule_not_stats(call)) return refused;
  const auto label = call.args.optional_text("label");
  // An absent or null label passes. For a caller labelled "main", the label "main" passes and
  // "other" is answered with the refusal text.
  if (label && *label != call.caller.label) return Answer(fail(std::string(refusal)));
  return std::nullopt;
}

// The signing rule with `refused` answered in place of the refusal text.
Rule signing_else(json::Value refused) {
  // The lambda owns the value and copies it into each answer, so one rule can serve many calls.
  return [refused = std::move(refused)](const Call& call) -> std::optional<Answer> {
    if (!call.rules.require_signing_window(call.caller)) return Answer(refused);
    return std::nullopt;
  };
}

std::string command_text(CommandId id, std::string_view what) {
  return "command " + std::string(command_name(id)) + " " + std::string(what);
}

}  // namespace

Rule rule_of(RuleKind kind, std::string_view own_window_refusal) {
  switch (kind) {
    case RuleKind::Main:
      return rule_main;
    case RuleKind::Signing:
      return rule_signing;
    case RuleKind::NotStats:
      return rule_not_stats;
    case RuleKind::StatsIgnored:
      return rule_stats_ignored;
    case RuleKind::MainOrMarket:
      return rule_main_or_market;
    case RuleKind::MainOrMarketElseEmptyList:
      return [](const Call& call) -> std::optional<Answer> {
        // The inner verdict serves as a yes or no here; its refusal text is dropped.
        if (rule_main_or_market(call)) return Answer(json::Value::array());
        return std::nullopt;
      };
    case RuleKind::StatsFalse:
      return [](const Call& call) -> std::optional<Answer> {
        if (rules::is_stats_window(call.caller.label)) return Answer(json::Value(false));
        return std::nullopt;
      };
    case RuleKind::OwnWindow:
      // Captures the view, not a copy of the text, so the text must outlive the rule.
      return [own_window_refusal](const Call& call) { return own_window(call, own_window_refusal); };
    case RuleKind::NotStatsThenMain:
      return [](const Call& call) -> std::optional<Answer> {
        if (auto refused = rule_not_stats(call)) return refused;
        return rule_main(call);
      };
    case RuleKind::SigningElseFalse:
      return signing_else(json::Value(false));
    case RuleKind::SigningElseNull:
      return signing_else(json::Value(nullptr));
    case RuleKind::SigningInBody:
      // Lets every caller through. A real rule object is still needed, because CommandTable::set
      // refuses a row whose rule is empty.
      return [](const Call&) -> std::optional<Answer> { return std::nullopt; };
  }
  // Reached only by a value outside the enumeration, since each listed kind returns above.
  return rule_not_stats;
}

std::string unavailable_text(CommandId id) { return std::string(command_name(id)) + ": not available in this build"; }

Body unavailable_body(CommandId id) {
  return [id](const Call&) -> Answer { return fail(unavailable_text(id)); };
}

RowList stand_in_rows() {
  // Every command's row has an owner now; a new command without one gets
  // its stand-in row here until its body lands.
  return {};
}

namespace {

// Puts `def` into `table` unless its command is claimed already; the problem
// otherwise.
std::optional<std::string> put(CommandTable& table, std::array<bool, kCommandCount>& claimed, const RowDef& def) {
  auto& seen = claimed[static_cast<std::size_t>(def.id)];
  if (seen) return command_text(def.id, "is claimed twice");
  Row row;
  row.args = def.args;
  row.rule = rule_of(def.rule, def.own_window_refusal);
  row.run = def.run;
  row.body = def.body;
  row.state = def.state;
  // A row that set refuses leaves its command unclaimed, so a later row may still take it. If none
  // does, join_rows reports both "has no body" and "has no row".
  if (auto st = table.set(def.id, std::move(row)); !st) return st.error();
  seen = true;
  return std::nullopt;
}

}  // namespace

CommandTable table_of(const RowList& rows) {
  CommandTable table;
  std::array<bool, kCommandCount> claimed{};
  for (const RowDef& def : rows)
    if (auto problem = put(table, claimed, def)) throw std::logic_error(*problem);
  return table;
}

JoinedRows join_rows(std::span<const RowList> owners) {
  JoinedRows out;
  std::array<bool, kCommandCount> claimed{};
  const auto add = [&](const RowList& list) {
    for (const RowDef& def : list)
      if (auto problem = put(out.table, claimed, def)) out.problems.push_back(std::move(*problem));
  };
  for (const RowList& list : owners) add(list);
  add(stand_in_rows());
  // Relies on CommandId values running from 0 to kCommandCount - 1, the same indexing put uses.
  for (std::size_t i = 0; i < kCommandCount; ++i)
    if (!claimed[i]) out.problems.push_back(command_text(static_cast<CommandId>(i), "has no row"));
  return out;
}

RowList with_stand_in_bodies(RowList rows) {
  for (RowDef& def : rows) {
    def.body = unavailable_body(def.id);
    def.state = {};
    // A relay's quiet false or null says "not delivered"; a command without
    // its body refuses with the rule's own text instead.
    if (def.rule == RuleKind::SigningElseFalse || def.rule == RuleKind::SigningElseNull) def.rule = RuleKind::Signing;
  }
  return rows;
}

}  // namespace zr::cmd
