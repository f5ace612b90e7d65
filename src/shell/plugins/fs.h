#pragma once
// The file-system plugin, confined to the application's folder under the
// local application-data folder. Every path is resolved beneath a descriptor
// of that folder (openat2 with RESOLVE_BENEATH), so "..", symlinks that lead
// out and absolute paths elsewhere are refused by the kernel as well as by
// the lexical check in front of it.
//
// Paths are absolute, or relative with {baseDir: "AppLocalData"}. Bytes
// travel as base64 text.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "shell/ipc.h"

namespace zr::plugins {

class FsPlugin {
 public:
  // `app_dir` absent: every call fails.
  explicit FsPlugin(std::optional<std::filesystem::path> app_dir);
  ~FsPlugin();
  FsPlugin(const FsPlugin&) = delete;
  FsPlugin& operator=(const FsPlugin&) = delete;

  // `scope` holds the caller's fs patterns ("$APPLOCALDATA", "$APPLOCALDATA/**").
  void call(std::string_view command, const json::Value& args, const std::string& owner,
            const std::vector<std::string>& scope, shell::Reply& reply);

  // Closes the files and line readers the window left open.
  void window_destroyed(std::string_view owner);

  // The path below the app folder that `path` names, or the refusal.
  Result<std::string> relative_in_scope(const json::Value& args, std::string_view command) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zr::plugins
