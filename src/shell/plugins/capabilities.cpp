/*
 * Decides whether a window's page may call a plugin command, and with which scopes. parse turns
 * the JSON table into a list of capabilities and fills the host settings into their scope
 * patterns; builtin does this for the compiled-in table, and check walks the list for each call.
 * Nothing here changes a table once parse has returned it, so check takes no lock.
 */
#include "shell/plugins/capabilities.h"

#include <nlohmann/json.hpp>

#include "commands/window_rules.h"
#include "common/redaction.h"
#include "plugin_settings.h"
#include "shell/plugins/settings.h"

namespace zr::plugins {

// On a mismatch the latest `*` takes one more byte and matching resumes after it. With "a*c" and
// "abcc", the star first takes nothing, then "b", then "bc", and the last "c" completes the match.
bool glob_match(std::string_view pattern, std::string_view text) noexcept {
  // Greedy matching with one back-track point: linear enough for labels.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // Only the latest star is retried: whatever an earlier star could take instead, the later
      // one can absorb.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars may match nothing, so "main-*" covers "main-". Any other leftover in the
  // pattern means the text was too short.
  return p == pattern.size();
}

namespace {

// Plain ranges keep the answer independent of the locale, and bytes above 127 fail whether char is
// signed or not.
bool is_plugin_name_byte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::string shown_plugin_part(std::string_view part) {
  return journal::shown_name(part, kLongestPluginName, is_plugin_name_byte);
}

// The label is written as a JSON text, so a quote or control character in it cannot break up the
// message.
std::string refusal(std::string_view plugin, std::string_view command, std::string_view label) {
  return shown_plugin_part(plugin) + "." + shown_plugin_part(command) + " not allowed on window label " +
         json::compact(json::Value(std::string(label)));
}

namespace {

// One item that is not a text fails the whole list, so no shortened list gets through. `what`
// names the place in the table for the error.
Result<std::vector<std::string>> strings(const json::Value& v, std::string_view what) {
  if (!v.is_array()) return fail(std::string(what) + " must be a list of texts");
  std::vector<std::string> out;
  for (const auto& item : v) {
    if (!item.is_string()) return fail(std::string(what) + " must be a list of texts");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::string> substitute(std::string_view text, const std::map<std::string, std::string, std::less<>>& settings) {
  std::string out;
  while (!text.empty()) {
    const auto open = text.find("${");
    if (open == std::string_view::npos) break;
    // The search starts at the opening mark, so a `}` earlier in the text counts as ordinary text.
    const auto close = text.find('}', open);
    if (close == std::string_view::npos) return fail("unclosed ${ in " + std::string(text));
    out += text.substr(0, open);
    const auto name = text.substr(open + 2, close - open - 2);
    const auto it = settings.find(name);
    if (it == settings.end()) return fail("no setting named " + std::string(name));
    out += it->second;
    text.remove_prefix(close + 1);
  }
  out += text;
  return out;
}

}  // namespace

// The first fault fails the whole parse, so a caller gets a complete table or an error, not the
// entries read so far.
Result<CapabilityTable> CapabilityTable::parse(std::string_view json_text,
                                               const std::map<std::string, std::string, std::less<>>& settings) {
  auto parsed = json::parse_strict(json_text);
  if (!parsed) return fail("capabilities: " + parsed.error());
  const auto list = parsed->find("capabilities");
  if (list == parsed->end() || !list->is_array()) return fail("capabilities: missing list `capabilities`");
  CapabilityTable table;
  for (const auto& entry : *list) {
    if (!entry.is_object()) return fail("capabilities: an entry is not an object");
    Capability cap;
    const auto name = entry.find("name");
    if (name == entry.end() || !name->is_string()) return fail("capabilities: an entry has no name");
    cap.name = name->get<std::string>();
    const auto windows = entry.find("windows");
    if (windows == entry.end()) return fail("capabilities: " + cap.name + " has no windows");
    auto labels = strings(*windows, cap.name + ".windows");
    if (!labels) return fail("capabilities: " + labels.error());
    cap.windows = std::move(*labels);
    // Both `grants` and `scopes` may be absent. A capability without grants still parses, but
    // check passes over it.
    if (const auto grants = entry.find("grants"); grants != entry.end()) {
      if (!grants->is_object()) return fail("capabilities: " + cap.name + ".grants must be an object");
      for (const auto& [plugin, commands] : grants->items()) {
        auto names = strings(commands, cap.name + ".grants." + plugin);
        if (!names) return fail("capabilities: " + names.error());
        cap.grants[plugin].insert(names->begin(), names->end());
      }
    }
    if (const auto scopes = entry.find("scopes"); scopes != entry.end()) {
      for (const auto& [kind, patterns] : scopes->items()) {
        auto list_of = strings(patterns, cap.name + ".scopes." + kind);
        if (!list_of) return fail("capabilities: " + list_of.error());
        // The kind is tested before its patterns are used, so an unknown kind fails the parse even
        // with an empty list.
        std::vector<std::string>* out = kind == "http" ? &cap.http_scope : kind == "fs" ? &cap.fs_scope : nullptr;
        if (!out) return fail("capabilities: unknown scope " + kind);
        for (const auto& pattern : *list_of) {
          auto filled = substitute(pattern, settings);
          if (!filled) return fail("capabilities: " + filled.error());
          out->push_back(std::move(*filled));
        }
      }
    }
    table.capabilities_.push_back(std::move(cap));
  }
  return table;
}

const CapabilityTable& CapabilityTable::builtin() {
  // The first call fills the static, and the language makes other threads wait until it is ready.
  static const CapabilityTable table = [] {
    auto parsed = parse(settings::kCapabilitiesJson, scope_settings());
    // The table is compiled in and checked by the tests; a broken one grants nothing.
    return parsed ? std::move(*parsed) : CapabilityTable{};
  }();
  return table;
}

// A wrong page, an uncovered label and a missing grant all give one text, so the caller cannot
// tell which test failed. When two capabilities grant the command, one with scope A and one with
// scope B, the grant holds A and then B.
Result<Grant> CapabilityTable::check(std::string_view plugin, std::string_view command, const shell::Caller& caller,
                                     rules::PageTrust trust) const {
  const auto refused = [&] { return fail(refusal(plugin, command, caller.label)); };
  if (!caller.url || !rules::is_app_embedded_page_url(*caller.url, trust)) return refused();
  Grant grant;
  bool granted = false;
  for (const auto& cap : capabilities_) {
    bool covers = false;
    for (const auto& pattern : cap.windows) covers = covers || glob_match(pattern, caller.label);
    if (!covers) continue;
    const auto commands = cap.grants.find(plugin);
    // A capability that covers the label but does not grant this command is skipped before its
    // scopes are copied, so its patterns cannot widen a grant made by another.
    if (commands == cap.grants.end() || !commands->second.count(std::string(command))) continue;
    granted = true;
    grant.http_scope.insert(grant.http_scope.end(), cap.http_scope.begin(), cap.http_scope.end());
    grant.fs_scope.insert(grant.fs_scope.end(), cap.fs_scope.begin(), cap.fs_scope.end());
  }
  if (!granted) return refused();
  return grant;
}

}  // namespace zr::plugins
