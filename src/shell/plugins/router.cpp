#include "shell/plugins/router.h"

#include <nlohmann/json.hpp>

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
      fs_(std::make_unique<FsPlugin>(options_.folders.app_data)) {}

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

void PluginRouter::call(std::string_view plugin, std::string_view command, json::Value& args,
                        const shell::Caller& caller, const Grant& grant, shell::Reply& reply) {
  if (plugin == "http") return http_->call(command, args, caller.label, grant.http_scope, reply);
  if (plugin == "fs") return fs_->call(command, args, caller.label, grant.fs_scope, reply);
  if (plugin == "window" || plugin == "webview") return window_call(command, args, caller, reply);
  Result<json::Value> out = fail(std::string(kUnknownCommand));
  if (plugin == "event") {
    out = event_call(command, args, caller);
  } else if (plugin == "app") {
    out = app_call(command);
  } else if (plugin == "os") {
    out = os_call(command);
  } else if (plugin == "path") {
    out = path_call(command, args, options_.folders);
  } else if (plugin == "process") {
    out = process_call(command, args, host_);
  } else if (plugin == "shell") {
    out = shell_call(command, args, host_);
  }
  if (out) return reply.ok(*out);
  if (out.error() == kUnknownCommand) return reply.error(not_available(plugin, command));
  reply.error(out.error());
}

Result<json::Value> PluginRouter::event_call(std::string_view command, const json::Value& args,
                                             const shell::Caller& caller) {
  const auto event = text_arg(args, "event", command);
  const bool known = command == "emit" || command == "emit_to" || command == "listen" || command == "unlisten";
  if (!known) return fail(std::string(kUnknownCommand));
  if (!event || event->empty())
    return fail("invalid args `event` for command `" + std::string(command) + "`: expected a non-empty text");
  const auto payload = [&] {
    const auto it = args.find("payload");
    return it == args.end() ? std::string("null") : json::compact(*it);
  };
  if (command == "emit") {
    host_.emit(caller.label, std::nullopt, *event, payload());
    return json::Value(nullptr);
  }
  if (command == "emit_to") {
    auto target = text_arg(args, "target", command);
    if (!target) return fail(target.error());
    host_.emit(caller.label, *target, *event, payload());
    return json::Value(nullptr);
  }
  if (command == "listen") return json::Value(events_.listen(caller.label, *event));
  const auto id = args.find("eventId");
  if (id == args.end() || !id->is_number_unsigned())
    return fail("invalid args `eventId` for command `unlisten`: expected a whole number");
  events_.unlisten(caller.label, *event, id->get<std::uint64_t>());
  return json::Value(nullptr);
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
}

}  // namespace zr::plugins
