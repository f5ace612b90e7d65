// GTK 3 + WebKitGTK 4.1 back end of the application shell.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "common/async/main_thread.h"
#include "shell/bridge_message.h"
#include "shell/bridge_script.h"
#include "shell/downloads.h"
#include "shell/embedded.h"
#include "shell/gtk_app.h"
#include "shell/gtk_ptr.h"
#include "shell/resize_edges.h"

namespace zr::shell {

// Leading slashes are dropped before one is added, so "settings.html" and "/settings.html" give
// the same address, and an empty path gives the root page.
std::string page_url(std::string_view path) {
  std::string url(kPageScheme);
  url += "://";
  url += kPageHost;
  url += '/';
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  url += path;
  return url;
}

namespace {

// Runs `fn` on the main thread: inline when already there, queued otherwise.
void invoke_on_main(std::function<void()> fn) {
  // The C callback carries a single pointer, so the function lives on the heap; the destroy notify
  // at the end of the call frees it after it has run.
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Removing the source makes this a one-time call; keeping it would run the function again
        // and again.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Always queued, so callers never see their callback run inside their own call.
void queue_on_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  // An idle source would normally have a lower priority. With the default priority, queued calls
  // run in the order they were added and do not wait for the loop to become idle.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Hands a text answer to a pending script message; the reply and its script
// context stay referenced until then, even if the window closes meanwhile.
using reply_ptr = glib_ptr<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using user_script_ptr = glib_ptr<WebKitUserScript, webkit_user_script_unref>;
using app_info_ptr = glib_ptr<WebKitApplicationInfo, webkit_application_info_unref>;

// Kept behind a shared_ptr because the callbacks that carry it are copyable std::function objects:
// the copies share one pair of references, and the last one to go releases both.
struct PendingReply {
  reply_ptr reply;
  gobject_ptr<JSCContext> context;

  // Takes its own references, since WebKit's are only good for the duration of the signal handler.
  static std::shared_ptr<PendingReply> hold(WebKitScriptMessageReply* reply, JSCContext* context) {
    return std::make_shared<PendingReply>(PendingReply{reply_ptr(webkit_script_message_reply_ref(reply)),
                                                       gobject_ptr<JSCContext>(JSC_CONTEXT(g_object_ref(context)))});
  }

  // Touches JavaScript objects, so it must run on the main thread; on_message gets there through
  // invoke_on_main when the result comes from elsewhere.
  void answer(const std::string& text) const {
    gobject_ptr<JSCValue> value(jsc_value_new_string(context.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply.get(), value.get());
  }
};

// "text/html; charset=utf-8" gives "text/html". Without a semicolon, find returns npos and the
// whole text is kept.
std::string_view mime_only(std::string_view content_type) { return content_type.substr(0, content_type.find(';')); }

class GtkApp;

// The user data of one registered scheme. WebKit holds the pointer and deletes it through the
// destroy notify given at registration, so the app itself keeps no list of these.
struct SchemeBinding {
  GtkApp* app;
  SchemeHandler handler;
};

// The same arrangement as SchemeBinding, for a handler that may answer after its callback has
// returned.
struct AsyncSchemeBinding {
  GtkApp* app;
  AsyncSchemeHandler handler;
};

// A request answered later: it stays referenced until then, and its view is
// watched so that an answer for a closed view is dropped. The last owner may
// let go on any thread; the request itself is always released on the main
// context.
struct PendingSchemeRequest {
  explicit PendingSchemeRequest(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {
    // The weak reference does not keep a closed view alive; it turns null when the view is
    // finalized.
    g_weak_ref_init(&view, webkit_uri_scheme_request_get_web_view(r));
  }
  // A GWeakRef is registered with its object by address, and the request reference is released
  // once, so a copy would break both.
  PendingSchemeRequest(const PendingSchemeRequest&) = delete;
  PendingSchemeRequest& operator=(const PendingSchemeRequest&) = delete;
  ~PendingSchemeRequest() {
    g_weak_ref_clear(&view);
    // Passes the request pointer and not this object, which no longer exists by the time a queued
    // release runs.
    g_main_context_invoke(
        nullptr,
        [](gpointer r) -> gboolean {
          g_object_unref(r);
          return G_SOURCE_REMOVE;
        },
        request);
  }
  // A strong reference, released by the destructor.
  WebKitURISchemeRequest* request;
  GWeakRef view;
};

// The record of one open window. Its address is the user data of the window's signal handlers, so
// it must not move, and those handlers must be disconnected before it is freed. The three object
// pointers are borrowed: GTK keeps the toplevel, the toplevel keeps the view, and the view keeps
// the content manager.
struct Window {
  GtkApp* app = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  std::optional<GdkRectangle> last_place;  // from the last configure event
};

// Runs the windows and everything the pages ask of the back end. Page messages enter through
// on_message and go to the plugin handler and then the command handler; events go the other way,
// as scripts evaluated in the views. Requests for the page scheme and the registered schemes are
// answered through the shared web context. The window map is used without a lock, so it must be
// touched on the main thread only; the emit functions and post queue their work there.
class GtkApp final : public GtkBackend {
 public:
  explicit GtkApp(AppConfig config) : config_(std::move(config)) {
    WebKitWebsiteDataManager* data = nullptr;
    // Without a data folder the session is ephemeral and nothing is written to disk. With one, the
    // cache goes below it unless it has a folder of its own.
    if (config_.web_data_dir) {
      const std::string dir = config_.web_data_dir->string();
      const std::string cache = config_.web_cache_dir ? config_.web_cache_dir->string() : dir + "/cache";
      data = webkit_website_data_manager_new("base-data-directory", dir.c_str(), "base-cache-directory", cache.c_str(),
                                             nullptr);
    } else {
      data = webkit_website_data_manager_new_ephemeral();
    }
    // The context takes its own reference to the data manager, so ours can go when the constructor
    // ends.
    const gobject_ptr<WebKitWebsiteDataManager> data_owner(data);
    context_.reset(webkit_web_context_new_with_website_data_manager(data));

    // The registration carries a plain pointer to this object and has no destroy notify, as there
    // is nothing to free.
    webkit_web_context_register_uri_scheme(context_.get(), std::string(kPageScheme).c_str(), &GtkApp::on_page_request,
                                           this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    // Marked secure so that pages count as a secure context, and CORS-enabled so that cross-origin
    // requests to the scheme are possible at all.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kPageScheme).c_str());

    // The certificate is accepted for the one configured host and no other. If the file cannot be
    // read, start-up goes on with a warning and normal certificate checks.
    if (config_.accepted_cert_file) {
      GError* err = nullptr;
      const gobject_ptr<GTlsCertificate> cert(
          g_tls_certificate_new_from_file(config_.accepted_cert_file->c_str(), &err));
      // Takes ownership of the error, which stays null on success.
      const gerror_ptr error(err);
      if (cert) {
        webkit_web_context_allow_tls_certificate_for_host(context_.get(), cert.get(),
                                                          config_.accepted_cert_host.c_str());
      } else {
        std::fprintf(stderr, "[WARN] cannot read the simulator's certificate: %s\n", error ? error->message : "?");
      }
    }
    // Both the context and the first view must be opened to automation; create_window sets the
    // flag on the view.
    if (config_.automation) {
      webkit_web_context_set_automation_allowed(context_.get(), TRUE);
      g_signal_connect(context_.get(), "automation-started", G_CALLBACK(&GtkApp::on_automation_started), this);
    }
    g_signal_connect(context_.get(), "download-started", G_CALLBACK(&GtkApp::on_download_started), nullptr);
    set_default_icons();
  }

  // Responders still held by scheme handlers share the poster and can outlive the app, so it is
  // closed first. The signal handlers are then disconnected, because the widgets could otherwise
  // call back with Window pointers that are freed along with the map.
  ~GtkApp() override {
    poster_->close();
    for (auto& [label, w] : windows_) {
      g_signal_handlers_disconnect_by_data(w->ucm, w.get());
      g_signal_handlers_disconnect_by_data(w->window, w.get());
      g_signal_handlers_disconnect_by_data(w->view, w.get());
    }
  }

  void set_handler(std::shared_ptr<CommandHandler> handler) override { handler_ = std::move(handler); }

  void register_scheme(const std::string& scheme, SchemeHandler handler) override {
    // From here on the box belongs to WebKit's registration, which deletes it through the notify
    // below.
    auto* boxed = new SchemeBinding{this, std::move(handler)};
    webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), &GtkApp::on_custom_scheme_request, boxed,
                                           [](gpointer data) { delete static_cast<SchemeBinding*>(data); });
    mark_scheme_secure(scheme);
  }

  void register_async_scheme(const std::string& scheme, AsyncSchemeHandler handler) override {
    auto* boxed = new AsyncSchemeBinding{this, std::move(handler)};
    webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), &GtkApp::on_async_scheme_request, boxed,
                                           [](gpointer data) { delete static_cast<AsyncSchemeBinding*>(data); });
    mark_scheme_secure(scheme);
  }

  void mark_scheme_secure(const std::string& scheme) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }

