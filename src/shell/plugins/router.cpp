#include "shell/plugins/router.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "shell/plugins/builtins.h"

namespace zr::plugins {

std::string not_available(std::string_view plugin, std::string_view command) {
  return shown_plugin_part(plugin) + "." + shown_plugin_part(command) + ": not available in this build";
}

PluginRouter::PluginRouter(PluginHost& host, const CapabilityTable& table, RouterOptions options)
    : host_(host),
      table_(table),
      options_(std::move(options)),
      http_(std::make_unique<HttpPlugin>(options_.http)),
      fs_(std::make_unique<FsPlugin>(options_.folders.app_data)) {
  UpdaterOptions updater = options_.updater;
  if (updater.current_version.empty()) updater.current_version = std::string(app_version());
  updater_ = std::make_unique<UpdaterPlugin>(std::move(updater), host_);
}

bool PluginRouter::dispatch(std::string_view cmd, json::Value& args, const shell::Caller& caller, shell::Reply& reply) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!cmd.starts_with(kPrefix)) return false;
  const auto name = cmd.substr(kPrefix.size());
  const auto bar = name.find('|');
  const auto plugin = name.substr(0, bar);
  const auto command = bar == std::string_view::npos ? std::string_view{} : name.substr(bar + 1);
  auto grant = table_.check(plugin, command, caller, options_.trust);
  if (!grant) {
    reply.error(grant.error());
    return true;
  }
  call(plugin, command, args, caller, *grant, reply);
  return true;
}

namespace {

// One granted plugin call, as its plugin receives it.
struct PluginCall {
  std::string_view plugin, command;
  json::Value& args;
  const shell::Caller& caller;
  const Grant& grant;
  shell::Reply& reply;
};

// A plugin's answer, or none when the plugin answers the reply itself (later
// for some).
using PluginAnswer = std::optional<Result<json::Value>>;

}  // namespace

void PluginRouter::call(std::string_view plugin, std::string_view command, json::Value& args,
                        const shell::Caller& caller, const Grant& grant, shell::Reply& reply) {
  struct PluginRow {
    std::string_view name;
    PluginAnswer (*run)(PluginRouter& router, const PluginCall& c);
  };
  // Every plugin, one row; the capability check in front of them granted
  // the call. The lambdas are the router's own, so they reach its members.
  static constexpr auto kWindow = [](PluginRouter& r, const PluginCall& c) -> PluginAnswer {
    r.window_call(c.command, c.args, c.caller, c.reply);
    return std::nullopt;
  };
  static const PluginRow kPlugins[] = {
      {"http",
       [](PluginRouter& r, const PluginCall& c) -> PluginAnswer {
         r.http_->call(c.command, c.args, c.caller.label, c.grant.http_scope, c.reply);
         return std::nullopt;
       }},
      {"fs",
       [](PluginRouter& r, const PluginCall& c) -> PluginAnswer {
         r.fs_->call(c.command, c.args, c.caller.label, c.grant.fs_scope, c.reply);
         return std::nullopt;
       }},
      {"updater",
       [](PluginRouter& r, const PluginCall& c) -> PluginAnswer {
         r.updater_->call(c.command, c.args, c.caller.label, c.reply);
         return std::nullopt;
       }},
      // The one resource a page holds is an update object.
      {"resources",
       [](PluginRouter& r, const PluginCall& c) -> PluginAnswer {
         if (c.command != "close") return Result<json::Value>(fail(std::string(kUnknownCommand)));
         r.updater_->call(c.command, c.args, c.caller.label, c.reply);
         return std::nullopt;
       }},
      {"window", kWindow},
      {"webview", kWindow},
      {"event",
       [](PluginRouter& r, const PluginCall& c) -> PluginAnswer { return r.event_call(c.command, c.args, c.caller); }},
      {"app", [](PluginRouter&, const PluginCall& c) -> PluginAnswer { return app_call(c.command); }},
      {"os", [](PluginRouter&, const PluginCall& c) -> PluginAnswer { return os_call(c.command); }},
      {"path",
       [](PluginRouter& r, const PluginCall& c) -> PluginAnswer {
         return path_call(c.command, c.args, r.options_.folders);
       }},
      {"process",
       [](PluginRouter& r, const PluginCall& c) -> PluginAnswer { return process_call(c.command, c.args, r.host_); }},
      {"shell",
       [](PluginRouter& r, const PluginCall& c) -> PluginAnswer { return shell_call(c.command, c.args, r.host_); }},
  };
  const PluginCall c{plugin, command, args, caller, grant, reply};
  PluginAnswer out = Result<json::Value>(fail(std::string(kUnknownCommand)));
  for (const PluginRow& row : kPlugins)
    if (row.name == plugin) {
      out = row.run(*this, c);
      break;
    }
  if (!out) return;
  if (*out) return reply.ok(**out);
  if (out->error() == kUnknownCommand) return reply.error(not_available(plugin, command));
  reply.error(out->error());
}

