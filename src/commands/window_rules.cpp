#include "commands/window_rules.h"

#include <glib.h>

#include <memory>

#include "shell/app.h"

namespace zr::rules {

namespace {

// The dev server of the interface (web/vite.config.ts, strictPort).
constexpr int kDevServerPort = 5173;

struct UriDeleter {
  void operator()(GUri* uri) const noexcept { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriDeleter>;

std::string_view view(const char* s) { return s ? std::string_view(s) : std::string_view(); }

bool is_main_page_path(std::string_view path) {
  return path.empty() || path == "/" || path == "/index.html" || path == "/index.html/";
}

bool is_app_page_path(std::string_view path, OrderDesk desk) {
  return is_main_page_path(path) || (desk == OrderDesk::Embedded && path == "/order-desk.html");
}

bool is_trusted_origin(std::string_view scheme, std::string_view host, int port, PageTrust trust) {
  if (scheme == shell::kPageScheme) return host == shell::kPageHost && port == -1;
  if (trust == PageTrust::AppAndDevServer && scheme == "http")
    return (host == "localhost" || host == "127.0.0.1") && port == kDevServerPort;
  return false;
}

}  // namespace

PageTrust build_page_trust() noexcept {
#if defined(ZR_TRUST_DEV_SERVER)
  return PageTrust::AppAndDevServer;
#else
  return PageTrust::AppOnly;
#endif
}

OrderDesk build_order_desk() noexcept {
#if defined(ZR_EMBEDS_ORDER_DESK)
  return OrderDesk::Embedded;
#else
  return OrderDesk::NotEmbedded;
#endif
}

namespace {

// Each top-level page the application embeds: the main page and the stats
// windows' page (radar-frame.html is only ever framed inside the latter).
bool is_embedded_top_page_path(std::string_view path, OrderDesk desk) {
  return is_app_page_path(path, desk) || path == "/radar.html";
}

// The URL as the web view would read it differs from GLib's reading: a web
// view takes a backslash for "/" in http URLs (so "http://evil\@localhost:5173/"
// is on evil), and it drops tabs and line breaks. Any such URL, and any with user
// information, is refused whatever the trust.
bool reads_the_same_everywhere(std::string_view url) {
  if (url.find('\\') != std::string_view::npos) return false;
  const std::size_t colon = url.find(':');
  const std::size_t start = colon == std::string_view::npos ? 0 : colon + 1;
  const bool has_authority = url.substr(start).starts_with("//");
  const std::size_t path = url.find_first_of(has_authority ? "/?#" : "?#", has_authority ? start + 2 : start);
  const std::string_view before_path = url.substr(0, path);
  for (const char ch : before_path) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return !has_authority || before_path.find('@') == std::string_view::npos;
}

bool is_trusted_url(std::string_view url, PageTrust trust, OrderDesk desk,
                    bool (*page_path)(std::string_view, OrderDesk)) {
  // GLib reads up to the first NUL; a URL with one inside is not what it seems.
  if (url.find('\0') != std::string_view::npos) return false;
  if (!reads_the_same_everywhere(url)) return false;
  const std::string text(url);
  // Encoded: reserved escapes stay escaped ("/index.html%2F" is not
  // "/index.html/"); escaped unreserved characters, the same URL, are decoded.
  UriPtr uri(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!uri || g_uri_get_userinfo(uri.get()) != nullptr) return false;
  // GLib gives the scheme in lower case whatever the text had.
  return is_trusted_origin(view(g_uri_get_scheme(uri.get())), view(g_uri_get_host(uri.get())),
                           g_uri_get_port(uri.get()), trust) &&
         page_path(view(g_uri_get_path(uri.get())), desk);
}

}  // namespace

bool is_trusted_app_url(std::string_view url, PageTrust trust, OrderDesk desk) {
  return is_trusted_url(url, trust, desk, is_app_page_path);
}

bool is_app_embedded_page_url(std::string_view url, PageTrust trust, OrderDesk desk) {
  return is_trusted_url(url, trust, desk, is_embedded_top_page_path);
}

bool is_stats_window(std::string_view label) noexcept { return label.starts_with("radar-"); }

bool is_market_window(std::string_view label) noexcept { return label.find(":::") != std::string_view::npos; }

MainWindowGone MAIN_WINDOW_GONE;

Status WindowRules::require_main_window(const shell::Caller& caller) const {
  if (caller.label != "main" || main_gone_.is_set() || !caller.url || !is_trusted_app_url(*caller.url, trust_, desk_))
    return fail(std::string(kRestrictedToMain));
  return {};
}

Status WindowRules::require_signing_window(const shell::Caller& caller) const {
  if (is_stats_window(caller.label)) return fail(std::string(kSigningStats));
  if (!caller.url) return fail(std::string(kSigningUrlUnreadable) + caller.url_error);
  if (!is_trusted_app_url(*caller.url, trust_, desk_)) return fail(std::string(kSigningUntrusted));
  return {};
}

const WindowRules& app_window_rules() {
  static const WindowRules rules(build_page_trust(), MAIN_WINDOW_GONE, build_order_desk());
  return rules;
}

Status require_not_stats(const shell::Caller& caller) {
  if (is_stats_window(caller.label)) return fail(std::string(kNotStats));
  return {};
}

Status require_main_or_market(const shell::Caller& caller) {
  if (caller.label != "main" && !is_market_window(caller.label)) return fail(std::string(kRestrictedWindow));
  return {};
}

bool ClosingWindows::contains(std::string_view label) const {
  std::lock_guard lock(mu_);
  return labels_.find(label) != labels_.end();
}

void ClosingWindows::add(std::string label) {
  std::lock_guard lock(mu_);
  labels_.insert(std::move(label));
}

void ClosingWindows::forget(std::string_view label) {
  std::lock_guard lock(mu_);
  if (auto it = labels_.find(label); it != labels_.end()) labels_.erase(it);
}

void ClosingWindows::note_subscription(std::string_view scope, std::size_t id_count) {
  if (id_count > 0) forget(scope);
}

}  // namespace zr::rules
