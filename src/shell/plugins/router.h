#pragma once
// The front of every plugin call: "plugin:<plugin>|<command>" from a page is
// checked against the capability table, then handed to its plugin. A refused
// call does nothing and answers the one refusal text.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/ipc.h"
#include "shell/plugins/capabilities.h"
#include "shell/plugins/event.h"
#include "shell/plugins/fs.h"
#include "shell/plugins/host.h"
#include "shell/plugins/http.h"
#include "shell/plugins/plugin_rows.h"
#include "shell/plugins/updater.h"

namespace zr::plugins {

class PluginRouter final : public shell::CommandHandler {
 public:
  PluginRouter(PluginHost& host, const CapabilityTable& table, RouterOptions options);
  // The bodies' parts refer to the router's own members.
  PluginRouter(const PluginRouter&) = delete;
  PluginRouter& operator=(const PluginRouter&) = delete;

  // Takes every "plugin:" name (refusing or answering it); false for others.
  bool dispatch(std::string_view cmd, json::Value& args, const shell::Caller& caller, shell::Reply& reply) override;

  // Whether the window `label` listens for `event`: the shell delivers
  // nothing else.
  bool wants_event(std::string_view label, std::string_view event) const;

  // A close request for the window (its close button or the `close`
  // command): handed to the page's close-requested listeners, which may keep
  // the window and destroy it later. Returns true when the window stays for
  // now; false means the caller closes it.
  bool close_requested(std::string_view label);

  // Forgets what the window held (listeners, open files).
  void window_destroyed(std::string_view label);

 private:
  void call(std::string_view plugin, std::string_view command, json::Value& args, const shell::Caller& caller,
            const Grant& grant, shell::Reply& reply);

  RouterOptions options_;
  EventRegistry events_;
  std::unique_ptr<HttpPlugin> http_;
  std::unique_ptr<FsPlugin> fs_;
  std::unique_ptr<UpdaterPlugin> updater_;
  PluginParts parts_;
  std::vector<PluginRow> rows_;
};

// The text of a granted command that this build does not have.
std::string not_available(std::string_view plugin, std::string_view command);

// The event a window's close-requested listeners receive.
inline constexpr std::string_view kCloseRequestedEvent = "zr://close-requested";

}  // namespace zr::plugins
