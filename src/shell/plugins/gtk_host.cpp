// The GTK side of the window and webview plugins, and shell open through
// the desktop's default handler.

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/monitors.h"
#include "shell/gtk_ptr.h"
#include "shell/gtk_window_geometry.h"
#include "shell/plugins/builtins.h"
#include "shell/plugins/install.h"
#include "shell/plugins/window_answers.h"

namespace zr::plugins {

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

json::Value xy(double x, double y) { return {{"x", std::lround(x)}, {"y", std::lround(y)}}; }
json::Value wh(double w, double h) { return {{"width", std::lround(w)}, {"height", std::lround(h)}}; }

Result<std::pair<int, int>> pair_arg(const json::Value& args, const char* a, const char* b, std::string_view command) {
  // The limits speak the toolkit's pixels already.
  return logical_pair_arg(args, a, b, 1, command);
}

Result<bool> bool_arg(const json::Value& args, std::string_view command) {
  const auto it = args.find("value");
  if (it == args.end() || !it->is_boolean())
    return fail("invalid args `value` for command `" + std::string(command) + "`: expected true or false");
  return it->get<bool>();
}

class GtkHost final : public PluginHost {
 public:
  explicit GtkHost(shell::App& app) : app_(app) {}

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
      shell::gerror_ptr err(raw);
      return fail(err ? std::string(err->message) : std::string("no handler"));
    }
    return {};
  }

  Result<json::Value> window_command(std::string_view label, std::string_view c, const json::Value& args) override {
    const auto native = app_.native_window(label);
    if (!native.window) return fail("no window labelled " + std::string(label));
    GtkWindow* win = GTK_WINDOW(native.window);
    GtkWidget* widget = GTK_WIDGET(native.window);
    WebKitWebView* view = WEBKIT_WEB_VIEW(native.view);
    const int scale = gtk_widget_get_scale_factor(widget);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
    const auto has = [&](GdkWindowState s) { return (state & s) != 0; };
    const json::Value null = nullptr;

    if (c == "destroy") {
      gtk_widget_destroy(widget);
      return null;
    }
    if (c == "scale_factor") return json::Value(scale);
    if (c == "outer_position" || c == "inner_size") {
      // As the window slots read a window's place.
      const auto g = shell::read_window_geometry(win);
      if (!g) return fail("no window labelled " + std::string(label));
      return c == "outer_position" ? xy(g->x, g->y) : wh(g->width, g->height);
    }
    if (c == "inner_position" || c == "webview_position") {
      int x = 0, y = 0;
      if (c == "inner_position") gtk_window_get_position(win, &x, &y);  // one web view fills its window
      return xy(x * scale, y * scale);
    }
    if (c == "outer_size" || c == "webview_size") {
      int w = 0, h = 0;
      if (c == "outer_size" && gdk) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk, &frame);
        w = frame.width;
        h = frame.height;
      } else {
        gtk_window_get_size(win, &w, &h);
      }
      return wh(w * scale, h * scale);
    }
    if (c == "set_position" || c == "set_webview_position") {
      auto p = logical_pair_arg(args, "x", "y", scale, c);
      if (!p) return fail(p.error());
      gtk_window_move(win, p->first, p->second);
      return null;
    }
    if (c == "set_size" || c == "set_webview_size") {
      auto p = logical_pair_arg(args, "width", "height", scale, c);
      if (!p) return fail(p.error());
      gtk_window_resize(win, std::max(1, p->first), std::max(1, p->second));
      return null;
    }
    if (c == "set_min_size" || c == "set_max_size") {
      const bool min = c == "set_min_size";
      auto& limit = min ? limits_[std::string(label)].first : limits_[std::string(label)].second;
      if (args.contains("value") && args["value"].is_null()) {
        limit.reset();
      } else {
        auto p = pair_arg(args, "width", "height", c);
        if (!p) return fail(p.error());
        limit = *p;
      }
      apply_limits(win, limits_[std::string(label)]);
      return null;
    }
    if (c == "available_monitors" || c == "primary_monitor" || c == "current_monitor" || c == "monitor_from_point") {
      // The server's monitor objects, as the window slots key their layouts:
      // the toolkit's own list drops monitors without an output and names
      // them by model.
      const auto monitors = platform::read_monitors();
      const auto answer = [&](const platform::MonitorRecord* m) { return m ? monitor_json(*m) : null; };
      if (c == "available_monitors") return monitors_json(monitors);
      if (c == "primary_monitor") return answer(primary_monitor(monitors));
      if (c == "current_monitor") {
        const auto g = shell::read_window_geometry(win);
        return g ? answer(monitor_of_window(monitors, *g)) : null;
      }
      const json::Value& v = args.contains("value") ? args["value"] : args;
      if (!v.is_object() || !v.contains("x") || !v.contains("y") || !v["x"].is_number() || !v["y"].is_number())
        return fail("invalid args `value` for command `" + std::string(c) + "`: expected {x, y}");
      return answer(monitor_at(monitors, v["x"].get<double>(), v["y"].get<double>()));
    }
    if (c == "cursor_position") {
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      int x = 0, y = 0;
      if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
      return xy(x * scale, y * scale);
    }
    if (c == "title") return json::Value(gtk_window_get_title(win) ? gtk_window_get_title(win) : "");
    if (c == "theme") return null;  // the pages choose their own look
    if (c == "is_visible") return json::Value(gtk_widget_get_visible(widget) != FALSE);
    if (c == "is_focused") return json::Value(gtk_window_is_active(win) != FALSE);
    if (c == "is_decorated") return json::Value(gtk_window_get_decorated(win) != FALSE);
    if (c == "is_resizable") return json::Value(gtk_window_get_resizable(win) != FALSE);
    if (c == "is_maximized") return json::Value(has(GDK_WINDOW_STATE_MAXIMIZED));
    if (c == "is_minimized") return json::Value(has(GDK_WINDOW_STATE_ICONIFIED));
    if (c == "is_fullscreen") return json::Value(has(GDK_WINDOW_STATE_FULLSCREEN));
    if (c == "is_always_on_top")
      return json::Value(has(GDK_WINDOW_STATE_ABOVE) || above_.count(std::string(label)) > 0);
    if (c == "is_closable") return json::Value(gtk_window_get_deletable(win) != FALSE);
    if (c == "is_maximizable" || c == "is_minimizable")
      return json::Value(gtk_window_get_resizable(win) != FALSE || c == "is_minimizable");
    if (c == "is_enabled") return json::Value(gtk_widget_get_sensitive(widget) != FALSE);
    if (c == "show") {
      gtk_widget_show_all(widget);
      return null;
    }
    if (c == "hide") {
      gtk_widget_hide(widget);
      return null;
    }
    if (c == "set_focus") {
      gtk_window_present(win);
      return null;
    }
    if (c == "maximize")
      gtk_window_maximize(win);
    else if (c == "unmaximize")
      gtk_window_unmaximize(win);
    else if (c == "toggle_maximize" || c == "internal_toggle_maximize") {
      if (has(GDK_WINDOW_STATE_MAXIMIZED))
        gtk_window_unmaximize(win);
      else
        gtk_window_maximize(win);
    } else if (c == "minimize")
      gtk_window_iconify(win);
    else if (c == "unminimize")
      gtk_window_deiconify(win);
    else if (c == "start_dragging") {
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      int x = 0, y = 0;
      if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
      gtk_window_begin_move_drag(win, 1, x, y, GDK_CURRENT_TIME);
    } else if (c == "set_title") {
      auto t = text_arg(args, "value", c);
      if (!t) return fail(t.error());
      gtk_window_set_title(win, t->c_str());
    } else if (c == "set_decorations" || c == "set_always_on_top" || c == "set_resizable" || c == "set_fullscreen") {
      auto on = bool_arg(args, c);
      if (!on) return fail(on.error());
      if (c == "set_decorations")
        gtk_window_set_decorated(win, *on);
      else if (c == "set_resizable")
        gtk_window_set_resizable(win, *on);
      else if (c == "set_fullscreen")
        *on ? gtk_window_fullscreen(win) : gtk_window_unfullscreen(win);
      else {
        gtk_window_set_keep_above(win, *on);
        if (*on)
          above_.insert(std::string(label));
        else
          above_.erase(std::string(label));
      }
    } else if (c == "internal_toggle_devtools") {
      WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
      WebKitSettings* settings = webkit_web_view_get_settings(view);
      webkit_settings_set_enable_developer_extras(settings, TRUE);
      if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
        webkit_web_inspector_close(inspector);
      else
        webkit_web_inspector_show(inspector);
    } else {
      return fail(std::string(kUnknownCommand));
    }
    return null;
  }

 private:
  using Limit = std::optional<std::pair<int, int>>;
  static void apply_limits(GtkWindow* win, const std::pair<Limit, Limit>& limits) {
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

  shell::App& app_;
  std::map<std::string, std::pair<Limit, Limit>> limits_;
  std::set<std::string> above_;
};

}  // namespace

std::shared_ptr<PluginRouter> install_plugins(shell::App& app, RouterOptions options) {
  auto host = std::make_shared<GtkHost>(app);
  std::shared_ptr<PluginRouter> router(new PluginRouter(*host, CapabilityTable::builtin(), std::move(options)),
                                       [host](PluginRouter* r) { delete r; });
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