  // Builds a window from the inside out: content manager with scripts and message handlers, then
  // the view, then the toplevel, and the load last. The scripts must be in place before the load,
  // or the first page would start without its bridge. Bad labels are refused before anything is
  // created, so a failure leaves nothing behind.
  Status create_window(const WindowOptions& o) override {
    if (o.label.empty()) return fail("window label is empty");
    // Labels are the keys of the window map and the address of events, so two windows may not
    // share one.
    if (windows_.count(o.label)) return fail("a window labelled " + o.label + " already exists");

    auto w = std::make_unique<Window>();
    w->app = this;
    w->label = o.label;
    w->ucm = webkit_user_content_manager_new();
    const user_script_ptr script(webkit_user_script_new_for_world(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                                  kBridgeWorld, nullptr, nullptr));
    webkit_user_content_manager_add_script(w->ucm, script.get());
    // These run in the same isolated world as the bridge and after it, in the order they were
    // added.
    for (const auto& source : bridge_scripts_) {
      const user_script_ptr extra(webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                                   kBridgeWorld, nullptr, nullptr));
      webkit_user_content_manager_add_script(w->ucm, extra.get());
    }
    // The page learns its own label before any of its scripts run.
    const std::string identity =
        "window.__ZR_WINDOW__=Object.freeze({label:" + json::compact(json::Value(o.label)) + "});";
    // Created without a world name, so it runs in the page's own world, where the page's scripts
    // can read the value.
    const user_script_ptr identity_script(webkit_user_script_new(identity.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                                 nullptr));
    webkit_user_content_manager_add_script(w->ucm, identity_script.get());
    // Registered for the bridge world only, which is why a script in the page's world does not
    // find the handler.
    webkit_user_content_manager_register_script_message_handler_with_reply(w->ucm, kBridgeHandler, kBridgeWorld);
    // The detail after "::" has to equal kBridgeHandler; if one changes without the other,
    // messages arrive and nobody answers them.
    g_signal_connect(w->ucm, "script-message-with-reply-received::zr", G_CALLBACK(&GtkApp::on_message), w.get());
    if (config_.bare_echo_handler) {
      webkit_user_content_manager_register_script_message_handler_with_reply(w->ucm, kEchoHandler, kBridgeWorld);
      g_signal_connect(w->ucm, "script-message-with-reply-received::zrecho", G_CALLBACK(&GtkApp::on_echo), w.get());
    }

