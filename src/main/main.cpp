// Process entry: builds the shell, opens the main window and runs the loop.

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string_view>
#include <system_error>

#include "main/app_identity.h"
#include "platform/platform.h"
#include "shell/app.h"

namespace {

// Until the full command table lands, the one command the first page asks.
class ProvisionalCommands final : public zr::shell::CommandHandler {
 public:
  bool dispatch(std::string_view cmd, zr::json::Value&, const zr::shell::Caller&, zr::shell::Reply& reply) override {
    if (cmd == "signer_is_loaded") {
      reply.ok(zr::json::Value(false));
      return true;
    }
    return false;
  }
};

// A folder we can write to, or nothing (with the reason on standard error).
std::optional<std::filesystem::path> writable_dir(const std::optional<std::filesystem::path>& dir,
                                                  std::string_view what) {
  if (!dir) {
    std::cerr << "[WARN] no " << what << " folder (neither XDG_DATA_HOME nor HOME is set); "
              << "web data lives in memory for this run\n";
    return std::nullopt;
  }
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  const auto probe = *dir / ".write-probe";
  if (!ec) {
    if (FILE* f = std::fopen(probe.c_str(), "w")) {
      std::fclose(f);
      std::filesystem::remove(probe, ec);
      return dir;
    }
    ec = std::error_code(errno, std::generic_category());
  }
  std::cerr << "[WARN] cannot use " << what << " folder " << dir->string() << ": " << ec.message()
            << "; web data lives in memory for this run\n";
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) automation = zr::app::kAutomationAllowed;
  }

  gtk_init(&argc, &argv);

  auto platform = zr::platform::make_linux_platform();
  zr::shell::AppConfig config;
  config.identifier = std::string(zr::app::kIdentifier);
  config.product_name = std::string(zr::app::kProductName);
  config.automation = automation;
  config.developer_extras = zr::app::kAutomationAllowed;
  config.bare_echo_handler = zr::app::kAutomationAllowed;
  if (auto data = writable_dir(platform->app_data_dir(), "application data")) {
    config.web_data_dir = *data / "webview";
    config.web_cache_dir = *data / "webview-cache";
  }

  auto app = zr::shell::App::create(config);
  app->set_handler(std::make_shared<ProvisionalCommands>());
  zr::shell::WindowOptions main_window;
  main_window.label = "main";
  main_window.url = "index.html";
  main_window.title = std::string(zr::app::kProductName);
  main_window.width = 1200;
  main_window.height = 800;
  main_window.min_width = 380;
  main_window.min_height = 650;
  if (auto st = app->create_window(main_window); !st) {
    std::cerr << "cannot open the main window: " << st.error() << "\n";
    return 101;
  }
  return app->run();
}
