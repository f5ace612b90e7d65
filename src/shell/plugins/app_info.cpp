/*
 * Answers the app plugin's commands with values fixed at compile time, and holds text_arg, which
 * reads one text from an argument object. app_rows pairs each command name with a body that reads
 * neither of its parameters, so these answers need no window, shared state or lock. The version
 * constant feeds both the page's answer and app_version, so the two cannot differ.
 */
#include <nlohmann/json.hpp>

#include "shell/plugins/builtins.h"
#include "shell/plugins/plugin_rows.h"

namespace zr::plugins {

namespace {

constexpr std::string_view kName = "Zentavrill Ridivedaza";
constexpr std::string_view kVersion = "2.0.51";
constexpr std::string_view kIdentifier = "com.zentavrill.ridivedaza";

PluginAnswer name(PluginParts&, const PluginCall&) { return json::Value(std::string(kName)); }
PluginAnswer version(PluginParts&, const PluginCall&) { return json::Value(std::string(kVersion)); }
PluginAnswer identifier(PluginParts&, const PluginCall&) { return json::Value(std::string(kIdentifier)); }
PluginAnswer bundle_type(PluginParts&, const PluginCall&) { return json::Value("deb"); }
PluginAnswer yes(PluginParts&, const PluginCall&) { return json::Value(true); }
// Application lifecycle listeners belong to platforms with such events.
PluginAnswer nothing(PluginParts&, const PluginCall&) { return json::Value(nullptr); }

}  // namespace

std::string_view app_version() noexcept { return kVersion; }

// `version` and `shell_version` share one body, so a page gets the same text from either. The two
// listener commands answer null and keep nothing.
std::vector<PluginRow> app_rows() {
  return {
      {.plugin = "app", .command = "name", .args = {}, .body = name},
      {.plugin = "app", .command = "version", .args = {}, .body = version},
      {.plugin = "app", .command = "shell_version", .args = {}, .body = version},
      {.plugin = "app", .command = "identifier", .args = {}, .body = identifier},
      {.plugin = "app", .command = "bundle_type", .args = {}, .body = bundle_type},
      {.plugin = "app", .command = "supports_multiple_windows", .args = {}, .body = yes},
      {.plugin = "app", .command = "register_listener", .args = {}, .body = nothing},
      {.plugin = "app", .command = "remove_listener", .args = {}, .body = nothing},
  };
}

// A missing key and a value of another type give the same error: `{}` and `{"k": 5}` both fail for
// key `k`. An empty text passes, so a caller that needs content must test for it.
Result<std::string> text_arg(const json::Value& args, std::string_view key, std::string_view command) {
  const auto it = args.find(std::string(key));
  if (it == args.end() || !it->is_string())
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                "`: " + std::string(kExpectedText));
  return it->get<std::string>();
}

}  // namespace zr::plugins
