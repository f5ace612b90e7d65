#pragma once
// The application shell: GTK top-level windows, one web view each, created by
// label and URL; the IPC bridge into a CommandHandler; events to one window or
// to all. Plain C++ types only: GTK and WebKit stay in gtk_app.cpp.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/ipc.h"

namespace zr::shell {

// The page scheme and host the application's own pages are served from.
inline constexpr std::string_view kPageScheme = "zentavrill";
inline constexpr std::string_view kPageHost = "app";
std::string page_url(std::string_view path);  // "index.html" -> "zentavrill://app/index.html"

struct AppConfig {
  std::string identifier;
  std::string product_name;
  // Persistent web data (local storage, IndexedDB) lives here; absent means in
  // memory for this run.
  std::optional<std::filesystem::path> web_data_dir;
  std::optional<std::filesystem::path> web_cache_dir;
  bool automation = false;  // accept a WebDriver session (never in release builds)
  bool developer_extras = false;
  bool bare_echo_handler = false;  // a floor for the IPC benchmark
  // Test builds aimed at the local simulator: its server certificate (a PEM
  // file) is accepted for this one host. Release builds never set it.
  std::optional<std::filesystem::path> accepted_cert_file;
  std::string accepted_cert_host;
};

struct WindowOptions {
  std::string label;
  std::string url;  // relative paths are the application's own pages
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width, min_height;
  bool visible = true;
};

// A request to one of the back end's own URI schemes (sounds, images).
struct SchemeRequest {
  std::string uri;
  std::string path;
  std::string label;                  // the window whose page asked; empty when no window is known
  std::optional<std::string> origin;  // the Origin header, when sent
};

struct SchemeResponse {
  int status = 404;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Called on the main thread; must not block for long.
using SchemeHandler = std::function<SchemeResponse(const SchemeRequest&)>;

// The one answer of a request that may be answered later. Copies share it:
// the first respond() goes to the page, every later one does nothing. Any
// thread. A responder dropped unanswered leaves its request to the view.
class SchemeResponder {
 public:
  explicit SchemeResponder(std::function<void(SchemeResponse)> deliver);
  void respond(SchemeResponse response) const;
  bool answered() const noexcept;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Called on the main thread; returns at once and answers through the
// responder, there or later from any thread.
using AsyncSchemeHandler = std::function<void(const SchemeRequest&, SchemeResponder)>;

// What happens to a window, as the shell reports it. Moved and Resized come
// from the window's configure events (both when both changed); ThemeChanged
// and DragDrop are never reported by this shell.
enum class WindowEvent {
  Resized,
  Moved,
  CloseRequested,
  Destroyed,
  Focused,
  ScaleFactorChanged,
  DragDrop,
  ThemeChanged
};

// Called on the main thread with the window's label. Destroyed comes once the
// window has left window_labels(). CloseRequested only informs: the close
// goes ahead.
using WindowEventObserver = std::function<void(const std::string& label, WindowEvent event)>;

// The ends of the event loop: ExitRequested whenever the loop is asked to
// stop (quit(), the last window gone), Exit once it has stopped and before
// run() returns. Both on the main thread.
enum class RunEvent { ExitRequested, Exit };
using RunEventObserver = std::function<void(RunEvent event)>;

// The GTK back end (shell/gtk_app.h) is the one the program runs.
class App {
 public:
  virtual ~App() = default;

  virtual void set_handler(std::shared_ptr<CommandHandler> handler) = 0;

  // Serves `scheme:` addresses (secure and CORS-enabled) from `handler`.
  // Register before the first window is created.
  virtual void register_scheme(const std::string& scheme, SchemeHandler handler) = 0;
  // The same for a handler that answers later; a request whose view is gone
  // by then is dropped.
  virtual void register_async_scheme(const std::string& scheme, AsyncSchemeHandler handler) = 0;

  // Main thread only.
  virtual Status create_window(const WindowOptions& options) = 0;
  virtual bool has_window(std::string_view label) const = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  // Main thread: whether the window is the active one (has the keyboard focus
  // of the desktop); an unknown label fails with "no window labelled LABEL".
  virtual Result<bool> window_is_active(std::string_view label) const = 0;
  virtual Status close_window(std::string_view label) = 0;

  // Any thread: the work hops to the main thread. `payload_json` is JSON text.
  virtual void emit_to(std::string label, std::string event, std::string payload_json) = 0;
  virtual void emit_all(std::string event, std::string payload_json) = 0;

  // Runs `fn` on the main thread (from any thread).
  virtual void post(std::function<void()> fn) = 0;

  // Called on the main thread after a window is gone.
  virtual void on_window_destroyed(std::function<void(const std::string& label)> fn) = 0;
  // Main thread; observers are called in the order they were added.
  virtual void on_window_event(WindowEventObserver fn) = 0;

  // Hooks of the plugins (set before the first window; called on the main thread).
  // Takes the "plugin:" commands ahead of the command handler.
  virtual void set_plugin_handler(std::shared_ptr<CommandHandler> handler) = 0;
  // Delivers `event` to the window only when this answers true (unset: always).
  virtual void set_event_filter(std::function<bool(std::string_view label, std::string_view event)> filter) = 0;
  // Asked when a window is asked to close; true keeps it open for now.
  virtual void set_close_handler(std::function<bool(std::string_view label)> handler) = 0;
  // Receives the addresses a window may not open in itself (new windows,
  // navigations off the application's origin).
  virtual void set_external_link_handler(std::function<void(const Caller& caller, const std::string& url)> handler) = 0;
  // Adds a script to every page created from now on, in the bridge's
  // isolated world, top frame only.
  virtual void add_bridge_script(std::string source) = 0;
  // An event that one window sends: delivered with the sender's label.
  virtual void emit_from(std::string source, std::optional<std::string> target, std::string event,
                         std::string payload_json) = 0;

  // Main thread; observers are called in the order they were added.
  virtual void on_run_event(RunEventObserver fn) = 0;

  virtual int run() = 0;  // the GTK main loop; returns the exit code given to quit()
  virtual void quit(int code) = 0;
};

}  // namespace zr::shell
