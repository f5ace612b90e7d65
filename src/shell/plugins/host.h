#pragma once
// What the plugins need of the shell, in plain C++ types: the GTK side
// implements it (gtk_host.cpp), tests fake it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "shell/app.h"

namespace zr::plugins {

class PluginHost {
 public:
  virtual ~PluginHost() = default;

  virtual Status create_window(const shell::WindowOptions& options) = 0;
  virtual std::vector<std::string> window_labels() const = 0;

  // Delivers an event sent by the window `source` to `target`, or to every
  // window when absent. Only windows listening for it receive it.
  virtual void emit(std::string source, std::optional<std::string> target, std::string event,
                    std::string payload_json) = 0;

  // The native side of a window or webview command on the window `label`
  // (which exists). "destroy" closes it at once.
  virtual Result<json::Value> window_command(std::string_view label, std::string_view command,
                                             const json::Value& args) = 0;

  // Ends the run loop with `code`; the process then leaves through its
  // ordinary exit path.
  virtual void exit(int code) = 0;

  // Hands an address to the desktop's default handler.
  virtual Status launch_uri(const std::string& uri) = 0;
};

}  // namespace zr::plugins
