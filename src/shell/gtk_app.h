#pragma once
// The shell's GTK back end: the App of the running program, and the one way
// to its windows' toolkit objects. Only code that drives GTK itself (the
// window plugin's host, the slot ports) sees this; everything else holds an
// App and stays free of the toolkit.

#include <memory>
#include <string_view>

#include "shell/app.h"
#include "shell/gtk_types.h"

namespace zr::shell {

class GtkBackend : public App {
 public:
  // Needs gtk_init() first. Builds the one web context all windows share.
  static std::unique_ptr<GtkBackend> create(AppConfig config);

  // A window's toolkit objects: both null when no window has the label.
  struct WindowParts {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
  };
  // Main thread only.
  virtual WindowParts window_parts(std::string_view label) const = 0;
};

}  // namespace zr::shell
