#include "main/real_startup.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <boost/asio/thread_pool.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app_state/fatal.h"
#include "app_state/process_state.h"
#include "commands/dispatcher.h"
#include "commands/window_rules.h"
#include "common/async/awaited_answer.h"
#include "common/async/main_thread.h"
#include "common/async/runtime.h"
#include "common/base64.h"
#include "common/redaction.h"
#include "crash_report/client.h"
#include "crash_report/journal.h"
#include "crash_report/journal_thread.h"
#include "crash_report/lifecycle.h"
#include "crash_report/native.h"
#include "crash_report/panic.h"
#include "crash_report/reporter.h"
#include "crash_report/window_records.h"
#include "custom_sounds/sound_scheme.h"
#include "main/app_commands.h"
#include "main/app_identity.h"
#include "main/app_services.h"
#include "main/crash_report_settings.h"
#include "main/gtk_capture_port.h"
#include "main/managed_states.h"
#include "main/presence.h"
#include "main/slot_openings.h"
#include "main/slot_window_events.h"
#include "main/stream_windows.h"
#include "main/updater_rule.h"
#include "main/updater_settings.h"
#include "main/window_events.h"
#include "platform/credential_store.h"
#include "platform/gtk_clipboard.h"
#include "platform/platform.h"
#include "platform/power.h"
#include "secrets_bundle/relayer_rows.h"
#include "secrets_bundle/secrets_bundle.h"
#include "service_hosts.h"
#include "shell/app.h"
#include "shell/gtk_app.h"
#include "shell/plugins/builtins.h"
#include "shell/plugins/install.h"
#include "signer/signer.h"
#include "small_images/image_scheme.h"
#include "streams/channel_task.h"
#include "streams/stop.h"
#include "tennis_net/net_rows.h"
#include "ws_connect/connect.h"

namespace zr::app {
namespace {

// The crash-report client and its reporter child. The server run (the
// child itself) serves its parent and returns; start-up then ends with 0.
class ReporterCrashReporting final : public CrashReporting {
 public:
  ReporterCrashReporting(int argc, char** argv) : argc_(argc), argv_(argv) {}
  void set_up_client() override {
    crash::init(std::string(kCrashReportAddress), std::string(kCrashReportRelease), journal::scrub_crash_event);
  }
  Status start_reporter(bool server_mode) override {
    if (!server_mode) return crash::start_native_crash_reporter();
    for (int i = 1; i < argc_; ++i)
      if (argv_[i] && is_crash_reporter_server_arg(argv_[i])) {
        crash::run_crash_reporter_server(argv_[i]);
        break;
      }
    return {};
  }
  void find_reporter_child() override { crash::find_crash_reporter_child(); }
  void end_reporter_child() override { crash::terminate_crash_reporter_child(); }

