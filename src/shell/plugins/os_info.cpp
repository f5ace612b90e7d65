#include <sys/utsname.h>

#include <clocale>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "shell/plugins/builtins.h"

namespace zr::plugins {

namespace {

// "en_US.UTF-8" -> "en-US"; the C and POSIX locales name no language.
json::Value locale_tag() {
  const char* raw = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(name); v && *v) {
      raw = v;
      break;
    }
  if (!raw) return nullptr;
  std::string tag(raw);
  tag = tag.substr(0, tag.find_first_of(".@"));
  if (tag.empty() || tag == "C" || tag == "POSIX") return nullptr;
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

}  // namespace

Result<json::Value> os_call(std::string_view command) {
  utsname u{};
  const bool have_uname = ::uname(&u) == 0;
  if (command == "os_type" || command == "platform") return json::Value("linux");
  if (command == "family") return json::Value("unix");
  if (command == "exe_extension") return json::Value("");
  if (command == "locale") return locale_tag();
  if (command == "arch") return have_uname ? json::Value(std::string(u.machine)) : json::Value("unknown");
  if (command == "version") return have_uname ? json::Value(std::string(u.release)) : json::Value("unknown");
  return fail(std::string(kUnknownCommand));
}

}  // namespace zr::plugins
