#include <filesystem>
#include <nlohmann/json.hpp>

#include "shell/plugins/builtins.h"
#include "shell/plugins/router.h"

namespace zr::plugins {

namespace fs = std::filesystem;

namespace {

Result<std::vector<std::string>> path_list(const json::Value& args, std::string_view command) {
  const auto it = args.find("paths");
  if (it == args.end() || !it->is_array())
    return fail("invalid args `paths` for command `" + std::string(command) + "`: expected a list of texts");
  std::vector<std::string> out;
  for (const auto& p : *it) {
    if (!p.is_string())
      return fail("invalid args `paths` for command `" + std::string(command) + "`: expected a list of texts");
    out.push_back(p.get<std::string>());
  }
  return out;
}

std::string normal(const fs::path& p) {
  std::string s = p.lexically_normal().string();
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? "." : s;
}

}  // namespace

Result<json::Value> path_call(std::string_view command, const json::Value& args, const Folders& folders) {
  if (command == "join" || command == "resolve") {
    auto parts = path_list(args, command);
    if (!parts) return fail(parts.error());
    fs::path out;
    if (command == "resolve") {
      std::error_code ec;
      out = fs::current_path(ec);
      if (ec) return fail("the working folder cannot be read: " + ec.message());
    }
    for (const auto& part : *parts) out /= part;
    return json::Value(normal(out));
  }
  if (command == "resolve_directory") {
    auto which = text_arg(args, "directory", command);
    if (!which) return fail(which.error());
    const std::optional<fs::path>* base = *which == "AppLocalData" || *which == "AppData" ? &folders.app_data
                                          : *which == "Download"                          ? &folders.downloads
                                          : *which == "Desktop"                           ? &folders.desktop
                                          : *which == "Home"                              ? &folders.home
                                                                                          : nullptr;
    if (!base) return fail("unknown base folder " + *which);
    if (!*base) return fail("the " + *which + " folder is not known on this system");
    fs::path out = **base;
    if (auto sub = args.find("path");
        sub != args.end() && sub->is_string() && !sub->get_ref<const std::string&>().empty())
      out /= sub->get<std::string>();
    return json::Value(normal(out));
  }
  auto path = text_arg(args, "path", command);
  if (!path) return fail(path.error());
  const fs::path p(*path);
  if (command == "normalize") return json::Value(normal(p));
  if (command == "is_absolute") return json::Value(p.is_absolute());
  if (command == "dirname") {
    const auto parent = fs::path(normal(p)).parent_path();
    if (parent.empty()) return fail("path " + *path + " has no parent folder");
    return json::Value(parent.string());
  }
  if (command == "basename") {
    std::string name = fs::path(normal(p)).filename().string();
    if (auto ext = args.find("ext"); ext != args.end() && ext->is_string()) {
      const auto& suffix = ext->get_ref<const std::string&>();
      if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix))
        name.resize(name.size() - suffix.size());
    }
    return json::Value(name);
  }
  if (command == "extname") {
    const auto ext = p.filename().extension().string();
    if (ext.empty()) return fail("path " + *path + " has no extension");
    return json::Value(ext.substr(1));
  }
  return fail(std::string(kUnknownCommand));
}

}  // namespace zr::plugins
