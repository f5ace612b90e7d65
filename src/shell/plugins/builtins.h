#pragma once
// The plugins whose answers need no native window: app, os, path, process
// and shell open. Their rows are in plugin_rows.h.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace zr::plugins {

// The failure a body or the host answers for a command that is not one of
// the plugin's: "PLUGIN.COMMAND: not available in this build".
inline constexpr std::string_view kUnknownCommand = "\x01unknown";

// Whether shell open takes the address: mail, telephone and http(s) links
// whose scheme is followed by a word character and more.
bool shell_open_allowed(std::string_view address) noexcept;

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
