#include <algorithm>
#include <nlohmann/json.hpp>

#include "shell/plugins/builtins.h"
#include "shell/plugins/plugin_rows.h"
#include "shell/plugins/router.h"

namespace zr::plugins {

namespace {

// A page of the application: a path on the app origin, never an address of
// its own (no scheme, no "//host").
bool is_app_relative(std::string_view url) {
  if (url.starts_with("//") || url.starts_with("\\")) return false;
  const auto colon = url.find(':');
  const auto end = url.find_first_of("/?#");
  return colon == std::string_view::npos || (end != std::string_view::npos && end < colon);
}

Result<shell::WindowOptions> window_options(const json::Value& args, std::string_view command) {
  const json::Value& o = args.contains("options") && args["options"].is_object() ? args["options"] : args;
  const auto bad = [&](std::string_view key, std::string_view want) {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: expected " +
                std::string(want));
  };
  shell::WindowOptions w;
  auto label = text_arg(o, "label", command);
  if (!label || label->empty()) return bad("label", "a non-empty text");
  auto url = text_arg(o, "url", command);
  if (!url || !is_app_relative(*url)) return bad("url", "a page of the application");
  w.label = *label;
  w.url = *url;
  w.title = "Zentavrill Ridivedaza";
  if (auto t = o.find("title"); t != o.end() && t->is_string()) w.title = t->get<std::string>();
  const auto size = [&](const char* key, int& out) -> Status {
    const auto it = o.find(key);
    if (it == o.end() || it->is_null()) return {};
    if (!it->is_number()) return bad(key, "a number");
    out = static_cast<int>(std::clamp(it->get<double>(), 1.0, 16384.0));
    return {};
  };
  for (auto [key, field] : {std::pair{"width", &w.width}, std::pair{"height", &w.height}})
    if (auto st = size(key, *field); !st) return fail(st.error());
  for (auto [key, field] : {std::pair{"minWidth", &w.min_width}, std::pair{"minHeight", &w.min_height}}) {
    int v = 0;
    if (!o.contains(key) || o[key].is_null()) continue;
    if (auto st = size(key, v); !st) return fail(st.error());
    *field = v;
  }
  if (auto v = o.find("visible"); v != o.end() && v->is_boolean()) w.visible = v->get<bool>();
  return w;
}

// Commands that only read a window's state.
bool is_query(std::string_view command) {
  for (std::string_view prefix :
       {"is_", "inner_", "outer_", "webview_position", "webview_size", "scale_factor", "title", "theme",
        "current_monitor", "primary_monitor", "available_monitors", "monitor_from_point", "cursor_position"})
    if (command.starts_with(prefix)) return true;
  return false;
}

}  // namespace

namespace {

// The window a command acts on: its `label`, else the caller's own.
constexpr cmd::ArgSpec kTarget{.key = "label", .type = cmd::ArgType::OptionalText, .error = kExpectedText};

// The options may come flat or as an `options` record, so the body reads them.
PluginAnswer create(PluginParts& p, const PluginCall& c) {
  auto options = window_options(c.args.payload(), c.command);
  if (!options) return fail(options.error());
  const std::string label = options->label;
  if (auto st = p.host.create_window(*options); !st) {
    p.host.emit(c.caller.label, c.caller.label, "zr://error//" + label, json::compact(json::Value(st.error())));
    return fail(st.error());
  }
  p.host.emit(c.caller.label, c.caller.label, "zr://created//" + label, "null");
  return json::Value(nullptr);
}

PluginAnswer all_windows(PluginParts& p, const PluginCall&) { return json::Value(p.host.window_labels()); }

// Commands of platforms this build does not run on.
PluginAnswer not_on_this_platform(PluginParts&, const PluginCall&) { return json::Value(nullptr); }

// A command on one existing window, by the host.
PluginAnswer on_target(PluginParts& p, const PluginCall& c, const cmd::Args& args) {
  const std::string target(args.optional_text("label").value_or(c.caller.label));
  const auto labels = p.host.window_labels();
  if (std::find(labels.begin(), labels.end(), target) == labels.end()) return fail("no window labelled " + target);
  // Windows that may not create windows (the stats windows) may look at any
  // window but change only themselves.
  std::string_view command = c.command;
  if (target != c.caller.label && !is_query(command) && !p.table.check("window", "create", c.caller, p.options.trust))
    return fail(refusal("window", command, c.caller.label));
  if (command == "close") {
    if (close_requested(p, target)) return json::Value(nullptr);
    command = "destroy";
  }
  auto out = p.host.window_command(target, command, args.payload());
  if (!out && out.error() == kUnknownCommand) return fail(not_available("window", command));
  return out;
}

PluginAnswer targeted(PluginParts& p, const PluginCall& c) { return on_target(p, c, c.args); }

// A release build refuses before it reads which window is meant.
PluginAnswer toggle_devtools(PluginParts& p, const PluginCall& c) {
  if (!p.options.devtools) return fail("webview.internal_toggle_devtools: not available in a release build");
  const json::Value& sent = c.args.payload();
  const cmd::ArgSpec target[] = {kTarget};
  if (auto st = cmd::decode_args(c.command, sent, target); !st) return fail(st.error());
  return on_target(p, c, cmd::Args(sent, target));
}

}  // namespace

std::vector<PluginRow> window_rows() {
  struct Command {
    std::string_view name;
    std::vector<cmd::ArgSpec> args;
    PluginAnswer (*body)(PluginParts&, const PluginCall&);
  };
  const Command commands[] = {
      {"create", {}, create},
      {"create_webview_window", {}, create},
      {"get_all_windows", {}, all_windows},
      {"get_all_webviews", {}, all_windows},
      {"activity_name", {}, not_on_this_platform},
      {"scene_identifier", {}, not_on_this_platform},
      {"internal_toggle_devtools", {}, toggle_devtools},
      // Every other command, `close` included, acts on one window.
      {{}, {kTarget}, targeted},
  };
  // The two plugins share their commands.
  std::vector<PluginRow> rows;
  for (std::string_view plugin : {"window", "webview"})
    for (const Command& command : commands)
      rows.push_back({.plugin = plugin, .command = command.name, .args = command.args, .body = command.body});
  return rows;
}

}  // namespace zr::plugins
