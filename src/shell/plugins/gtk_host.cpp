// The GTK side of the window and webview plugins, and shell open through
// the desktop's default handler.

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/monitors.h"
#include "shell/gtk_app.h"
#include "shell/gtk_ptr.h"
#include "shell/gtk_window_geometry.h"
#include "shell/plugins/builtins.h"
#include "shell/plugins/install.h"
#include "shell/plugins/window_answers.h"

namespace zr::plugins {

// Runs in the capture phase, so it sees a click before handlers on the link itself can stop it.
// `closest` finds the link when the click lands on a child such as an icon, and `link.href` is
// already resolved to an absolute address, which is what the pattern tests. The default action is
// cancelled just for web, mail and phone addresses; other links keep the view's own handling. The
// id is null and a rejected promise is swallowed because no page code waits for the answer.
const char* const kBlankLinkScript = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.zr) return;
  document.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link || link.target !== '_blank') return;
    const href = link.href;
    if (!/^(https?:\/\/|mailto:|tel:)/i.test(href)) return;
    event.preventDefault();
    handlers.zr.postMessage(JSON.stringify({ id: null, cmd: 'plugin:shell|open', args: { path: href } }))
      .catch(() => {});
  }, true);
})();)JS";

namespace {

// Coordinates leave as whole numbers, rounded to the nearest instead of cut off: 99.6 becomes 100
// and -0.6 becomes -1.
json::Value xy(double x, double y) { return {{"x", std::lround(x)}, {"y", std::lround(y)}}; }
json::Value wh(double w, double h) { return {{"width", std::lround(w)}, {"height", std::lround(h)}}; }

// Passing a scale of 1 keeps the numbers as they came, unlike the position and size setters, which
// hand over the window's scale.
Result<std::pair<int, int>> pair_arg(const json::Value& args, const char* a, const char* b, std::string_view command) {
  // The limits speak the toolkit's pixels already.
  return logical_pair_arg(args, a, b, 1, command);
}

// Strict on purpose of type: a missing `value`, a 1 or the text "true" is refused instead of being
// converted, so a malformed call changes nothing on the window.
Result<bool> bool_arg(const json::Value& args, std::string_view command) {
  const auto it = args.find("value");
  if (it == args.end() || !it->is_boolean())
    return fail("invalid args `value` for command `" + std::string(command) + "`: expected true or false");
  return it->get<bool>();
}

// What the window commands remember per window: the size limits set through
// them, and which windows were asked to stay on top (the window manager
// need not report it back).
struct WindowMemory {
  using Limit = std::optional<std::pair<int, int>>;
  // The first of the pair is the minimum, the second the maximum. Both are kept because the
  // toolkit takes all geometry hints in one call, so changing one limit means sending the other
  // again.
  std::map<std::string, std::pair<Limit, Limit>> limits;
  std::set<std::string> above;
};

// The one window a command works on, read once before the command runs.
struct Target {
  // The views and references here borrow from the running call, and the pointers belong to the
  // toolkit. A command must not keep a Target, or anything borrowed from it, after it returns.
  std::string_view label;
  std::string_view command;
  const json::Value& args;
  GtkWindow* win;
  GtkWidget* widget;
  WebKitWebView* view;
  int scale;
  GdkWindow* gdk;
  // A snapshot taken before the command runs. It is zero when the window has no GdkWindow yet, so
  // every state test then answers false.
  GdkWindowState state;
  WindowMemory& memory;

