#pragma once
// The command table: every command of the vocabulary as a row of data (its
// arguments in read order with their defaults, its window rule, where it
// runs), and the assembly of the application's table from the bodies that
// have landed.
//
// The table file fills every row first, each answering
// "NAME: not available in this build"; the owner of a group of bodies then
// gives its rows their bodies with CommandTable::set_body from one function
// of its own module, `register_<group>_rows(cmd::CommandTable&, deps...)`,
// called from command_table.cpp. Rows whose bodies have not landed keep the
// stand-in answer, which never contains "not found": page code reads that
// wording as "this back end lacks the command" and would take a fallback.

#include <string>
#include <string_view>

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
};

// "NAME: not available in this build".
std::string unavailable_text(CommandId id);

// Every command's row: the table's arguments, rule and run mode, each with a
// body that answers unavailable_text.
CommandTable command_table_rows();

// The rule a row applies.
RuleKind rule_kind(CommandId id) noexcept;

}  // namespace zr::cmd
