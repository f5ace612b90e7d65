#include <nlohmann/json.hpp>

#include "shell/plugins/builtins.h"
#include "shell/plugins/plugin_rows.h"

namespace zr::plugins {

namespace {
bool is_word(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
}  // namespace

// The shell's default pattern ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ :
// after the scheme one word character, then at least one more character on
// the same line.
bool shell_open_allowed(std::string_view address) noexcept {
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (!address.starts_with(prefix)) continue;
    const auto rest = address.substr(prefix.size());
    return rest.size() >= 2 && is_word(rest[0]) && rest[1] != '\n';
  }
  return false;
}

namespace {

PluginAnswer open_address(PluginParts& p, const PluginCall& c) {
  const std::string& path = c.args.text("path");
  // Any value but null asks for a chosen program, which is refused by name
  // rather than as a malformed argument.
  if (auto with = c.args.payload().find("with"); with != c.args.payload().end() && !with->is_null())
    return fail("shell.open: opening with a chosen program is not available");
  if (!shell_open_allowed(path)) return fail("shell.open: address not allowed: " + path);
  if (auto st = p.host.launch_uri(path); !st) return fail("shell.open: " + st.error());
  return json::Value(nullptr);
}

}  // namespace

std::vector<PluginRow> shell_rows() {
  return {
      {.plugin = "shell",
       .command = "open",
       .args = {{.key = "path", .type = cmd::ArgType::Text, .error = kExpectedText}},
       .body = open_address},
  };
}

}  // namespace zr::plugins