 private:
  int argc_;
  char** argv_;
};

// Window records go to the journal's queue.
class QueuedWindowRecords final : public WindowJournalPort {
 public:
  void record_window_event(std::string_view kind, std::string_view phase, std::optional<std::size_t> alive) override {
    journal::record_window_event(kind, phase, alive);
  }
};

// The web engine's version as "major.minor.micro".
std::string web_engine_version() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

// A folder we can write to, or nothing (with the reason on standard error).
std::optional<std::filesystem::path> writable_dir(const std::optional<std::filesystem::path>& dir) {
  if (!dir) {
    std::cerr << "[WARN] no application data folder (neither XDG_DATA_HOME nor HOME is set); "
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
  std::cerr << "[WARN] cannot use application data folder " << dir->string() << ": " << ec.message()
            << "; web data lives in memory for this run\n";
  return std::nullopt;
}

shell::App*& app_handle_slot() {
  static shell::App* handle = nullptr;
  return handle;
}

// How many windows the shell lists, kept by the main thread for the journal
// thread, which may not ask the shell itself.
std::atomic<std::size_t>& live_window_count() {
  static std::atomic<std::size_t> count{0};
  return count;
}

// The journal thread's way to the main thread. Never destroyed, since that
// thread outlives the event loop; closed when the loop ends, so a later probe
// is refused rather than queued on a context nobody runs.
async::MainThreadPoster& journal_poster() {
  static auto* poster = new async::MainThreadPoster;
  return *poster;
}

// The setup hook: runs once on the main thread when the application is set up.
void setup_app(shell::App& app) {
  APP_SETUP_RAN().store(true);
  if (!app_handle_slot()) app_handle_slot() = &app;
  live_window_count().store(app.window_labels().size());
  journal::APP_HANDLE().set(journal::AppHandle{
      .post_to_main = [](std::function<void()> fn) { return journal_poster().post(std::move(fn)); },
      .window_count = [] { return live_window_count().load(); },
  });
  // Presence keeps itself for the life of the process; nothing waits for it.
  try {
    std::thread([] { presence::run_chat_presence(presence::default_presence_config()); }).detach();
  } catch (const std::system_error& e) {
    fatal(std::string("failed to start the presence thread: ") + e.what());
  }
}

// The wallet the relayer commands check against: the loaded key's address.
class SignerWallet final : public secrets::SignedInWallet {
 public:
  explicit SignerWallet(const ManagedStates& states) : states_(states) {}
  std::optional<std::string> signed_in_address() const override {
    if (!states_.signer) return std::nullopt;
    std::lock_guard lock(states_.signer->mu);
    if (!states_.signer->key) return std::nullopt;
    return signer::format_address(states_.signer->address);
  }

 private:
  const ManagedStates& states_;
};

class RealStartupHost final : public StartupHost {
 public:
  RealStartupHost(int argc, char** argv) : argc_(argc), argv_(argv), platform_(platform::make_linux_platform()) {
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], "--automation") == 0) automation_ = kAutomationAllowed;
  }

  Status remove_env(const char* name) override {
    if (::unsetenv(name) != 0) return fail(std::strerror(errno));
    return {};
  }

  CrashReporting& crash_reporting() override { return crash_; }

  void set_clocks() override {
    PROCESS_START().set(std::chrono::steady_clock::now());
    if (auto ms = wall_ms_since_epoch(std::chrono::system_clock::now())) PROCESS_START_WALL_MS().set(*ms);
  }

  void open_journal() override {
    auto queue = std::make_shared<journal::Queue>(journal::kQueueCapacity);
    // A second publication keeps the first queue: this one is dropped and
    // nothing else of the step is done again.
    if (!journal::publish_journal_sender(queue)) return;
    install_fatal_handler([](const FatalInfo& info) { journal::record_panic(info); });
    install_terminate_hook();
    MAIN_THREAD_ID().store(current_os_thread_id());
    journal::native::ensure_alt_stack();
    async::set_thread_start_hook(journal::native::ensure_alt_stack);
    // The path is known before any thread starts, so a fatal error right
    // after this step still leaves its panic record.
    journal::publish_journal_path(platform_->app_data_dir());
    try {
      std::thread([queue] {
        platform::set_current_thread_name("pm-crash");
        journal::journal_thread(queue, std::string(kVersion), web_engine_version());
      }).detach();
    } catch (...) {
      // Start-up goes on without a journal thread, and says nothing.
    }
  }

  Status keep_awake() override { return platform::keep_awake(kProductName, "Live markets are open"); }
  Status raise_priority() override { return platform::raise_priority(); }
  Status opt_out_of_throttling() override { return {}; }  // the desktop has no such throttling to opt out of

