#pragma once
// The updater plugin: asks the configured release feed for a newer version,
// downloads its package (https only, certificates verified) while checking
// its signature, and replaces the running executable with it. Network and
// file work run on a thread of its own; answers come back through the reply.
//
//   check -> null | {rid, version, currentVersion, date, body, rawJson}
//   download {rid, event} -> null, after the events to the caller window
//       {"event": "Started", "data": {contentLength}}, {"event": "Progress",
//       "data": {chunkLength}}, then {"event": "Finished"} once verified
//   install {rid} -> null; only after a verified download
//   close {rid} -> null: the update is forgotten and its download deleted

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "shell/ipc.h"
#include "shell/plugins/host.h"

namespace zr::plugins {

struct UpdaterOptions {
  // The feed's https address; empty: this build has no feed and `check`
  // always answers null.
  std::string endpoint;
  // The public-key file's text in base64.
  std::string pubkey;
  std::string platform = "linux-x86_64";
  std::string current_version;
  // Whether a release is offered: (running, release) -> offered.
  std::function<bool(std::string_view, std::string_view)> rule;
  // Downloads wait here until installed.
  std::filesystem::path cache_dir;
  // The executable an install replaces, read at start-up.
  std::filesystem::path executable;
  // PEM of one more CA to trust besides the system's (simulator and test builds).
  std::optional<std::string> extra_ca_pem;
};

inline constexpr std::string_view kInstallBeforeDownload = "Update.install called before Update.download";

class UpdaterPlugin {
 public:
  UpdaterPlugin(UpdaterOptions options, PluginHost& host);
  ~UpdaterPlugin();  // stops a transfer on its way and waits for the thread
  UpdaterPlugin(const UpdaterPlugin&) = delete;
  UpdaterPlugin& operator=(const UpdaterPlugin&) = delete;

  void call(std::string_view command, const json::Value& args, const std::string& owner, shell::Reply& reply);

  // Forgets the window's updates and deletes their downloads.
  void window_destroyed(std::string_view owner);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace zr::plugins
