/*
 * Checks that command_name and match_command undo each other for ids 0 to kCommandCount - 1, and
 * that a text which differs from a name in case, length or a single byte matches nothing.
 */
#include "commands/command_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zr::cmd {
namespace {

TEST(CommandNames, EveryNameMatchesItsOwnId) {
  EXPECT_EQ(kCommandCount, 69u);
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    const auto id = static_cast<CommandId>(i);
    const std::string_view name = command_name(id);
    EXPECT_TRUE(seen.insert(name).second) << "twice: " << name;
    // A copy, so the match cannot lean on the address of the constant.
    const std::string copy(name);
    EXPECT_EQ(match_command(copy), id) << name;
  }
}

TEST(CommandNames, NearMissesAreNotCommands) {
  // The explicit length of 12 keeps the trailing NUL after the 11-letter name; built from a plain
  // C string, the text would stop before it and match.
  const std::string with_nul("signer_load\0", 12);
  for (std::string_view miss : {"signer_Load", "Signer_load", "SIGNER_LOAD", "signer_load ", " signer_load",
                                "signer_loa", "signer_loadx", "signer-load", "", "s", "signer_load_from_keychai",
                                "export_crash_reporT", "record_egress_counter", "window_slot_", "plugin:event|emit"}) {
    EXPECT_FALSE(match_command(miss).has_value()) << "'" << miss << "'";
  }
  EXPECT_FALSE(match_command(with_nul).has_value());
}

}  // namespace
}  // namespace zr::cmd