    const gobject_ptr<WebKitSettings> settings(webkit_settings_new());
    // One setting controls both the inspector and the copying of console messages to standard
    // output.
    webkit_settings_set_enable_developer_extras(settings.get(), config_.developer_extras);
    webkit_settings_set_javascript_can_access_clipboard(settings.get(), FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), config_.developer_extras);
    // The view holds the content manager once made; ours is let go with this.
    const gobject_ptr<WebKitUserContentManager> ucm_owner(w->ucm);

    gpointer view = nullptr;
    if (WebKitWebView* related = primary_view()) {
      // Related views share the first view's web process: one engine instead
      // of one per window. The automation flag is inherited from it.
      view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", w->ucm, "settings",
                          settings.get(), nullptr);
    } else {
      // Only a view with no sibling names the web context; a related view takes it from the view
      // it is tied to.
      view =
          g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager", w->ucm, "settings",
                       settings.get(), "is-controlled-by-automation", config_.automation ? TRUE : FALSE, nullptr);
    }
    // A new widget has a floating reference, which the container below takes over, so there is
    // nothing to release here.
    w->view = WEBKIT_WEB_VIEW(view);
    g_signal_connect(
        w->view, "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) -> gboolean {
          return TRUE;  // no native menu: the pages draw their own
        }),
        w.get());
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&GtkApp::on_decide_policy), w.get());
    g_signal_connect(w->view, "create", G_CALLBACK(&GtkApp::on_create_view), w.get());
    g_signal_connect(w->view, "close", G_CALLBACK(&GtkApp::on_view_close), w.get());
    g_signal_connect(w->view, "button-press-event", G_CALLBACK(&GtkApp::on_border_press), w.get());

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w->window), o.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(w->window), o.width, o.height);
    // Setting one minimum is enough: a width of 400 without a height gives 400 by 0, which leaves
    // the height unlimited.
    if (o.min_width || o.min_height) {
      GdkGeometry geometry{};
      geometry.min_width = o.min_width.value_or(0);
      geometry.min_height = o.min_height.value_or(0);
      gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    g_signal_connect(w->window, "destroy", G_CALLBACK(&GtkApp::on_window_destroy), w.get());
    g_signal_connect(w->window, "configure-event", G_CALLBACK(&GtkApp::on_configure), w.get());
    g_signal_connect(w->window, "delete-event", G_CALLBACK(&GtkApp::on_delete), w.get());
    g_signal_connect(w->window, "notify::scale-factor", G_CALLBACK(&GtkApp::on_scale_factor), w.get());
    g_signal_connect(w->window, "focus-in-event", G_CALLBACK(&GtkApp::on_focus_in), w.get());

    // A relative address is taken as a page of the application; an address with a scheme is loaded
    // as it is.
    const std::string url = is_absolute_url(o.url) ? o.url : page_url(o.url);
    // This only starts the load. The work continues from the main loop, by which time the window
    // is in the map and label_of_view can find it.
    webkit_web_view_load_uri(w->view, url.c_str());
    if (o.visible) gtk_widget_show_all(w->window);
    // Marks the window whose view later windows relate to; it is cleared when that window is
    // destroyed, and the next window created takes its place.
    if (!first_label_) first_label_ = o.label;
    // Moves the owning pointer and not the Window, so the addresses given to the signal handlers
    // stay valid.
    windows_.emplace(o.label, std::move(w));
    return {};
  }

  bool has_window(std::string_view label) const override { return windows_.find(label) != windows_.end(); }

  // The labels come in the map's sorted order, not in the order the windows were opened.
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> out;
    for (const auto& [label, w] : windows_) out.push_back(label);
    return out;
  }

  Result<bool> window_is_active(std::string_view label) const override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return fail("no window labelled " + std::string(label));
    return gtk_window_is_active(GTK_WINDOW(it->second->window)) != FALSE;
  }

  // Destroying the widget sends no delete-event, so neither CloseRequested nor the close handler
  // gets a say here.
  Status close_window(std::string_view label) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return fail("no window labelled " + std::string(label));
    // on_window_destroy runs inside this call and erases the map entry, so the iterator must not
    // be used afterwards.
    gtk_widget_destroy(it->second->window);
    return {};
  }

  void emit_to(std::string label, std::string event, std::string payload_json) override {
    // The label is looked up when the queued call runs, not now: an event for a window that has
    // closed in between is dropped without an error.
    queue_on_main([this, label = std::move(label), event = std::move(event), payload = std::move(payload_json)] {
      if (auto it = windows_.find(label); it != windows_.end() && wants(label, event))
        evaluate(*it->second, event_script(event, payload));
    });
  }

  void emit_all(std::string event, std::string payload_json) override {
    queue_on_main([this, event = std::move(event), payload = std::move(payload_json)] {
      // Built once and reused, since the text does not depend on the receiving window.
      const std::string script = event_script(event, payload);
      for (auto& [label, w] : windows_)
        if (wants(label, event)) evaluate(*w, script);
    });
  }

  void emit_from(std::string source, std::optional<std::string> target, std::string event,
                 std::string payload_json) override {
    queue_on_main([this, source = std::move(source), target = std::move(target), event = std::move(event),
                   payload = std::move(payload_json)] {
      std::string script = event_script(event, payload);
      // Relies on event_script ending with the closing parenthesis of its call: a script ending in
      // "payload)" leaves here ending in "payload,"main")" when the source is "main".
      script.pop_back();  // the sender's label goes in as a third argument
      script += ',' + json::compact(json::Value(source)) + ')';
      // Without a target the event goes to all windows that want it, the sender's own included.
      for (auto& [label, w] : windows_)
        if ((!target || *target == label) && wants(label, event)) evaluate(*w, script);
    });
  }

  // Gives borrowed pointers that are good until the window is destroyed, or an empty result for an
  // unknown label.
  WindowParts window_parts(std::string_view label) const override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return {};
    return {GTK_WINDOW(it->second->window), it->second->view};
  }
  void set_plugin_handler(std::shared_ptr<CommandHandler> handler) override { plugin_handler_ = std::move(handler); }
  // The filter receives the window label and the event name; as long as none is set, all events
  // are delivered.
  void set_event_filter(std::function<bool(std::string_view, std::string_view)> filter) override {
    event_filter_ = std::move(filter);
  }
  // A handler that returns true keeps the window open; see on_delete.
  void set_close_handler(std::function<bool(std::string_view)> handler) override {
    close_handler_ = std::move(handler);
  }
  void set_external_link_handler(std::function<void(const Caller&, const std::string&)> handler) override {
    external_link_handler_ = std::move(handler);
  }
  // Scripts are read when a window is created, so this has no effect on windows that are already
  // open.
  void add_bridge_script(std::string source) override { bridge_scripts_.push_back(std::move(source)); }

  void post(std::function<void()> fn) override { queue_on_main(std::move(fn)); }

  // These callbacks run after the window has left the map, and before the observers hear of
  // Destroyed.
  void on_window_destroyed(std::function<void(const std::string&)> fn) override {
    destroyed_callbacks_.push_back(std::move(fn));
  }

  void on_window_event(WindowEventObserver fn) override { event_observers_.push_back(std::move(fn)); }

  void on_run_event(RunEventObserver fn) override { run_observers_.push_back(std::move(fn)); }

  // Blocks until gtk_main_quit. The Exit observers run after the loop has ended, so work they
  // queue on it is not run by this loop.
  int run() override {
    gtk_main();
    for (auto& fn : run_observers_) fn(RunEvent::Exit);
    return exit_code_;
  }

  // The code is stored first, so run returns it once the loop ends. Observers of ExitRequested are
  // told but cannot stop the exit, as their call has no result here.
  void quit(int code) override {
    exit_code_ = code;
    for (auto& fn : run_observers_) fn(RunEvent::ExitRequested);
    gtk_main_quit();
  }

 private:
  static bool is_absolute_url(std::string_view url) {
    const auto colon = url.find(':');
    const auto slash = url.find('/');
    return colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash);
  }

  bool wants(std::string_view label, std::string_view event) const {
    return !event_filter_ || event_filter_(label, event);
  }

  // Pages stay on the application's origin; any other address a window
  // would open goes to the external-link handler instead.
  static bool on_app_origin(const char* uri) {
    // Gives null for text without a scheme, so a relative address is never taken for the
    // application's origin.
    gchar_ptr scheme(g_uri_parse_scheme(uri));
    if (!scheme || std::string_view(scheme.get()) != kPageScheme) return false;
    const std::string prefix = std::string(kPageScheme) + "://" + std::string(kPageHost);
    const std::string_view u(uri);
    // The character after the prefix must be a slash or the end; otherwise a host that merely
    // begins with the application's host name would pass.
    return u.starts_with(prefix) && (u.size() == prefix.size() || u[prefix.size()] == '/');
  }

  // Page downloads go to the user's download folder under the page's suggested
  // name, never over an existing file.
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    // The handler is connected per download and needs no app pointer, so both signals pass null as
    // user data.
    g_signal_connect(download, "decide-destination", G_CALLBACK(&GtkApp::on_decide_destination), nullptr);
  }

  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    // Null when the user's folders are not configured; the fallback is then Downloads in the home
    // folder.
    const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    const std::filesystem::path folder =
        special ? std::filesystem::path(special) : std::filesystem::path(g_get_home_dir()) / "Downloads";
    // The error-code forms do not throw on file errors, which matters inside a callback called
    // from C. A folder that already exists is not an error.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto path = unique_download_path(folder, suggested ? suggested : "", [](const std::filesystem::path& p) {
      std::error_code e;
      return std::filesystem::exists(p, e);
    });
    webkit_download_set_destination(download, path.c_str());
    // TRUE tells WebKit that the destination has been decided by this handler.
    return TRUE;
  }

  // Returning FALSE leaves the decision to WebKit's default, and TRUE says that it was made here.
  // Addresses refused here go to the external-link handler with the window that asked.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* w = static_cast<Window*>(data);
    // Must come before the cast below, because a response decision is not a navigation decision.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri) return FALSE;
    // A request for a new window is refused whatever its address, even on the application's own
    // origin.
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (!new_window) {
      // The decision does not say which frame navigates, so loads that frames
      // make on their own (type "other") follow the page's policy; a link or
      // form the user follows off the origin never replaces a page.
      const auto kind = webkit_navigation_action_get_navigation_type(action);
      const bool followed = kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                            kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                            kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
      // A page's own blob (a saved file) downloads; its address is the page's origin behind "blob:".
      const std::string_view u(uri);
      // The offset 5 is the length of "blob:", so the address behind it gets the same origin test.
      if (!followed || on_app_origin(uri) || (u.starts_with("blob:") && on_app_origin(uri + 5))) return FALSE;
    }
    // The navigation is dropped even when no link handler is set; the address then goes nowhere.
    webkit_policy_decision_ignore(decision);
    if (w->app->external_link_handler_) w->app->external_link_handler_(caller_of(*w), uri);
    return TRUE;
  }

  // window.open and the like: no new view, the address goes to the handler.
  static GtkWidget* on_create_view(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    // Returning null below tells WebKit that no view was made, so window.open gets no window.
    auto* w = static_cast<Window*>(data);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && w->app->external_link_handler_) w->app->external_link_handler_(caller_of(*w), uri);
    return nullptr;
  }

  // Prefers the window created first. If it is gone, the first window by label stands in, and null
  // means that there is no window at all. Both new related views and the automation driver rely on
  // it.
  WebKitWebView* primary_view() const {
    if (first_label_)
      if (auto it = windows_.find(*first_label_); it != windows_.end()) return it->second->view;
    return windows_.empty() ? nullptr : windows_.begin()->second->view;
  }

  void evaluate(Window& w, const std::string& script) {
    // The null world name means the page's own world, where its listeners live. The length is
    // passed along, and with no callback the result and any script error are discarded.
    webkit_web_view_evaluate_javascript(w.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // An icon that is missing or cannot be decoded is skipped, and the others are still used.
  void set_default_icons() {
    GList* icons = nullptr;
    for (const char* path : {"/32x32.png", "/128x128.png", "/128x128@2x.png"}) {
      const EmbeddedFile* f = find_embedded(kIcons, path);
      if (!f) continue;
      gobject_ptr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
      // The stored bytes go to the loader directly, without expand, so the icons must not be
      // Brotli-compressed. Closing the loader finishes decoding and is needed before the image is
      // read.
      if (gdk_pixbuf_loader_write(loader.get(), f->data, f->size, nullptr) &&
          gdk_pixbuf_loader_close(loader.get(), nullptr)) {
        // The loader owns the image it returns and is released at the end of this round, so the
        // list takes its own reference.
        if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader.get())) icons = g_list_append(icons, g_object_ref(pb));
      }
    }
    if (icons) {
      gtk_window_set_default_icon_list(icons);
      // GTK keeps its own copy of the list with its own references, so ours is freed together with
      // the references taken above.
      g_list_free_full(icons, g_object_unref);
    }
  }

  // Describes the sender as it is now. A view that has no address yet gives an error text in place
  // of the URL, so a handler can tell the two cases apart.
  static Caller caller_of(const Window& w) {
    Caller c;
    c.label = w.label;
    if (const gchar* uri = webkit_web_view_get_uri(w.view); uri && *uri)
      c.url = uri;
    else
      c.url_error = "the window has no page address";
    return c;
  }

  // TRUE on each path tells WebKit that the reply is taken care of, even if it comes later. The
  // page is waiting on a promise, so text that is not a valid message is answered with an error
  // too.
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* w = static_cast<Window*>(data);
    // Held before anything else, because the command may answer long after this handler has
    // returned.
    auto pending = PendingReply::hold(reply, jsc_value_get_context(value));
    json::Value id;  // stays null until the message names one
    if (!jsc_value_is_string(value)) {
      pending->answer(bridge_answer(id, false, "invalid IPC message: not a text"));
      return TRUE;
    }
    // As bytes: a NUL inside the text must not cut it short.
    gbytes_ptr bytes(jsc_value_to_string_as_bytes(value));
    gsize size = 0;
    const auto* chars = bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
    auto msg = parse_bridge_message(std::string_view(chars ? chars : "", chars ? size : 0), id);
    // Made after parsing, since the lambda copies the id at this point and an earlier copy would
    // still be null. It may be called on any thread: the text is built there, and only the reply
    // itself moves to the main thread.
    Reply answer([pending, id](bool ok, std::string result) {
      invoke_on_main([pending, text = bridge_answer(id, ok, result)] { pending->answer(text); });
    });
    // The id may have been read although the rest was invalid, in which case the page can still
    // match this error to its call.
    if (!msg) {
      answer.error(msg.error());
      return TRUE;
    }
    w->app->dispatch(*w, *msg, answer);
    return TRUE;
  }

  // The floor of the IPC benchmark: the same script world and message path,
  // with no parsing or dispatch behind it.
  static gboolean on_echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    // Answers directly on the main thread within the handler, so the reply needs no extra
    // reference as in on_message.
    gchar_ptr text(jsc_value_to_string(value));
    gobject_ptr<JSCValue> out(jsc_value_new_string(jsc_value_get_context(value), text.get()));
    webkit_script_message_reply_return_value(reply, out.get());
    return TRUE;
  }

  // The plugin handler is asked first, and false from a handler means that it does not know the
  // command. The last one to decline is followed by an error, so an unknown command still gets an
  // answer.
  void dispatch(Window& w, BridgeMessage& msg, Reply& answer) {
    const Caller caller = caller_of(w);
    try {
      if (plugin_handler_ && plugin_handler_->dispatch(msg.cmd, msg.args, caller, answer)) return;
      if (!handler_)
        answer.error(command_not_found(msg.cmd));
      else if (!handler_->dispatch(msg.cmd, msg.args, caller, answer))
        answer.error(handler_->unknown_command_text(msg.cmd));
    } catch (const std::exception& e) {
      // Exceptions are turned into error answers here, because they must not travel through the C
      // frames of the signal that led to this call.
      answer.error(std::string("command failed: ") + e.what());
    } catch (...) {
      answer.error("command failed");
    }
  }

  static void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    (void)data;
    PageResponse page = serve_page(kWebAssets, webkit_uri_scheme_request_get_uri(request));
