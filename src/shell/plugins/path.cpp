/*
 * Answers the "path" plugin's commands, which work on path text. path_rows ties each command to
 * its body and argument specs; the bodies read the call's arguments, and most pass their result
 * through normal() so that answers share one form. Only resolve asks the system, for the working
 * folder, and resolve_directory starts from folders held in the plugin options.
 */
#include <filesystem>
#include <nlohmann/json.hpp>

#include "shell/plugins/builtins.h"
#include "shell/plugins/plugin_rows.h"

namespace zr::plugins {

namespace fs = std::filesystem;

namespace {

// Works on the text alone, so "a/link/.." becomes "a" even if link is a symbolic link. A closing
// slash is dropped except for the root, and an empty path becomes ".".
std::string normal(const fs::path& p) {
  std::string s = p.lexically_normal().string();
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? "." : s;
}

// An optional key of the payload that is used only when it is a non-empty
// text: pages have always sent other values there unrefused.
std::optional<std::string> optional_text_of(const PluginCall& c, const char* key) {
  // In nlohmann::json, find gives end() on a value that is not an object, so such a payload simply
  // lacks the key.
  const json::Value& sent = c.args.payload();
  const auto it = sent.find(key);
  if (it == sent.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

Result<json::Value> joined(fs::path out, const PluginCall& c) {
  // An absolute part replaces all before it: "a", "/b", "c" gives "/b/c". An empty list passed to
  // join gives ".".
  for (const auto& part : c.args.texts("paths")) out /= part;
  return json::Value(normal(out));
}

PluginAnswer join(PluginParts&, const PluginCall& c) { return joined({}, c); }

PluginAnswer resolve(PluginParts&, const PluginCall& c) {
  std::error_code ec;
  fs::path out = fs::current_path(ec);
  if (ec) return fail("the working folder cannot be read: " + ec.message());
  return joined(std::move(out), c);
}

PluginAnswer resolve_directory(PluginParts& p, const PluginCall& c) {
  const std::string& which = c.args.text("directory");
  const Folders& folders = p.options.folders;
  // Two levels of absence: a null pointer means the name is unknown, an empty optional that the
  // folder was not found. The pointer must be tested first.
  const std::optional<fs::path>* base = which == "AppLocalData" || which == "AppData" ? &folders.app_data
                                        : which == "Download"                         ? &folders.downloads
                                        : which == "Desktop"                          ? &folders.desktop
                                        : which == "Home"                             ? &folders.home
                                                                                      : nullptr;
  if (!base) return fail("unknown base folder " + which);
  if (!*base) return fail("the " + which + " folder is not known on this system");
  fs::path out = **base;
  if (auto sub = optional_text_of(c, "path")) out /= *sub;
  return json::Value(normal(out));
}

PluginAnswer normalize(PluginParts&, const PluginCall& c) { return json::Value(normal(c.args.text("path"))); }

PluginAnswer is_absolute(PluginParts&, const PluginCall& c) {
  return json::Value(fs::path(c.args.text("path")).is_absolute());
}

PluginAnswer dirname(PluginParts&, const PluginCall& c) {
  const std::string& path = c.args.text("path");
  // Normalising first makes "/a/b/" answer "/a" rather than "/a/b". A bare name such as "a" has no
  // parent and fails, while "/" is its own parent.
  const auto parent = fs::path(normal(path)).parent_path();
  if (parent.empty()) return fail("path " + path + " has no parent folder");
  return json::Value(parent.string());
}

PluginAnswer basename(PluginParts&, const PluginCall& c) {
  std::string name = fs::path(normal(c.args.text("path"))).filename().string();
  // The suffix is plain text, dot included: "b.txt" with ".txt" gives "b". A name equal to the
  // suffix is kept whole, so the suffix never empties it.
  if (auto suffix = optional_text_of(c, "ext"); suffix && name.size() > suffix->size() && name.ends_with(*suffix))
    name.resize(name.size() - suffix->size());
  return json::Value(name);
}

PluginAnswer extname(PluginParts&, const PluginCall& c) {
  const std::string& path = c.args.text("path");
  // Not normalised, so "b.txt/" has no file name and fails. ".bashrc" fails too, since a leading
  // dot starts no extension; "a.tar.gz" gives "gz".
  const auto ext = fs::path(path).filename().extension().string();
  if (ext.empty()) return fail("path " + path + " has no extension");
  return json::Value(ext.substr(1));
}

}  // namespace

// The specs cover required arguments only; the optional "path" of resolve_directory and "ext" of
// basename are read from the payload by their bodies.
std::vector<PluginRow> path_rows() {
  using cmd::ArgType;
  const cmd::ArgSpec paths{.key = "paths", .type = ArgType::TextList, .error = "expected a list of texts"};
  const cmd::ArgSpec path{.key = "path", .type = ArgType::Text, .error = kExpectedText};
  return {
      {.plugin = "path", .command = "join", .args = {paths}, .body = join},
      {.plugin = "path", .command = "resolve", .args = {paths}, .body = resolve},
      {.plugin = "path",
       .command = "resolve_directory",
       .args = {{.key = "directory", .type = ArgType::Text, .error = kExpectedText}},
       .body = resolve_directory},
      {.plugin = "path", .command = "normalize", .args = {path}, .body = normalize},
      {.plugin = "path", .command = "is_absolute", .args = {path}, .body = is_absolute},
      {.plugin = "path", .command = "dirname", .args = {path}, .body = dirname},
      {.plugin = "path", .command = "basename", .args = {path}, .body = basename},
      {.plugin = "path", .command = "extname", .args = {path}, .body = extname},
  };
}

}  // namespace zr::plugins
