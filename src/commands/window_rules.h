#pragma once
// Which window may call what. The rules look only at the caller's label and
// at the address of the page its web view shows; the permission tables grant
// no application command, so these rules are the only guard on the commands.
// Also the shared window state the rules and the emitters read: the
// main-window-gone latch and the set of windows announced as closing.

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/ipc.h"

namespace zr::rules {

// Which pages count as the application's own. Every build trusts the shell's
// page scheme and host; a dev build also trusts the Vite dev server on its
// configured port, and no other loopback page, since any local process could
// serve one.
enum class PageTrust { AppOnly, AppAndDevServer };

// The trust of this build's flavour (dev: AppAndDevServer; sim, release: AppOnly).
PageTrust build_page_trust() noexcept;

// Whether this build embeds the order desk ("/order-desk.html"), a page that
// drives the real trading services by hand. Dev and sim builds embed it with
// the other development pages; a release build neither serves nor trusts it.
enum class OrderDesk { NotEmbedded, Embedded };

// The same switch that decides the embedded pages (dev, sim: Embedded;
// release: NotEmbedded).
OrderDesk build_order_desk() noexcept;

// Parses `url` (never by string prefix). The scheme must be the shell's page
// scheme with its page host, or, under AppAndDevServer, http on localhost or
// 127.0.0.1 at the dev server's port; the path must be empty, "/",
// "/index.html" or "/index.html/", or, where the desk is embedded,
// "/order-desk.html" (it signs in and trades as the main page does). Query and
// fragment are ignored, so every hash route passes.
bool is_trusted_app_url(std::string_view url, PageTrust trust, OrderDesk desk = build_order_desk());
// The same origins, at any of the application's embedded top-level pages: the
// main page's paths above, or "/radar.html" (the stats windows' page).
bool is_app_embedded_page_url(std::string_view url, PageTrust trust, OrderDesk desk = build_order_desk());

// A label beginning with the six bytes "radar-" ("radar-" itself included).
bool is_stats_window(std::string_view label) noexcept;
// A label containing ":::".
bool is_market_window(std::string_view label) noexcept;

// Set when the window labelled "main" is destroyed, and never cleared.
class MainWindowGone {
 public:
  bool is_set() const noexcept { return gone_.load(std::memory_order_acquire); }
  void set() noexcept { gone_.store(true, std::memory_order_release); }

 private:
  std::atomic<bool> gone_{false};
};

// The process-wide latch, set by the window-event handler.
extern MainWindowGone MAIN_WINDOW_GONE;

inline constexpr std::string_view kRestrictedToMain = "Restricted to main window";
inline constexpr std::string_view kSigningStats = "Restricted: signing is not available to the stats window";
inline constexpr std::string_view kSigningUrlUnreadable = "Restricted: cannot resolve window url: ";
inline constexpr std::string_view kSigningUntrusted =
    "Restricted: signing is only available from the main application window";
inline constexpr std::string_view kNotStats = "Restricted: not available to the stats window";
inline constexpr std::string_view kRestrictedWindow = "restricted_window";

// The rules that depend on the page trust and the latch. The process has one
// (`app_window_rules`); tests build their own.
class WindowRules {
 public:
  WindowRules(PageTrust trust, const MainWindowGone& main_gone, OrderDesk desk = build_order_desk()) noexcept
      : trust_(trust), desk_(desk), main_gone_(main_gone) {}

  // Label exactly "main", the latch clear, the page URL readable and trusted;
  // every failure is kRestrictedToMain.
  Status require_main_window(const shell::Caller& caller) const;
  // Not a stats window, the page URL readable, a trusted page, tested in
  // that order, each with its own text.
  Status require_signing_window(const shell::Caller& caller) const;

  PageTrust trust() const noexcept { return trust_; }
  OrderDesk desk() const noexcept { return desk_; }

 private:
  PageTrust trust_;
  OrderDesk desk_;
  const MainWindowGone& main_gone_;
};

// The build's trust over MAIN_WINDOW_GONE.
const WindowRules& app_window_rules();

// The rules that look at the label alone.
Status require_not_stats(const shell::Caller& caller);       // kNotStats
Status require_main_or_market(const shell::Caller& caller);  // kRestrictedWindow

// Labels of windows announced as closing: emitters skip them. Each operation
// takes the mutex for one lookup, insertion or removal and calls no other
// code under it, so it is safe from any thread and never left locked.
class ClosingWindows {
 public:
  bool contains(std::string_view label) const;
  void add(std::string label);          // the closing announcement
  void forget(std::string_view label);  // closed, destroyed or subscribed again
  // A new stream subscription for `scope` with at least one id means the
  // window is in use again; an empty one (which stops the scope) does not.
  void note_subscription(std::string_view scope, std::size_t id_count);

 private:
  mutable std::mutex mu_;
  std::set<std::string, std::less<>> labels_;
};

}  // namespace zr::rules
