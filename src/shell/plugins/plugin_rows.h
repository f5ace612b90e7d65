#pragma once
// Plugin commands as rows of the command table's shape: a command's
// arguments in read order, read by the dispatcher's decoders, and its body.
// The capability check in front of every row is their one rule; a call runs
//
//   capability check -> row -> arguments (in the row's order) -> body -> one answer.
//
// Adding a plugin command is adding a row beside its body; the router never
// changes. An argument whose refusal pages already compare keeps its text
// through its ArgSpec's own `error`.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/window_rules.h"
#include "common/json.h"
#include "common/result.h"
#include "shell/ipc.h"
#include "shell/plugins/capabilities.h"
#include "shell/plugins/event.h"
#include "shell/plugins/host.h"
#include "shell/plugins/http.h"
#include "shell/plugins/updater.h"

namespace zr::plugins {

class FsPlugin;

// The base folders the path plugin reports; absent ones answer an error.
struct Folders {
  std::optional<std::filesystem::path> app_data, downloads, desktop, home;
};

struct RouterOptions {
  Folders folders;
  bool devtools = false;  // non-release builds may open the inspector
  rules::PageTrust trust = rules::build_page_trust();
  HttpOptions http;
  UpdaterOptions updater;
};

// What the bodies reach: the router's parts, which outlive every call.
struct PluginParts {
  PluginHost& host;
  const CapabilityTable& table;
  const RouterOptions& options;
  EventRegistry& events;
  HttpPlugin& http;
  FsPlugin& fs;
  UpdaterPlugin& updater;
};

// One granted call, as its body sees it.
struct PluginCall {
  std::string_view plugin, command;
  const cmd::Args& args;
  const shell::Caller& caller;
  const Grant& grant;
  shell::Reply& reply;  // for the bodies that answer it themselves
};

// A body's answer, or none when the body answers the reply itself (later for
// some). The error kUnknownCommand answers "PLUGIN.COMMAND: not available in
// this build".
using PluginAnswer = std::optional<Result<json::Value>>;

struct PluginRow {
  std::string_view plugin;
  std::string_view command;        // empty: every command of the plugin without a row of its own
  std::vector<cmd::ArgSpec> args;  // read in this order
  PluginAnswer (*body)(PluginParts& parts, const PluginCall& call);
};

// The rows of each plugin, beside their bodies.
std::vector<PluginRow> app_rows();
std::vector<PluginRow> os_rows();
std::vector<PluginRow> path_rows();
std::vector<PluginRow> process_rows();
std::vector<PluginRow> shell_rows();
std::vector<PluginRow> event_rows();
std::vector<PluginRow> window_rows();
// Every plugin's rows, the http, fs and updater plugins' included.
std::vector<PluginRow> plugin_rows();

// A close request for the window: handed to its close-requested listeners
// when it has some (true: the window stays for now).
bool close_requested(PluginParts& parts, std::string_view label);

// The plugins' shared argument texts, as their pages have always been answered.
inline constexpr std::string_view kExpectedText = "expected a text";
inline constexpr std::string_view kExpectedWholeNumber = "expected a whole number";

}  // namespace zr::plugins
