#pragma once
// The plugins whose answers need no native window: app, os, path, process
// and shell open. Each answers a JSON value or an error text.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "shell/plugins/host.h"

namespace zr::plugins {

struct Folders;

// Answers with std::nullopt-like failure "unknown" when the command is not
// one of the plugin's; see kUnknownCommand.
inline constexpr std::string_view kUnknownCommand = "\x01unknown";

Result<json::Value> app_call(std::string_view command);
Result<json::Value> os_call(std::string_view command);
Result<json::Value> path_call(std::string_view command, const json::Value& args, const Folders& folders);
Result<json::Value> process_call(std::string_view command, const json::Value& args, PluginHost& host);

// Whether shell open takes the address: mail, telephone and http(s) links
// whose scheme is followed by a word character and more.
bool shell_open_allowed(std::string_view address) noexcept;
Result<json::Value> shell_call(std::string_view command, const json::Value& args, PluginHost& host);

// Set by `restart`: the process re-executes itself once its exit path has run.
bool restart_requested() noexcept;

// The file `restart` runs: the path read at start-up, which an update
// install replaces. /proc/self/exe would still name the old, replaced file.
void set_restart_executable(const std::filesystem::path& path);
std::filesystem::path restart_executable();

// The running version, as the app plugin reports it.
std::string_view app_version() noexcept;

// Reads an argument of an object; errors name the command, as the bridge does.
Result<std::string> text_arg(const json::Value& args, std::string_view key, std::string_view command);

}  // namespace zr::plugins