  Status start_no_window_watchdog() override {
    try {
      std::thread([] {
        journal::no_window_watchdog([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
                                    APP_SETUP_RAN());
      }).detach();
    } catch (const std::exception& e) {
      return fail(e.what());
    }
    return {};
  }

  void register_schemes() override {
    schemes_.emplace_back("zvsound", [origins = sounds::app_page_origins(rules::build_page_trust()),
                                      store = &services_.sound_index](const shell::SchemeRequest& r) {
      return sounds::serve_sound_request(*store, origins, {r.label, r.path, r.origin});
    });
    async_schemes_.emplace_back(
        "zvimg", [scheme = image_scheme()](const shell::SchemeRequest& r, const shell::SchemeResponder& answer) {
          small_images::image_protocol_handler(scheme, r, answer);
        });
  }

  // The image cache's tasks have a runtime of their own and its downloads a
  // pool of their own (each may block for its whole time-out); both live to
  // the process's end, since a request can still come while the shell goes.
  small_images::ImageScheme image_scheme() {
    static auto* runtime = new async::Runtime;
    static auto* downloads = new boost::asio::thread_pool(4);
    auto deps = std::make_shared<small_images::ImagePipelineDeps>();
    deps->source_host = std::string(hosts::image_source);
    deps->app_data_dir = [] { return platform::make_linux_platform()->app_data_dir(); };
    const tennis_net::NetClientOptions maker = maker_client_options();
    small_images::ImageHttpOptions options;
    options.source_host = deps->source_host;
    options.ca_pem = maker.ca_pem;
    options.connect_to = maker.connect_to;
    deps->client = [options] { return small_images::image_http_client([&options] { return options; }); };
    deps->blocking = runtime->blocking_executor();
    deps->downloads = downloads->get_executor();
    return small_images::ImageScheme{runtime->executor(), std::move(deps)};
  }

  void register_plugins() override {}  // the plugins attach to the shell once it exists (run_event_loop)

  void register_states() override {
    states_.signer = std::make_shared<SignerState>();
    states_.window_slots = std::make_shared<WindowSlotsState>();
    const auto dir = platform_->app_data_dir();
    auto at_start = load_slots_at_start(dir);
    WindowSlotsState& slots = *states_.window_slots;
    slots.path = at_start.path;
    if (at_start.content) slots.data = std::move(at_start.content->data);
    slots.data.imported = at_start.imported;
    slots.clock = window_slots::real_slots_clock(PROCESS_START().get().value_or(std::chrono::steady_clock::now()));
    if (slots.path) clean_stale_slot_temporaries(*slots.path);
    services_.sound_index.remove_orphans();
  }

  void register_handlers() override {
    // Commands come from the dispatcher and window events from WindowEvents,
    // both attached once the application exists; run events have no handler
    // of their own yet.
  }

  Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body) override {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return fail("pthread_attr_init");
    if (pthread_attr_setstacksize(&attr, stack_bytes) != 0) {
      pthread_attr_destroy(&attr);
      return fail("stack size refused");
    }
    pthread_t thread;
    auto* fn = new std::function<void()>(body);
    const int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
          std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
          journal::native::ensure_alt_stack();
          try {
            (*f)();
          } catch (...) {
            // A failure of the body is reported through its own result.
          }
          return nullptr;
        },
        fn);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
      delete fn;
      return fail(std::strerror(rc));
    }
    pthread_join(thread, nullptr);
    return {};
  }

  Status build_context() override {
    shell::AppConfig config;
    config.identifier = std::string(kIdentifier);
    config.product_name = std::string(kProductName);
    config.automation = automation_;
    config.developer_extras = kAutomationAllowed;
    config.bare_echo_handler = kAutomationAllowed;
    if (auto data = writable_dir(platform_->app_data_dir())) {
      config.web_data_dir = *data / "webview";
      config.web_cache_dir = *data / "webview-cache";
    }
#if defined(ZR_SIM_BUILD)
    // A sim build trusts the certificate of the simulator run it was started
    // with, for localhost only.
    if (auto run_dir = platform_->env("ZV_SIM_RUN_DIR"); run_dir && !run_dir->empty()) {
      config.accepted_cert_file = std::filesystem::path(*run_dir) / "server-cert.pem";
      config.accepted_cert_host = "localhost";
    }
#endif
    config_ = std::move(config);
    main_window_.label = std::string(kMainLabel);
    main_window_.url = "index.html";
    main_window_.title = std::string(kProductName);
    main_window_.width = 1200;
    main_window_.height = 800;
    main_window_.min_width = 380;
    main_window_.min_height = 650;
    return {};
  }

  int run_event_loop() override {
    // Positions can be read and set on X11 (XWayland included) but not on a
    // bare Wayland display, where no place is ever stored.
    gdk_set_allowed_backends("x11,*");
    if (!gtk_init_check(&argc_, &argv_)) fatal("failed to build the application: cannot open a display");
    auto app = shell::GtkBackend::create(*config_);
    shell::App* shell = app.get();
    for (auto& [scheme, handler] : schemes_) app->register_scheme(scheme, std::move(handler));
    for (auto& [scheme, handler] : async_schemes_) app->register_async_scheme(scheme, std::move(handler));
    plugins::RouterOptions plugin_options;
    plugin_options.folders.app_data = platform_->app_data_dir();
    if (const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) plugin_options.folders.downloads = d;
    if (const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP)) plugin_options.folders.desktop = d;
    if (const char* d = g_get_home_dir()) plugin_options.folders.home = d;
    plugin_options.devtools = kAutomationAllowed;
    // The updater replaces the file this process was started from, and
    // `restart` runs that path again.
    std::error_code exe_error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", exe_error);
    if (!exe_error) plugins::set_restart_executable(executable);
    plugin_options.updater.endpoint = std::string(updater_settings::kEndpoint);
    plugin_options.updater.pubkey = std::string(updater_settings::kPublicKey);
    plugin_options.updater.rule = updater::compare_update_version;
    plugin_options.updater.executable = executable;
    if (plugin_options.folders.app_data)
      plugin_options.updater.cache_dir = *plugin_options.folders.app_data / "updates";
