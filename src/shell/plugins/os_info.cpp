/*
 * Answers the "os" plugin's commands about the system the shell runs on. os_rows pairs each
 * command name with a body; the names and the executable extension are constants, while locale
 * reads the environment and arch and version ask uname on each call. No command takes arguments or
 * keeps state.
 */
#include <sys/utsname.h>

#include <clocale>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "shell/plugins/plugin_rows.h"

namespace zr::plugins {

namespace {

// "en_US.UTF-8" -> "en-US"; the C and POSIX locales name no language.
json::Value locale_tag() {
  const char* raw = nullptr;
  // The first non-empty variable wins, in the order POSIX gives them. LC_ALL=C therefore ends the
  // search and yields null even when LANG names a language.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(name); v && *v) {
      raw = v;
      break;
    }
  if (!raw) return nullptr;
  std::string tag(raw);
  // Drops the encoding and modifier: "sr_RS@latin" becomes "sr_RS", and "C.UTF-8" becomes "C",
  // which the next test catches.
  tag = tag.substr(0, tag.find_first_of(".@"));
  if (tag.empty() || tag == "C" || tag == "POSIX") return nullptr;
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

// The machine's own names, "unknown" when the system will not say.
json::Value machine_or_release(bool machine) {
  utsname u{};
  if (::uname(&u) != 0) return "unknown";
  return std::string(machine ? u.machine : u.release);
}

PluginAnswer os_name(PluginParts&, const PluginCall&) { return json::Value("linux"); }
PluginAnswer family(PluginParts&, const PluginCall&) { return json::Value("unix"); }
PluginAnswer exe_extension(PluginParts&, const PluginCall&) { return json::Value(""); }
PluginAnswer locale(PluginParts&, const PluginCall&) { return locale_tag(); }
PluginAnswer arch(PluginParts&, const PluginCall&) { return machine_or_release(true); }
PluginAnswer version(PluginParts&, const PluginCall&) { return machine_or_release(false); }

}  // namespace

std::vector<PluginRow> os_rows() {
  return {
      {.plugin = "os", .command = "os_type", .args = {}, .body = os_name},
      {.plugin = "os", .command = "platform", .args = {}, .body = os_name},
      {.plugin = "os", .command = "family", .args = {}, .body = family},
      {.plugin = "os", .command = "exe_extension", .args = {}, .body = exe_extension},
      {.plugin = "os", .command = "locale", .args = {}, .body = locale},
      {.plugin = "os", .command = "arch", .args = {}, .body = arch},
      {.plugin = "os", .command = "version", .args = {}, .body = version},
  };
}

}  // namespace zr::plugins
