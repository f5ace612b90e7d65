/*
 * Records which window listens for which event and supplies the bodies of the event plugin's
 * commands. listen gives out an id, and unlisten needs that id with the same event name; emit and
 * emit_to hand the event to the host without asking the registry. The window label comes from the
 * caller and not from the arguments, so a page can change only its own window's listeners. One
 * mutex guards the map and the id counter.
 */
#include "shell/plugins/event.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "shell/plugins/plugin_rows.h"

namespace zr::plugins {

// One counter serves all windows and events. Two listens for the same event give two ids, say 1
// and 2, and the event stays registered until both are removed.
std::uint64_t EventRegistry::listen(std::string_view label, std::string_view event) {
  std::lock_guard lock(mu_);
  const auto id = next_++;
  by_label_[std::string(label)][std::string(event)].insert(id);
  return id;
}

// An unknown label, event or id is ignored, so repeating the call does no harm.
void EventRegistry::unlisten(std::string_view label, std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mu_);
  const auto window = by_label_.find(label);
  if (window == by_label_.end()) return;
  const auto ids = window->second.find(event);
  if (ids == window->second.end()) return;
  ids->second.erase(id);
  // has looks only for the event's key, so an empty set left here would still count as a listener.
  if (ids->second.empty()) window->second.erase(ids);
}

bool EventRegistry::has(std::string_view label, std::string_view event) const {
  std::lock_guard lock(mu_);
  const auto window = by_label_.find(label);
  return window != by_label_.end() && window->second.find(event) != window->second.end();
}

// The counter is not reset, so a late unlisten with an old id cannot hit a listener registered
// afterwards under the same label.
void EventRegistry::drop(std::string_view label) {
  std::lock_guard lock(mu_);
  if (auto window = by_label_.find(label); window != by_label_.end()) by_label_.erase(window);
}

namespace {

// The value must already be known to be a text: get_ref throws for any other type.
std::optional<std::string> non_empty(const json::Value& v) {
  if (v.get_ref<const std::string&>().empty()) return std::string("empty");
  return std::nullopt;
}

// Every event command names its event first.
constexpr cmd::ArgSpec kEvent{
    .key = "event", .type = cmd::ArgType::Text, .check = non_empty, .error = "expected a non-empty text"};

// The payload as sent, null when there is none.
std::string payload_of(const PluginCall& c) {
  const json::Value& sent = c.args.payload();
  const auto it = sent.find("payload");
  return it == sent.end() ? std::string("null") : json::compact(*it);
}

PluginAnswer emit(PluginParts& p, const PluginCall& c) {
  p.host.emit(c.caller.label, std::nullopt, c.args.text("event"), payload_of(c));
  return json::Value(nullptr);
}

PluginAnswer emit_to(PluginParts& p, const PluginCall& c) {
  p.host.emit(c.caller.label, c.args.text("target"), c.args.text("event"), payload_of(c));
  return json::Value(nullptr);
}

PluginAnswer listen(PluginParts& p, const PluginCall& c) {
  return json::Value(p.events.listen(c.caller.label, c.args.text("event")));
}

PluginAnswer unlisten(PluginParts& p, const PluginCall& c) {
  p.events.unlisten(c.caller.label, c.args.text("event"), c.args.integer("eventId"));
  return json::Value(nullptr);
}

}  // namespace

std::vector<PluginRow> event_rows() {
  using cmd::ArgType;
  return {
      {.plugin = "event", .command = "emit", .args = {kEvent}, .body = emit},
      {.plugin = "event",
       .command = "emit_to",
       .args = {kEvent, {.key = "target", .type = ArgType::Text, .error = kExpectedText}},
       .body = emit_to},
      {.plugin = "event", .command = "listen", .args = {kEvent}, .body = listen},
      {.plugin = "event",
       .command = "unlisten",
       .args = {kEvent, {.key = "eventId", .type = ArgType::Integer, .error = kExpectedWholeNumber}},
       .body = unlisten},
  };
}

}  // namespace zr::plugins
