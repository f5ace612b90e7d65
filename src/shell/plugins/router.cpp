/*
 * Takes a plugin call from its name to its answer: the name is split, the capability table grants
 * or refuses it, a row is found, its arguments are decoded and its body runs. The rows are
 * gathered once, at construction, and searched on each call. Bodies reach the plugins through
 * parts_, which holds references into the router itself. A body either returns its answer for the
 * router to send or takes the reply over and returns none.
 */
#include "shell/plugins/router.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "shell/plugins/builtins.h"

namespace zr::plugins {

std::string not_available(std::string_view plugin, std::string_view command) {
  return shown_plugin_part(plugin) + "." + shown_plugin_part(command) + ": not available in this build";
}

namespace {

// The http, fs and updater plugins read their own arguments and answer the
// reply themselves, some later, from their workers. Their arguments may come inside
// a record, and their checks take turns with the allow-list and folder
// checks: reading every argument first would change which refusal a page sees.
PluginAnswer updater_call(PluginParts& p, const PluginCall& c) {
  // The updater moves the reply out and may answer it later from its own thread, so none is
  // returned to keep the router from answering too.
  p.updater.call(c.command, c.args.payload(), c.caller.label, c.reply);
  return std::nullopt;
}

// An empty command makes a row the catch-all of its plugin, and an empty args list leaves the
// payload for the plugin to read. The resources plugin has no catch-all here, only its close row.
std::vector<PluginRow> worker_plugin_rows() {
  return {
      {.plugin = "http",
       .command = {},
       .args = {},
       .body = [](PluginParts& p, const PluginCall& c) -> PluginAnswer {
         p.http.call(c.command, c.args.payload(), c.caller.label, c.grant.http_scope, c.reply);
         return std::nullopt;
       }},
      {.plugin = "fs",
       .command = {},
       .args = {},
       .body = [](PluginParts& p, const PluginCall& c) -> PluginAnswer {
         p.fs.call(c.command, c.args.payload(), c.caller.label, c.grant.fs_scope, c.reply);
         return std::nullopt;
       }},
      {.plugin = "updater", .command = {}, .args = {}, .body = updater_call},
      // The one resource a page holds is an update object.
      {.plugin = "resources", .command = "close", .args = {}, .body = updater_call},
  };
}

std::unique_ptr<UpdaterPlugin> make_updater(UpdaterOptions options, PluginHost& host) {
  // The update rule compares the feed's version with this one, so an unset version is filled in
  // before the updater is built.
  if (options.current_version.empty()) options.current_version = std::string(app_version());
  return std::make_unique<UpdaterPlugin>(std::move(options), host);
}

// The row of `plugin`'s `command`, else the plugin's row for every other
// command, else none.
const PluginRow* find_row(const std::vector<PluginRow>& rows, std::string_view plugin, std::string_view command) {
  // The catch-all is only remembered while the search goes on, so a row of the exact name wins
  // wherever it stands in the list. For "updater" and "check" no exact row exists, and the
  // catch-all is returned after the last row.
  const PluginRow* fallback = nullptr;
  for (const PluginRow& row : rows) {
    if (row.plugin != plugin) continue;
    if (row.command == command) return &row;
    if (row.command.empty()) fallback = &row;
  }
  return fallback;
}

}  // namespace

std::vector<PluginRow> plugin_rows() {
  std::vector<PluginRow> rows;
  for (auto* part :
       {&worker_plugin_rows, &window_rows, &event_rows, &app_rows, &os_rows, &path_rows, &process_rows, &shell_rows})
    for (auto& row : part()) rows.push_back(std::move(row));
  return rows;
}

// Members are built in the order the class declares them, not the order written here. parts_
// dereferences the three plugin pointers, so it must stay declared after them, and updater_ reads
// options_, which must stay first.
PluginRouter::PluginRouter(PluginHost& host, const CapabilityTable& table, RouterOptions options)
    : options_(std::move(options)),
      http_(std::make_unique<HttpPlugin>(options_.http)),
      fs_(std::make_unique<FsPlugin>(options_.folders.app_data)),
      updater_(make_updater(options_.updater, host)),
      parts_{host, table, options_, events_, *http_, *fs_, *updater_},
      rows_(plugin_rows()) {}

bool PluginRouter::dispatch(std::string_view cmd, json::Value& args, const shell::Caller& caller, shell::Reply& reply) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!cmd.starts_with(kPrefix)) return false;
  const auto name = cmd.substr(kPrefix.size());
  // "plugin:process|exit" gives "process" and "exit". Without a bar the whole rest is the plugin
  // and the command is empty, since substr with npos takes everything.
  const auto bar = name.find('|');
  const auto plugin = name.substr(0, bar);
  const auto command = bar == std::string_view::npos ? std::string_view{} : name.substr(bar + 1);
  // The grant is settled before a row is looked up, so the "not available" text goes only to
  // callers that passed the check.
  auto grant = parts_.table.check(plugin, command, caller, options_.trust);
  if (!grant) {
    reply.error(grant.error());
    return true;
  }
  call(plugin, command, args, caller, *grant, reply);
  return true;
}

void PluginRouter::call(std::string_view plugin, std::string_view command, json::Value& args,
                        const shell::Caller& caller, const Grant& grant, shell::Reply& reply) {
  const PluginRow* row = find_row(rows_, plugin, command);
  if (!row) return reply.error(not_available(plugin, command));
  // A refused argument ends the call here, before the body has had any effect.
  if (auto st = cmd::decode_args(command, args, row->args); !st) return reply.error(st.error());
  const cmd::Args decoded(args, row->args);
  const PluginAnswer out = row->body(parts_, PluginCall{plugin, command, decoded, caller, grant, reply});
  // None means the body owns the reply and may already have moved it away, so it must not be
  // touched after this point.
  if (!out) return;
  if (*out) return reply.ok(**out);
  if (out->error() == kUnknownCommand) return reply.error(not_available(plugin, command));
  reply.error(out->error());
}

bool close_requested(PluginParts& parts, std::string_view label) {
  if (!parts.events.has(label, kCloseRequestedEvent)) return false;
  // The event has no data of its own, so its payload is the JSON text null.
  parts.host.emit(std::string(label), std::string(label), std::string(kCloseRequestedEvent), "null");
  return true;
}

bool PluginRouter::wants_event(std::string_view label, std::string_view event) const {
  return events_.has(label, event);
}

bool PluginRouter::close_requested(std::string_view label) { return plugins::close_requested(parts_, label); }

void PluginRouter::window_destroyed(std::string_view label) {
  // Each part keeps its own records by window label. A new part that holds something for a window
  // needs its call here too.
  events_.drop(label);
  http_->window_destroyed(label);
  fs_->window_destroyed(label);
  updater_->window_destroyed(label);
}

}  // namespace zr::plugins
