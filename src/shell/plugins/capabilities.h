#pragma once
// Which window may call which plugin command. The table is compiled in from
// capabilities/capabilities.json: each capability names window-label globs,
// the commands it grants per plugin, and the scopes of the http and fs
// plugins. Application commands are not in the table: the window rules guard
// them.

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/window_rules.h"
#include "common/result.h"
#include "shell/ipc.h"

namespace zr::plugins {

// `*` matches any run of bytes (also none), `?` one byte; the pattern must
// cover the whole text.
bool glob_match(std::string_view pattern, std::string_view text) noexcept;

struct Capability {
  std::string name;
  std::vector<std::string> windows;                                  // label globs
  std::map<std::string, std::set<std::string>, std::less<>> grants;  // plugin -> commands
  std::vector<std::string> http_scope;                               // URL patterns, placeholders filled in
  std::vector<std::string> fs_scope;                                 // "$APPLOCALDATA" patterns
};

// What the checks hand a granted call: the scopes of every capability that
// granted it (a call may be granted by more than one).
struct Grant {
  std::vector<std::string> http_scope;
  std::vector<std::string> fs_scope;
};

// Decides whether a page may call a plugin command.
class CapabilityTable {
 public:
  // Reads the table's JSON; "${NAME}" in a scope is replaced from
  // `settings`, and a name missing there fails the parse.
  static Result<CapabilityTable> parse(std::string_view json_text,
                                       const std::map<std::string, std::string, std::less<>>& settings);
  // The compiled-in table with this build's host settings.
  static const CapabilityTable& builtin();

  // The caller's page must be the application's own and some capability
  // covering its label must grant `plugin`/`command`. Any failure is the one
  // refusal text.
  Result<Grant> check(std::string_view plugin, std::string_view command, const shell::Caller& caller,
                      rules::PageTrust trust = rules::build_page_trust()) const;

  const std::vector<Capability>& capabilities() const noexcept { return capabilities_; }

 private:
  std::vector<Capability> capabilities_;
};

// A plugin or command part of a call's name as a refusal shows it: one that
// could be real (letters in either case, digits, `_` and `-`, at most
// kLongestPluginName bytes, as every name in the table is) stays as it is;
// any other is redacted and cut like an unknown command name.
inline constexpr std::size_t kLongestPluginName = 32;
std::string shown_plugin_part(std::string_view part);

// The single refusal text of a plugin call, naming plugin, command and label.
std::string refusal(std::string_view plugin, std::string_view command, std::string_view label);

}  // namespace zr::plugins