  bool has(GdkWindowState s) const { return (state & s) != 0; }
  std::string missing() const { return "no window labelled " + std::string(label); }
};

using Answer = Result<json::Value>;
// The answer of a command that succeeded but has nothing to tell, and of a monitor query that
// found no monitor.
const json::Value kNull = nullptr;

// Replaces the window's whole set of hints. A limit that is absent leaves its flag out, which is
// how it is lifted: with a minimum of 400x300 and no maximum, just the minimum flag is sent, and
// the zeros left in the maximum fields are ignored.
void apply_limits(GtkWindow* win, const std::pair<WindowMemory::Limit, WindowMemory::Limit>& limits) {
  GdkGeometry g{};
  int hints = 0;
  if (limits.first) {
    g.min_width = limits.first->first;
    g.min_height = limits.first->second;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (limits.second) {
    g.max_width = limits.second->first;
    g.max_height = limits.second->second;
    hints |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(win, nullptr, &g, static_cast<GdkWindowHints>(hints));
}

// Null when the display has no default seat or the seat has no pointer; both callers then go on
// with the position 0, 0.
GdkDevice* pointer_of(GtkWidget* widget) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// Places and sizes.

Answer outer_place(const Target& t) {
  // As the window slots read a window's place.
  const auto g = shell::read_window_geometry(t.win);
  if (!g) return fail(t.missing());
  // These numbers go out as the geometry reader gives them, without the scale factor that the
  // toolkit-based queries below multiply by.
  return t.command == "outer_position" ? xy(g->x, g->y) : wh(g->width, g->height);
}

Answer inner_position(const Target& t) {
  int x = 0, y = 0;
  // For `webview_position` the coordinates stay 0, 0, since the view starts at its window's own
  // corner.
  if (t.command == "inner_position") gtk_window_get_position(t.win, &x, &y);  // one web view fills its window
  return xy(x * t.scale, y * t.scale);
}

Answer outer_size(const Target& t) {
  int w = 0, h = 0;
  // The frame extents include the window manager's decorations but need a realized window. Without
  // one, and for `webview_size`, the toolkit's own size is used. Either result is in toolkit
  // pixels and is scaled below: 800x600 at scale 2 is answered as 1600x1200.
  if (t.command == "outer_size" && t.gdk) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(t.gdk, &frame);
    w = frame.width;
    h = frame.height;
  } else {
    gtk_window_get_size(t.win, &w, &h);
  }
  return wh(w * t.scale, h * t.scale);
}

Answer set_position(const Target& t) {
  // The window's scale goes along so that the pair comes back in the toolkit's pixels, which is
  // what the move call takes.
  auto p = logical_pair_arg(t.args, "x", "y", t.scale, t.command);
  if (!p) return fail(p.error());
  gtk_window_move(t.win, p->first, p->second);
  return kNull;
}

Answer set_size(const Target& t) {
  auto p = logical_pair_arg(t.args, "width", "height", t.scale, t.command);
  if (!p) return fail(p.error());
  // GTK accepts just positive sizes here, so a zero or negative side is raised to 1.
  gtk_window_resize(t.win, std::max(1, p->first), std::max(1, p->second));
  return kNull;
}

Answer set_size_limit(const Target& t) {
  // Looking the label up creates an entry with no limits on first use. The reference covers both
  // limits, so the one this command does not touch is still there for apply_limits.
  auto& limits = t.memory.limits[std::string(t.label)];
  auto& limit = t.command == "set_min_size" ? limits.first : limits.second;
  // An explicit null lifts this limit. A missing `value` is not the same thing: it goes on to
  // pair_arg, which decides whether the arguments hold a size.
  if (t.args.contains("value") && t.args["value"].is_null()) {
    limit.reset();
  } else {
    auto p = pair_arg(t.args, "width", "height", t.command);
    if (!p) return fail(p.error());
    limit = *p;
  }
  // After a minimum of 400x300, setting a maximum of 1200x800 has to send both, or the toolkit
  // would drop the minimum.
  apply_limits(t.win, limits);
  return kNull;
}

// The server's monitor objects, as the window slots key their layouts: the
// toolkit's own list drops monitors without an output and names them by
// model.
Answer monitors(const Target& t) {
  const auto monitors = platform::read_monitors();
  // Turns "no such monitor" into null instead of an error, so a page can tell an absent monitor
  // from a failed call.
  const auto answer = [&](const platform::MonitorRecord* m) { return m ? monitor_json(*m) : kNull; };
  if (t.command == "available_monitors") return monitors_json(monitors);
  if (t.command == "primary_monitor") return answer(primary_monitor(monitors));
  if (t.command == "current_monitor") {
    const auto g = shell::read_window_geometry(t.win);
    // A window whose geometry cannot be read has no current monitor, which is answered as null
    // too.
    return g ? answer(monitor_of_window(monitors, *g)) : kNull;
  }
  // What remains is `monitor_from_point`. The point may sit under `value` or directly in the
  // arguments, and both coordinates must be numbers before they are read as such.
  const json::Value& v = t.args.contains("value") ? t.args["value"] : t.args;
  if (!v.is_object() || !v.contains("x") || !v.contains("y") || !v["x"].is_number() || !v["y"].is_number())
    return fail("invalid args `value` for command `" + std::string(t.command) + "`: expected {x, y}");
  return answer(monitor_at(monitors, v["x"].get<double>(), v["y"].get<double>()));
}

Answer cursor_position(const Target& t) {
  int x = 0, y = 0;
  if (GdkDevice* pointer = pointer_of(t.widget)) gdk_device_get_position(pointer, nullptr, &x, &y);
  // GDK reports toolkit pixels, so a pointer at 100, 50 on a window of scale 2 is answered as 200,
  // 100.
  return xy(x * t.scale, y * t.scale);
}

// Changes of state.

Answer toggle_maximize(const Target& t) {
  // Decides from the state read before the command, so the toggle reverses what the window manager
  // last reported, not a change still on its way.
  if (t.has(GDK_WINDOW_STATE_MAXIMIZED))
    gtk_window_unmaximize(t.win);
  else
    gtk_window_maximize(t.win);
  return kNull;
}

// The request comes as a message from the page, with no GDK event at hand. The button is therefore
// given as 1, the primary one, the time as "current", and the pointer's position is read from the
// device in root coordinates, which the drag call expects.
Answer start_dragging(const Target& t) {
  int x = 0, y = 0;
  if (GdkDevice* pointer = pointer_of(t.widget)) gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(t.win, 1, x, y, GDK_CURRENT_TIME);
  return kNull;
}

Answer set_title(const Target& t) {
  auto title = text_arg(t.args, "value", t.command);
  if (!title) return fail(title.error());
  gtk_window_set_title(t.win, title->c_str());
  return kNull;
}

// set_decorations, set_always_on_top, set_resizable and set_fullscreen.
Answer set_switch(const Target& t) {
  // The switch value is checked before any branch, so a bad argument leaves both the window and
  // the remembered set as they were.
  auto on = bool_arg(t.args, t.command);
  if (!on) return fail(on.error());
  if (t.command == "set_decorations") {
    gtk_window_set_decorated(t.win, *on);
  } else if (t.command == "set_resizable") {
    gtk_window_set_resizable(t.win, *on);
  } else if (t.command == "set_fullscreen") {
    *on ? gtk_window_fullscreen(t.win) : gtk_window_unfullscreen(t.win);
  } else {
    // The one name left is `set_always_on_top`; a new row in the table that uses this function
    // needs its own branch above, or it would land here.
    gtk_window_set_keep_above(t.win, *on);
    if (*on)
      t.memory.above.insert(std::string(t.label));
    else
      t.memory.above.erase(std::string(t.label));
  }
  return kNull;
}

Answer toggle_devtools(const Target& t) {
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(t.view);
  WebKitSettings* settings = webkit_web_view_get_settings(t.view);
  // The inspector works just when developer extras are on, so they are enabled before it is shown.
  // They stay on after it is closed.
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  // An inspector in its own window is not attached but does have a web view, so both are asked to
  // find out whether one is open.
  if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
  return kNull;
}

// A command that only calls the toolkit on the window, then answers null.
template <void (*Fn)(GtkWindow*)>
Answer on_window(const Target& t) {
  Fn(t.win);
  return kNull;
}
// A second form is needed because a template argument of function-pointer type must match the
// toolkit function's parameter exactly; GtkWidget functions do not fit on_window.
template <void (*Fn)(GtkWidget*)>
Answer on_widget(const Target& t) {
  Fn(t.widget);
  return kNull;
}
// A query answered by one toolkit flag of the window.
template <gboolean (*Fn)(GtkWindow*)>
Answer window_flag(const Target& t) {
  // A gboolean is an int; without the comparison the page would receive 0 or 1 instead of false or
  // true.
  return json::Value(Fn(t.win) != FALSE);
}
template <gboolean (*Fn)(GtkWidget*)>
Answer widget_flag(const Target& t) {
  return json::Value(Fn(t.widget) != FALSE);
}
template <GdkWindowState S>
Answer state_flag(const Target& t) {
  return json::Value(t.has(S));
}

// Ties a command name to the function that runs it. Several names may share one function, which
// then tells them apart by the command in its Target; a function that does so depends on the names
// spelled in the table.
struct WindowRow {
  std::string_view name;
  Answer (*run)(const Target&);
};

// The native window and webview commands; a granted one not here answers
// that this build does not have it.
const WindowRow kWindowRows[] = {
    {"destroy", on_widget<gtk_widget_destroy>},
    {"scale_factor", [](const Target& t) -> Answer { return json::Value(t.scale); }},
    {"outer_position", outer_place},
    {"inner_size", outer_place},
    {"inner_position", inner_position},
    {"webview_position", inner_position},
    {"outer_size", outer_size},
    {"webview_size", outer_size},
    {"set_position", set_position},
    {"set_webview_position", set_position},
    {"set_size", set_size},
    {"set_webview_size", set_size},
    {"set_min_size", set_size_limit},
    {"set_max_size", set_size_limit},
    {"available_monitors", monitors},
    {"primary_monitor", monitors},
    {"current_monitor", monitors},
    {"monitor_from_point", monitors},
    {"cursor_position", cursor_position},
    {"title",
     [](const Target& t) -> Answer {
       // An untitled window gives a null pointer, which must not reach the JSON text; it is
       // answered as an empty title.
       return json::Value(gtk_window_get_title(t.win) ? gtk_window_get_title(t.win) : "");
     }},
    {"theme", [](const Target&) -> Answer { return kNull; }},  // the pages choose their own look
    {"is_visible", widget_flag<gtk_widget_get_visible>},
    {"is_focused", window_flag<gtk_window_is_active>},
    {"is_decorated", window_flag<gtk_window_get_decorated>},
    {"is_resizable", window_flag<gtk_window_get_resizable>},
    {"is_maximized", state_flag<GDK_WINDOW_STATE_MAXIMIZED>},
    {"is_minimized", state_flag<GDK_WINDOW_STATE_ICONIFIED>},
    {"is_fullscreen", state_flag<GDK_WINDOW_STATE_FULLSCREEN>},
    {"is_always_on_top",
     [](const Target& t) -> Answer {
       // Either source is enough: the state reported by the window manager, or the label
       // remembered by set_switch when the manager reports nothing.
       return json::Value(t.has(GDK_WINDOW_STATE_ABOVE) || t.memory.above.count(std::string(t.label)) > 0);
     }},
    {"is_closable", window_flag<gtk_window_get_deletable>},
    {"is_maximizable", window_flag<gtk_window_get_resizable>},
    {"is_minimizable", [](const Target&) -> Answer { return json::Value(true); }},
    {"is_enabled", widget_flag<gtk_widget_get_sensitive>},
    {"show", on_widget<gtk_widget_show_all>},
    {"hide", on_widget<gtk_widget_hide>},
    {"set_focus", on_window<gtk_window_present>},
    {"maximize", on_window<gtk_window_maximize>},
    {"unmaximize", on_window<gtk_window_unmaximize>},
    {"toggle_maximize", toggle_maximize},
    {"internal_toggle_maximize", toggle_maximize},
    {"minimize", on_window<gtk_window_iconify>},
    {"unminimize", on_window<gtk_window_deiconify>},
    {"start_dragging", start_dragging},
    {"set_title", set_title},
    {"set_decorations", set_switch},
    {"set_always_on_top", set_switch},
    {"set_resizable", set_switch},
    {"set_fullscreen", set_switch},
    {"internal_toggle_devtools", toggle_devtools},
};

// Adapts the GTK application to the interface the router speaks. It borrows the application, which
// must outlive it, and owns the window memory that lasts from one command to the next.
class GtkHost final : public PluginHost {
 public:
  explicit GtkHost(shell::GtkBackend& app) : app_(app) {}

  Status create_window(const shell::WindowOptions& options) override { return app_.create_window(options); }
  std::vector<std::string> window_labels() const override { return app_.window_labels(); }
  void emit(std::string source, std::optional<std::string> target, std::string event, std::string payload) override {
    app_.emit_from(std::move(source), std::move(target), std::move(event), std::move(payload));
  }
  void exit(int code) override {
    // Queued, so the call that asked still gets its answer.
    app_.post([this, code] { app_.quit(code); });
  }
  Status launch_uri(const std::string& uri) override {
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) {
      // Takes ownership of the error so that it is freed on return; its message is copied into the
      // answer first.
      shell::gerror_ptr err(raw);
      return fail(err ? std::string(err->message) : std::string("no handler"));
    }
    return {};
  }

  Answer window_command(std::string_view label, std::string_view command, const json::Value& args) override {
    const auto parts = app_.window_parts(label);
    // Checked before anything is read from the widget, since the lines below use the window
    // without asking again.
    if (!parts.window) return fail("no window labelled " + std::string(label));
    GtkWidget* widget = GTK_WIDGET(parts.window);
    // Null until the widget is realized, which is why the state below falls back to zero and
    // outer_size tests it.
    GdkWindow* gdk = gtk_widget_get_window(widget);
    const Target t{.label = label,
                   .command = command,
                   .args = args,
                   .win = parts.window,
                   .widget = widget,
                   .view = parts.view,
                   .scale = gtk_widget_get_scale_factor(widget),
                   .gdk = gdk,
                   .state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{},
                   .memory = memory_};
    for (const WindowRow& row : kWindowRows)
      if (row.name == command) return row.run(t);
    return fail(std::string(kUnknownCommand));
  }

 private:
  shell::GtkBackend& app_;
  WindowMemory memory_;
};

}  // namespace

