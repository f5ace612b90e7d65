#pragma once
// Hooks the plugins into the running shell: plugin commands, the event
// filter, close requests, links that leave the application, and the script
// that sends "_blank" links to shell open.

#include <memory>

#include "shell/gtk_app.h"
#include "shell/plugins/router.h"

namespace zr::plugins {

// Call before the first window is created; the router lives as long as the
// hooks hold it.
std::shared_ptr<PluginRouter> install_plugins(shell::GtkBackend& app, RouterOptions options);

// Added to every page: a click on a link whose target is "_blank" and whose
// address is http(s), mail or telephone goes to shell open instead.
extern const char* const kBlankLinkScript;

}  // namespace zr::plugins
