#include <algorithm>
#include <nlohmann/json.hpp>

#include "shell/plugins/builtins.h"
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

void PluginRouter::window_call(std::string_view command, json::Value& args, const shell::Caller& caller,
                               shell::Reply& reply) {
  if (command == "create" || command == "create_webview_window") {
    auto options = window_options(args, command);
    if (!options) return reply.error(options.error());
    const std::string label = options->label;
    if (auto st = host_.create_window(*options); !st) {
      host_.emit(caller.label, caller.label, "zr://error//" + label, json::compact(json::Value(st.error())));
      return reply.error(st.error());
    }
    host_.emit(caller.label, caller.label, "zr://created//" + label, "null");
    return reply.ok(nullptr);
  }
  const auto labels = host_.window_labels();
  if (command == "get_all_windows" || command == "get_all_webviews") return reply.ok(labels);
  // Commands of platforms this build does not run on.
  if (command == "activity_name" || command == "scene_identifier") return reply.ok(nullptr);
  if (command == "internal_toggle_devtools" && !options_.devtools)
    return reply.error("webview.internal_toggle_devtools: not available in a release build");

  std::string target = caller.label;
  if (auto it = args.find("label"); it != args.end() && !it->is_null()) {
    if (!it->is_string())
      return reply.error("invalid args `label` for command `" + std::string(command) + "`: expected a text");
    target = it->get<std::string>();
  }
  if (std::find(labels.begin(), labels.end(), target) == labels.end())
    return reply.error("no window labelled " + target);
  // Windows that may not create windows (the stats windows) may look at any
  // window but change only themselves.
  if (target != caller.label && !is_query(command) && !table_.check("window", "create", caller, options_.trust))
    return reply.error(refusal("window", command, caller.label));
  if (command == "close") {
    if (close_requested(target)) return reply.ok(nullptr);
    command = "destroy";
  }
  auto out = host_.window_command(target, command, args);
  if (!out) return reply.error(out.error() == kUnknownCommand ? not_available("window", command) : out.error());
  reply.ok(*out);
}

}  // namespace zr::plugins