Result<json::Value> PluginRouter::event_call(std::string_view command, const json::Value& args,
                                             const shell::Caller& caller) {
  struct EventRow {
    std::string_view name;
    Result<json::Value> (*run)(PluginRouter& router, const json::Value& a, const shell::Caller& who,
                               const std::string& event);
  };
  // The payload as sent, null when there is none.
  static constexpr auto payload = [](const json::Value& a) {
    const auto it = a.find("payload");
    return it == a.end() ? std::string("null") : json::compact(*it);
  };
  static const EventRow kEvents[] = {
      {"emit",
       [](PluginRouter& r, const json::Value& a, const shell::Caller& who,
          const std::string& event) -> Result<json::Value> {
         r.host_.emit(who.label, std::nullopt, event, payload(a));
         return json::Value(nullptr);
       }},
      {"emit_to",
       [](PluginRouter& r, const json::Value& a, const shell::Caller& who,
          const std::string& event) -> Result<json::Value> {
         auto target = text_arg(a, "target", "emit_to");
         if (!target) return fail(target.error());
         r.host_.emit(who.label, *target, event, payload(a));
         return json::Value(nullptr);
       }},
      {"listen",
       [](PluginRouter& r, const json::Value&, const shell::Caller& who,
          const std::string& event) -> Result<json::Value> { return json::Value(r.events_.listen(who.label, event)); }},
      {"unlisten",
       [](PluginRouter& r, const json::Value& a, const shell::Caller& who,
          const std::string& event) -> Result<json::Value> {
         const auto id = a.find("eventId");
         if (id == a.end() || !id->is_number_unsigned())
           return fail("invalid args `eventId` for command `unlisten`: expected a whole number");
         r.events_.unlisten(who.label, event, id->get<std::uint64_t>());
         return json::Value(nullptr);
       }},
  };
  for (const EventRow& row : kEvents) {
    if (row.name != command) continue;
    // Every event command names its event first.
    const auto event = text_arg(args, "event", command);
    if (!event || event->empty())
      return fail("invalid args `event` for command `" + std::string(command) + "`: expected a non-empty text");
    return row.run(*this, args, caller, *event);
  }
  return fail(std::string(kUnknownCommand));
}

bool PluginRouter::wants_event(std::string_view label, std::string_view event) const {
  return events_.has(label, event);
}

bool PluginRouter::close_requested(std::string_view label) {
  if (!events_.has(label, kCloseRequestedEvent)) return false;
  host_.emit(std::string(label), std::string(label), std::string(kCloseRequestedEvent), "null");
  return true;
}

void PluginRouter::window_destroyed(std::string_view label) {
  events_.drop(label);
  http_->window_destroyed(label);
  fs_->window_destroyed(label);
  updater_->window_destroyed(label);
}

}  // namespace zr::plugins