std::shared_ptr<PluginRouter> install_plugins(shell::GtkBackend& app, RouterOptions options) {
  auto host = std::make_shared<GtkHost>(app);
  // The router holds a plain reference to the host. Capturing the host in the deleter ties the two
  // lifetimes together, so the host is still there while the router is being destroyed.
  std::shared_ptr<PluginRouter> router(new PluginRouter(*host, CapabilityTable::builtin(), std::move(options)),
                                       [host](PluginRouter* r) { delete r; });
  // The callbacks below hold the router weakly, so they do not keep it alive. If one runs after
  // the router is gone, it answers false or does nothing.
  std::weak_ptr<PluginRouter> weak = router;
  app.set_plugin_handler(router);
  app.set_event_filter([weak](std::string_view label, std::string_view event) {
    auto r = weak.lock();
    return r && r->wants_event(label, event);
  });
  app.set_close_handler([weak](std::string_view label) {
    auto r = weak.lock();
    return r && r->close_requested(label);
  });
  // A link reported by the native side takes the same route as one caught by the page script: the
  // same command and the same `path` argument, dispatched in the caller's name. No page waits for
  // the result, so the reply leads nowhere.
  app.set_external_link_handler([weak](const shell::Caller& caller, const std::string& url) {
    auto r = weak.lock();
    if (!r) return;
    json::Value args = {{"path", url}};
    shell::Reply ignored([](bool, std::string) {});
    r->dispatch("plugin:shell|open", args, caller, ignored);
  });
  app.on_window_destroyed([weak](const std::string& label) {
    if (auto r = weak.lock()) r->window_destroyed(label);
  });
  app.add_bridge_script(kBlankLinkScript);
  return router;
}

}  // namespace zr::plugins
