#include <nlohmann/json.hpp>

#include "shell/plugins/builtins.h"

namespace zr::plugins {

namespace {
constexpr std::string_view kName = "Zentavrill Ridivedaza";
constexpr std::string_view kVersion = "2.0.51";
constexpr std::string_view kIdentifier = "com.zentavrill.ridivedaza";
}  // namespace

std::string_view app_version() noexcept { return kVersion; }

Result<json::Value> app_call(std::string_view command) {
  if (command == "name") return json::Value(std::string(kName));
  if (command == "version" || command == "shell_version") return json::Value(std::string(kVersion));
  if (command == "identifier") return json::Value(std::string(kIdentifier));
  if (command == "bundle_type") return json::Value("deb");
  if (command == "supports_multiple_windows") return json::Value(true);
  // Application lifecycle listeners belong to platforms with such events.
  if (command == "register_listener" || command == "remove_listener") return json::Value(nullptr);
  return fail(std::string(kUnknownCommand));
}

Result<std::string> text_arg(const json::Value& args, std::string_view key, std::string_view command) {
  const auto it = args.find(std::string(key));
  if (it == args.end() || !it->is_string())
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: expected a text");
  return it->get<std::string>();
}

}  // namespace zr::plugins