#if defined(ZR_SIM_BUILD)
    // The HTTP plugin trusts the simulator's certificate as the web views do.
    if (config_->accepted_cert_file) {
      std::ifstream pem(*config_->accepted_cert_file);
      plugin_options.http.extra_ca_pem = std::string(std::istreambuf_iterator<char>(pem), {});
      plugin_options.updater.extra_ca_pem = plugin_options.http.extra_ca_pem;
    }
    // The simulator signs with a key of its run, as it serves with its certificate.
    if (auto run_dir = platform_->env("ZV_SIM_RUN_DIR"); run_dir && !run_dir->empty()) {
      std::ifstream key(std::filesystem::path(*run_dir) / "update-key.pub");
      plugin_options.updater.pubkey = base64_encode(std::string(std::istreambuf_iterator<char>(key), {}));
    }
#endif
    auto plugin_router = plugins::install_plugins(*app, std::move(plugin_options));
    // Its threads start with the first asynchronous command or task. Made
    // after the shell, so it is destroyed first: its workers finish while the
    // shell they post answers to still exists.
    async::Runtime runtime;
    auto post_to_main = [shell](std::function<void()> fn) { shell->post(std::move(fn)); };
    // The streams' view of the windows hears of every window event first, so
    // a destroyed window has left it before its streams are stopped.
    auto stream_windows = std::make_shared<ShellStreamWindows>(*app, services_.closing_windows);
    app->on_window_event([stream_windows, shell](const std::string& label, shell::WindowEvent e) {
      // A new window reports its first configure event once it is shown.
      live_window_count().store(shell->window_labels().size());
      stream_windows->note_window_event(label, e);
    });
    streams::StreamOutlet stream_outlet(*stream_windows);
    // Stream work has a runtime of its own: the stream command bodies wait on
    // the command runtime's threads until that work is done, so on one shared
    // pool two waiting bodies could leave no thread to do it. Made after the
    // command runtime, so it is destroyed first and a waiting body is
    // answered; the stream pieces above outlive its tasks.
    async::Runtime stream_runtime;
    trust_simulator_for_streams();
    const ws_connect::Runtime stream_net{
        .io = stream_runtime.executor(), .blocking = stream_runtime.blocking_executor(), .resolve = {}};
    const streams::StreamTaskEnv task_env{
        &stream_outlet, &services_.stream_registry, &streams::stream_console(), &stream_net, {}};
    auto stream_manager = std::make_shared<streams::StreamManager>(streams::StreamManager{
        .registry = services_.stream_registry,
        .windows = *stream_windows,
        .spawn =
            [ex = stream_runtime.executor(), task_env](streams::ChannelTaskRequest request) {
              return streams::start_stream_task(ex, task_env, std::move(request));
            },
        .gate = services_.stream_gate,
        .scope_locks = services_.scope_locks,
    });
    CommandDeps deps{states_, services_, signed_in_, platform::make_secret_service_store()};
    deps.streams = {stream_manager, stream_runtime.executor()};
    deps.clipboard = platform::make_gtk_clipboard();
    deps.window_exists = [shell](std::string_view label) { return shell->has_window(label); };
    deps.slot_openings = slot_openings_of(
        states_.window_slots,
        [shell] {
          const auto labels = shell->window_labels();
          return std::set<std::string, std::less<>>(labels.begin(), labels.end());
        },
        services_.closing_windows);
    // Window places are read through the toolkit; the monitor watcher's
    // poster is closed as the loop ends, which ends its thread.
    auto capture = gtk_capture_port(shell_windows(*app), services_.closing_windows);
    auto screens_poster = std::make_shared<async::MainThreadPoster>();
    if (states_.window_slots) {
      // The first accepted claim starts the monitor watcher; the opening
      // watchdogs ask their window questions on the main thread through the
      // same poster, so none outlives the loop.
      auto watch = std::make_shared<const window_slots::ScreensWatch>(
          screens_watch_of(states_.window_slots, capture, screens_poster));
      deps.slot_ports.capture = capture;
      deps.slot_ports.screens = {.start = window_slots::detached_thread_starter(),
                                 .loop = [watch] { window_slots::watch_screens(*watch); }};
      deps.slot_ports.openings = {
          .start = window_slots::detached_thread_starter(),
          .post = [screens_poster](std::function<void()> fn) { return screens_poster->post(std::move(fn)); },
          .windows = gtk_window_control(shell_windows(*app)),
          .is_window_closing =
              [closing = &services_.closing_windows](std::string_view label) { return closing->contains(label); },
      };
    }
    deps.window_is_active = [shell](const std::string& label) -> Result<bool> {
      auto asked = std::make_shared<async::AwaitedAnswer<Result<bool>>>();
      shell->post([shell, asked, label] { asked->answer(shell->window_is_active(label)); });
      // A main loop that no longer runs answers "not active".
      return asked->await(std::chrono::milliseconds(1000)).value_or(Result<bool>(false));
    };
    deps.net = net_request_deps();
    deps.identity = identity_request_deps();
    app->set_handler(std::make_shared<cmd::Dispatcher>(command_table(deps), rules::app_window_rules(),
                                                       cmd::tasks_on(runtime), post_to_main));
    auto events = std::make_shared<WindowEvents>(WindowEventDeps{
        .slots = slot_window_events_port(states_.window_slots, capture),
        .journal = std::make_shared<QueuedWindowRecords>(),
        .live_windows = [shell] { return shell->window_labels().size(); },
        .runtime = &stream_runtime,
        .stop_streams = [stream_manager](std::string label) -> boost::asio::awaitable<void> {
          return streams::stop_stream_of_closed_window(*stream_manager, std::move(label));
        },
        .closing = services_.closing_windows,
        .openers = services_.window_openers,
    });
    app->on_window_event(
        [events](const std::string& label, shell::WindowEvent e) { events->on_window_event(label, e); });
    // The main window gone by any path but the application's own exit (a
    // driver, a window manager's close the page did not stop): once its
    // destroyed steps above are done, the application ends as its exit
    // command ends it, with code 0, and the other windows close with it.
    app->on_window_event([shell](const std::string& label, shell::WindowEvent e) {
      if (e != shell::WindowEvent::Destroyed || label != kMainLabel) return;
      shell->post([shell] {
        for (const std::string& other : shell->window_labels()) (void)shell->close_window(other);
        shell->quit(0);
      });
    });
    // The window slots are saved at once as the loop ends, before the exit
    // record.
    app->on_run_event([flush = slots_exit_flush(states_.window_slots)](shell::RunEvent e) {
      journal::on_run_event(e == shell::RunEvent::Exit ? journal::RunEvent::Exit : journal::RunEvent::ExitRequested,
                            flush);
    });
    if (auto st = app->create_window(main_window_); !st) fatal("failed to build the application: " + st.error());
    app->post([shell] { setup_app(*shell); });
    const int code = app->run();
    screens_poster->close();
    journal_poster().close();
    app->set_handler(nullptr);
    return code;
  }

  // The maker clients' transport settings. A sim build reaches the
  // simulator's maker names on its loopback ports and trusts its run's CA;
  // other builds use the public names and roots.
  tennis_net::NetClientOptions maker_client_options() {
    tennis_net::NetClientOptions options;
#if defined(ZR_SIM_BUILD)
    if (auto run_dir = platform_->env("ZV_SIM_RUN_DIR"); run_dir && !run_dir->empty()) {
      const std::filesystem::path dir(*run_dir);
      std::ifstream ca(dir / "ca.pem");
      options.ca_pem = std::string(std::istreambuf_iterator<char>(ca), {});
      std::ifstream ports(dir / "ports.json");
      const auto table = nlohmann::json::parse(ports, nullptr, false);
      if (table.is_object() && table.contains("hosts") && table["hosts"].is_object())
        for (const auto& [name, port] : table["hosts"].items())
          if (port.is_number_unsigned())
            options.connect_to.push_back(name + ":443:127.0.0.1:" + std::to_string(port.get<unsigned>()));
    }
#endif
    return options;
  }

  // The pages' requests to the maker's two domains.
  tennis_net::NetRowsDeps net_request_deps() {
    tennis_net::NetRowsDeps net;
    net.app_version = std::string(kVersion);
#if defined(ZR_SIM_BUILD)
    net.domains = {"zentavrill.test", "zentavrill-aux.test"};
#else
    net.domains = {std::string(hosts::maker_domain), std::string(hosts::maker_aux_domain)};
#endif
    net.make_client = [options = maker_client_options()] { return tennis_net::make_curl_net_client(options); };
    return net;
  }

  // The main window's requests to the maker's identity service; the refresh
  // cookie functions default to the secrets bundle.
  affiliate_api::ApiRowsDeps identity_request_deps() {
    affiliate_api::ApiRowsDeps identity;
#if defined(ZR_SIM_BUILD)
    identity.origin = "https://identity.zentavrill.test";
#else
    identity.origin = "https://" + std::string(hosts::maker_identity);
#endif
    tennis_net::NetClientOptions options = maker_client_options();
    options.total_timeout = std::chrono::milliseconds(20000);
    options.user_agent = "zentavrill-ridivedaza/0.1.0 (affiliate client)";
    identity.make_client = [options] { return tennis_net::make_curl_net_client(options); };
    return identity;
  }

  // A sim build's channel tasks trust the CA of the simulator run it was
  // started with; other builds trust the public roots alone.
  void trust_simulator_for_streams() {
#if defined(ZR_SIM_BUILD) && defined(ZV_SIM_TRUST)
    auto run_dir = platform_->env("ZV_SIM_RUN_DIR");
    if (!run_dir || run_dir->empty()) return;
    std::ifstream file(std::filesystem::path(*run_dir) / "ca.pem");
    const std::string pem(std::istreambuf_iterator<char>(file), {});
    if (auto st = ws_connect::add_trusted_ca(pem); !st) warn("[WARN] simulator CA not trusted: " + st.error());
#endif
  }

  void warn(std::string_view line) override {
    std::cerr << line << '\n';
    std::cerr.flush();
  }

  [[noreturn]] void fatal(std::string message) override { zr::app::fatal(std::move(message)); }

 private:
  int argc_;
  char** argv_;
  bool automation_ = false;
  std::unique_ptr<platform::Platform> platform_;
  ReporterCrashReporting crash_{argc_, argv_};
  std::vector<std::pair<std::string, shell::SchemeHandler>> schemes_;
  // Never destroyed: detached threads (the secrets cache's writers, window
  // watchdogs) and stopping streams may still reach it while the process
  // ends.
  AppServices& services_ = *new AppServices(platform::make_secret_service_store());
  std::vector<std::pair<std::string, shell::AsyncSchemeHandler>> async_schemes_;
  ManagedStates states_;
  SignerWallet signed_in_{states_};
  std::optional<shell::AppConfig> config_;
  shell::WindowOptions main_window_;
};

}  // namespace

std::unique_ptr<StartupHost> make_real_startup_host(int argc, char** argv) {
  return std::make_unique<RealStartupHost>(argc, argv);
}

}  // namespace zr::app
