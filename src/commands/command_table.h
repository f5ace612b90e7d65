#pragma once
// The command table's rows. Each module that owns commands exports its rows
// beside their bodies, one function of its own module returning a RowList
// (for instance signer::signer_rows); a row holds everything about its
// command: its arguments in read order with their defaults, its window rule,
// where it runs, and its body.
//
// The program joins the owners' lists with join_rows. Every command nobody
// claims keeps its stand-in row from this layer (stand_in_rows), whose body
// answers "NAME: not available in this build"; that wording never contains
// "not found": page code reads that as "this back end lacks the command" and
// would take a fallback. A command claimed twice is an error, never a silent
// override.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"

namespace zr::cmd {

// The window rules a row can name.
enum class RuleKind : std::uint8_t {
  Main,          // require_main_window
  Signing,       // require_signing_window
  NotStats,      // stats windows refused
  StatsIgnored,  // stats windows answered null, the body skipped
  MainOrMarket,  // "restricted_window" for other windows
  // Main or market; every other window is answered an empty list.
  MainOrMarketElseEmptyList,
  StatsFalse,  // stats windows answered false
  // Not stats, and a given `label` must be the caller's own; refused with
  // the row's own-window text otherwise.
  OwnWindow,
  // Stats windows refused with their own text, then every window but main.
  NotStatsThenMain,
  // The signing rule, but a refused caller is answered false or null in
  // place of the refusal text.
  SigningElseFalse,
  SigningElseNull,
  // The signing rule, applied by the body itself as its first step: the row
  // must say why the dispatcher cannot apply it.
  SigningInBody,
};

// One command, whole.
struct RowDef {
  CommandId id;
  std::vector<ArgSpec> args;  // read in this order
  RuleKind rule = RuleKind::NotStats;
  RunMode run = RunMode::Main;
  std::string_view own_window_refusal = {};  // OwnWindow rows; a string literal
  Body body;                                 // required
  StateCheck state = {};                     // optional
};
using RowList = std::vector<RowDef>;

// The row rule a kind stands for.
Rule rule_of(RuleKind kind, std::string_view own_window_refusal = {});

// "NAME: not available in this build".
std::string unavailable_text(CommandId id);
// A body that answers unavailable_text.
Body unavailable_body(CommandId id);

// The rows of the commands whose bodies have not landed, stand-in bodies.
RowList stand_in_rows();

// The table of exactly these rows (a module's own, in its tests); a
// command claimed twice, or a row without a body, throws std::logic_error.
CommandTable table_of(const RowList& rows);

// The owners' lists, and stand_in_rows for the commands not yet landed.
// Each command keeps its first row; every command claimed twice (a stand-in
// included) or left without a row is a problem, which the program's start-up
// treats as fatal in debug builds.
struct JoinedRows {
  CommandTable table;
  std::vector<std::string> problems;
};
JoinedRows join_rows(std::span<const RowList> owners);

// The same rows with stand-in bodies (and no state checks).
RowList with_stand_in_bodies(RowList rows);

}  // namespace zr::cmd
