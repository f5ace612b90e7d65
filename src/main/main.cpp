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
#include "main/dispatcher.h"
#include "main/window_rules.h"
#include "platform/platform.h"
#include "shell/app.h"

namespace {

// The rows that have landed. Until the signer state exists no key can be
// loaded, so the question the first page asks is answered false.
zr::cmd::CommandTable command_rows() {
  zr::cmd::CommandTable table;
  zr::cmd::Row signer_is_loaded;
  signer_is_loaded.rule = [](const zr::cmd::Call& call) -> std::optional<zr::cmd::Answer> {
    if (zr::rules::is_stats_window(call.caller.label)) return zr::cmd::Answer(zr::json::Value(false));
    return std::nullopt;
  };
  signer_is_loaded.body = [](const zr::cmd::Call&) -> zr::cmd::Answer { return zr::json::Value(false); };
  if (auto st = table.set(zr::cmd::CommandId::signer_is_loaded, std::move(signer_is_loaded)); !st)
    std::cerr << "[WARN] " << st.error() << "\n";
  return table;
}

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
  zr::shell::App* shell = app.get();
  // Made by the first asynchronous command, as the shared runtime will be.
  auto runtime = std::make_shared<zr::cmd::LazyTaskRuntime>([] { return zr::cmd::make_thread_pool_runtime(2); });
  auto post_to_main = [shell](std::function<void()> fn) { shell->post(std::move(fn)); };
  app->set_handler(
      std::make_shared<zr::cmd::Dispatcher>(command_rows(), zr::rules::app_window_rules(), runtime, post_to_main));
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
  const int code = app->run();
  // The runtime's workers finish while the shell they post to still exists.
  app->set_handler(nullptr);
  return code;
}
