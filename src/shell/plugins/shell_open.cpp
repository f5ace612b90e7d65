#include <nlohmann/json.hpp>

#include "shell/plugins/builtins.h"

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

Result<json::Value> shell_call(std::string_view command, const json::Value& args, PluginHost& host) {
  if (command != "open") return fail(std::string(kUnknownCommand));
  auto path = text_arg(args, "path", command);
  if (!path) return fail(path.error());
  if (auto with = args.find("with"); with != args.end() && !with->is_null())
    return fail("shell.open: opening with a chosen program is not available");
  if (!shell_open_allowed(*path)) return fail("shell.open: address not allowed: " + *path);
  if (auto st = host.launch_uri(*path); !st) return fail("shell.open: " + st.error());
  return json::Value(nullptr);
}

}  // namespace zr::plugins