#if defined(ZR_PAGE_TEST_HOOKS)
    // End-to-end tests check that a script whose bytes differ from the built
    // file is refused: this serves every built script with a byte added.
    if (page.status == 200 && page.content_type.rfind("text/javascript", 0) == 0 && g_getenv("ZR_TEST_ALTER_SCRIPTS"))
      page.body += "\n";
#endif
    // The stream owns the bytes and frees them when WebKit is done with them.
    auto* body = new std::string(std::move(page.body));
    // Read from the string that the bytes object is about to own; the same figure is announced to
    // WebKit as the length of the stream.
    const auto size = static_cast<gint64>(body->size());
    const gbytes_ptr bytes(g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
    gobject_ptr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    gobject_ptr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Sent with error answers as well, so that no response of the page scheme is kept in a cache.
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (page.status == 200) {
      // WebKit gets the bare type here, while the header below keeps the charset as well.
      webkit_uri_scheme_response_set_content_type(response.get(), std::string(mime_only(page.content_type)).c_str());
      soup_message_headers_append(headers, "Content-Type", page.content_type.c_str());
      // Empty for anything but HTML, and then no policy header is sent.
      if (!page.policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", page.policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    // Other than 200, serve_page gives 404 or 500, so the last branch stands for 500.
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(page.status),
                                          page.status == 200   ? nullptr
                                          : page.status == 404 ? "Not Found"
                                                               : "Internal Server Error");
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  // The label of the window that holds `view`, empty for a view we did not make.
  std::string label_of_view(const WebKitWebView* view) const {
    if (!view) return {};
    // Compares pointers and never looks into the view, so one from an unknown window is harmless
    // to ask about. The few open windows make a linear search enough.
    for (const auto& [label, w] : windows_)
      if (w->view == view) return label;
    return {};
  }

  // Path and origin keep their defaults when WebKit supplies none, as with a request that has no
  // Origin header. Reads live WebKit objects, so it is called on the main thread before any
  // handler takes over.
  SchemeRequest scheme_request_of(WebKitURISchemeRequest* request) const {
    SchemeRequest req;
    req.uri = webkit_uri_scheme_request_get_uri(request);
    if (const gchar* path = webkit_uri_scheme_request_get_path(request)) req.path = path;
    req.label = label_of_view(webkit_uri_scheme_request_get_web_view(request));
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
      if (const char* origin = soup_message_headers_get_one(headers, "Origin")) req.origin = origin;
    return req;
  }

  static void on_custom_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& binding = *static_cast<SchemeBinding*>(data);
    const SchemeRequest req = binding.app->scheme_request_of(request);
    SchemeResponse res;
    // An exception becomes an empty 500 answer: it must not reach WebKit's C code, and the request
    // must be finished in any case.
    try {
      res = binding.handler(req);
    } catch (...) {
      res = SchemeResponse{500, "", "", {}};
    }
    finish_scheme_request(request, std::move(res));
  }

  static void on_async_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& binding = *static_cast<AsyncSchemeBinding*>(data);
    GtkApp* app = binding.app;
    const SchemeRequest req = app->scheme_request_of(request);
    // Takes its references before the handler runs, since the handler may keep the responder and
    // return at once.
    auto pending = std::make_shared<PendingSchemeRequest>(request);
    // The poster runs the finish at once when the answer comes on the main
    // thread, and on the main context's next turn from any other.
    SchemeResponder responder([poster = app->poster_, pending](SchemeResponse res) {
      // The lambda holds the poster and the request but not the app, so a late answer touches no
      // GtkApp member.
      poster->post([pending, res = std::move(res)]() mutable {
        // A successful get returns a strong reference, which keeps the view alive until the
        // request is finished.
        gobject_ptr<WebKitWebView> view(WEBKIT_WEB_VIEW(g_weak_ref_get(&pending->view)));
        if (!view) return;  // the window closed meanwhile: nobody waits for the answer
        finish_scheme_request(pending->request, std::move(res));
      });
    });
    try {
      binding.handler(req, responder);
    } catch (...) {
      // A handler that throws before answering would leave the page waiting, so the error goes out
      // through the same responder.
      responder.respond(SchemeResponse{500, "", "", {}});
    }
  }

  // Used by both kinds of registered scheme. The response is taken by value so that a large body
  // can be moved into the stream instead of being copied.
  static void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse res) {
    auto* body = new std::string(std::move(res.body));
    // The bytes object owns the string and deletes it when its last user lets go, which can be
    // well after this function returns.
    const gbytes_ptr bytes(g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
    gobject_ptr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    const auto size = static_cast<gint64>(g_bytes_get_size(bytes.get()));
    gobject_ptr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(res.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // A handler that names no type sends none, neither to WebKit nor as a header.
    if (!res.content_type.empty()) {
      webkit_uri_scheme_response_set_content_type(response.get(), std::string(mime_only(res.content_type)).c_str());
      soup_message_headers_append(headers, "Content-Type", res.content_type.c_str());
    }
    // Appending adds to what is there and does not replace it, so a handler should give its
    // content type in one place only.
    for (const auto& [name, value] : res.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    const app_info_ptr info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), self->config_.product_name.c_str());
    webkit_application_info_set_version(info.get(), 2, 0, 51);
    webkit_automation_session_set_application_info(session, info.get());
    // Connected for each session as it starts, because the driver asks the session, not the
    // context, for a view.
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkApp::on_automation_create_view), self);
  }

  // The driver takes over the view that start-up already made.
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    // Null when no window is open, so the first window has to exist before a driver connects.
    return static_cast<GtkApp*>(data)->primary_view();
  }

  // The one place where a window is forgotten, whichever way it was closed. Handlers are
  // disconnected first, then the record is freed, and observers are told last, so they already see
  // the window gone from the map.
  static void on_window_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    GtkApp* self = w->app;
    // A copy, because erasing the map entry frees the Window and its label with it.
    const std::string label = w->label;
    // The content manager and the view may still be referenced elsewhere and send signals after
    // this; without this step they would use the freed Window.
    g_signal_handlers_disconnect_by_data(w->ucm, w);
    g_signal_handlers_disconnect_by_data(w->view, w);
    // No configure or focus event may reach the freed window.
    g_signal_handlers_disconnect_by_data(w->window, w);
    // Lets primary_view fall back to another window, and the next one created becomes the first.
    if (self->first_label_ == label) self->first_label_.reset();
    self->windows_.erase(label);  // frees w
    for (auto& fn : self->destroyed_callbacks_) fn(label);
    self->notify(label, WindowEvent::Destroyed);
    // Closing the last window ends the application with the code set so far, 0 unless quit has set
    // another. An observer that opens a new window above prevents this.
    if (self->windows_.empty()) self->quit(self->exit_code_);
  }

  // The label is passed on by reference to one observer after another, so callers must hand in
  // their own copy and not the one inside a Window.
  void notify(const std::string& label, WindowEvent event) {
    for (auto& fn : event_observers_) fn(label, event);
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
    auto* w = static_cast<Window*>(data);
    const GdkRectangle now{e->x, e->y, e->width, e->height};
    // Stores the new place and fetches the old one in a single step, before any observer can run.
    // The first event has no old place and so counts as both moved and resized.
    const std::optional<GdkRectangle> before = std::exchange(w->last_place, now);
    // Keep our own copy: an observer may destroy the window.
    const std::string label = w->label;
    // Read before the first notification, because w may be gone after it.
    GtkApp* self = w->app;
    // From 0,0 at 800 by 600 to 10,0 at 800 by 600 only Moved is sent.
    const bool moved = !before || before->x != now.x || before->y != now.y;
    const bool resized = !before || before->width != now.width || before->height != now.height;
    if (moved) self->notify(label, WindowEvent::Moved);
    if (resized) self->notify(label, WindowEvent::Resized);
    return FALSE;  // GTK goes on handling the configure
  }

  // The page's view asks to be closed (a driver's close of the window, or the
  // page's own window.close()): its window goes, with the usual destroyed steps.
  static void on_view_close(WebKitWebView*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // Ends in on_window_destroy, like close_window, so no close handler is asked.
    gtk_widget_destroy(w->window);
  }

  // Runs before the view sees the press: a left press on the border of a
  // frameless, resizable, unmaximised window resizes it instead of reaching
  // the page.
  static gboolean on_border_press(GtkWidget* view, GdkEventButton* e, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // A double click also arrives as a separate event type, which is left to the page.
    if (e->type != GDK_BUTTON_PRESS || e->button != GDK_BUTTON_PRIMARY) return FALSE;
    GtkWindow* win = GTK_WINDOW(w->window);
    // With decorations the window manager supplies the resize borders, so the page keeps these
    // presses.
    if (gtk_window_get_decorated(win) || !gtk_window_get_resizable(win)) return FALSE;
    GdkWindow* gdk = gtk_widget_get_window(w->window);
    // A maximised or fullscreen window has no free edge to drag. The GDK window is null until the
    // widget is realized.
    if (gdk && (gdk_window_get_state(gdk) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))) return FALSE;
    // The press position and the size both belong to the view, which fills the window, so its
    // border is the window's border.
    const auto edge =
        resize_edge_at(e->x, e->y, gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view));
    if (!edge) return FALSE;
    // Indexed by the value of the edge that resize_edge_at returns, so the order must follow that
    // enumeration: north is 0, south 1 and so on to south-west at 7.
    static constexpr GdkWindowEdge kGdkEdge[] = {
        GDK_WINDOW_EDGE_NORTH,      GDK_WINDOW_EDGE_SOUTH,      GDK_WINDOW_EDGE_EAST,       GDK_WINDOW_EDGE_WEST,
        GDK_WINDOW_EDGE_NORTH_EAST, GDK_WINDOW_EDGE_NORTH_WEST, GDK_WINDOW_EDGE_SOUTH_EAST, GDK_WINDOW_EDGE_SOUTH_WEST};
    // The window manager takes over the drag from here, and it needs the pointer position relative
    // to the screen and the time of the press.
    gtk_window_begin_resize_drag(win, kGdkEdge[static_cast<int>(*edge)], static_cast<gint>(e->button),
                                 static_cast<gint>(e->x_root), static_cast<gint>(e->y_root), e->time);
    return TRUE;
  }

  // Sent when the user or the window manager asks to close. Observers hear of the request first,
  // and then the close handler decides: TRUE stops GTK, while FALSE lets it destroy the window,
  // which leads to on_window_destroy.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    const std::string label = w->label;
    w->app->notify(label, WindowEvent::CloseRequested);
    // The page's close-requested listeners may keep the window open.
    return w->app->close_handler_ && w->app->close_handler_(label) ? TRUE : FALSE;
  }

  static void on_scale_factor(GObject*, GParamSpec*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // Copied for the same reason as in on_configure.
    const std::string label = w->label;
    w->app->notify(label, WindowEvent::ScaleFactorChanged);
  }

  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    const std::string label = w->label;
    w->app->notify(label, WindowEvent::Focused);
    // FALSE lets GTK pass the focus on to the view inside the window.
    return FALSE;
  }

  AppConfig config_;
  gobject_ptr<WebKitWebContext> context_;
  // Owns the Window records. The transparent comparison allows lookups by string_view without
  // making a string.
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  // Hands the answers of asynchronous scheme requests to the main context.
  std::shared_ptr<async::MainThreadPoster> poster_ = std::make_shared<async::MainThreadPoster>();
  // Empty before the first window and again after that window is destroyed.
  std::optional<std::string> first_label_;
  std::shared_ptr<CommandHandler> handler_;
  // Asked before handler_, so it wins when both know a command.
  std::shared_ptr<CommandHandler> plugin_handler_;
  std::function<bool(std::string_view, std::string_view)> event_filter_;
  std::function<bool(std::string_view)> close_handler_;
  std::function<void(const Caller&, const std::string&)> external_link_handler_;
  std::vector<std::string> bridge_scripts_;
  std::vector<std::function<void(const std::string&)>> destroyed_callbacks_;
  std::vector<WindowEventObserver> event_observers_;
  // Returned by run; quit replaces it.
  int exit_code_ = 0;
  std::vector<RunEventObserver> run_observers_;
};

}  // namespace

std::unique_ptr<GtkBackend> GtkBackend::create(AppConfig config) { return std::make_unique<GtkApp>(std::move(config)); }

}  // namespace zr::shell
