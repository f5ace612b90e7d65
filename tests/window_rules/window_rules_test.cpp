#include "commands/window_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/event_names.h"

namespace zr::rules {
namespace {

using shell::Caller;

constexpr const char* kApp = "zentavrill://app/index.html";

struct UrlCase {
  std::string url;
  bool app_only;  // release and sim builds
  bool dev;       // dev builds
};

TEST(TrustedAppUrl, SameTableForEveryBuildKind) {
  const std::vector<UrlCase> cases = {
      // The shell's own page, every hash route and query.
      {"zentavrill://app", true, true},
      {"zentavrill://app/", true, true},
      {"zentavrill://app/index.html", true, true},
      {"zentavrill://app/index.html/", true, true},
      {"zentavrill://app/#/market/1__dot__23:::marketView", true, true},
      {"zentavrill://app/index.html#/settings?tab=2", true, true},
      {"zentavrill://app/index.html?x=1#/", true, true},
      {"ZENTAVRILL://app/index.html", true, true},
      {"Zentavrill://app/#/", true, true},
      // Other paths of it.
      {"zentavrill://app/index.htm", false, false},
      {"zentavrill://app/app", false, false},
      {"zentavrill://app/index.html/x", false, false},
      {"zentavrill://app//index.html", false, false},
      {"zentavrill://app/index.html%2F", false, false},
      {"zentavrill://app/%2Findex.html", false, false},
      // An escaped unreserved character is the same URL (RFC 3986, 6.2.2.2).
      {"zentavrill://app/index%2Ehtml", true, true},
      // The scheme with another host, a port or no host.
      {"zentavrill://evil/", false, false},
      {"zentavrill://APP/", false, false},
      {"zentavrill://app:1/", false, false},
      {"zentavrill:///index.html", false, false},
      {"zentavrill:index.html", false, false},
      // The dev server, in dev builds only, on its own port only.
      {"http://localhost:5173/", false, true},
      {"HTTP://localhost:5173/#/market", false, true},
      {"http://127.0.0.1:5173/index.html", false, true},
      {"http://localhost:5173", false, true},
      {"http://localhost:5173/index.htm", false, false},
      {"http://localhost:5173/app", false, false},
      {"http://localhost:5173/index.html/x", false, false},
      {"http://localhost/", false, false},
      {"http://localhost:80/", false, false},
      {"http://127.0.0.1:8080/", false, false},
      {"https://localhost:5173/", false, false},
      // Look-alike hosts.
      {"http://localhost@evil.example:5173/", false, false},
      {"http://localhost@evil.example/", false, false},
      {"http://localhost.evil.example:5173/", false, false},
      {"http://localhost.:5173/", false, false},
      {"http://[::1]:5173/", false, false},
      {"http://evil.example:5173/", false, false},
      // Read otherwise by a web view than by GLib: a backslash (a "/" to a web
      // view), user information, a control or space character before the path.
      {"http://evil.example\\@localhost:5173/", false, false},
      {"http://localhost:5173\\@evil.example/", false, false},
      {"http://localhost:5173\\index.html", false, false},
      {"http://localhost:5173/\\evil.example", false, false},
      {"zentavrill://evil\\@app/", false, false},
      {"zentavrill://app\\", false, false},
      {"zentavrill://app/index.html\\", false, false},
      {"http://user@localhost:5173/", false, false},
      {"http://@localhost:5173/", false, false},
      {"http://user:pw@127.0.0.1:5173/index.html", false, false},
      {"zentavrill://x@app/", false, false},
      {"zentavrill://@app/", false, false},
      {"http://local\thost:5173/", false, false},
      {"http://localhost:5173\t/", false, false},
      {"http://localhost\n:5173/", false, false},
      {"zentavrill://a\tpp/", false, false},
      {"zentavrill://app\r/", false, false},
      {"http://localhost :5173/", false, false},
      {" http://localhost:5173/", false, false},
      {"zentavrill://app /", false, false},
      {"zentavrill:// app/", false, false},
      {"zentavrill://app\x7f/", false, false},
      // "@" after the path begins is not user information.
      {"zentavrill://app/#/market/a@b", true, true},
      {"http://localhost:5173/?next=a@b", false, true},
      // Not URLs, or other schemes.
      {"", false, false},
      {"index.html", false, false},
      {"not a url", false, false},
      {"about:blank", false, false},
      {"file:///index.html", false, false},
      {"data:text/html,<p>", false, false},
      {std::string("zentavrill://app/\0evil", 22), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_trusted_app_url(c.url, PageTrust::AppOnly), c.app_only) << "app only: " << c.url;
    EXPECT_EQ(is_trusted_app_url(c.url, PageTrust::AppAndDevServer), c.dev) << "dev: " << c.url;
    // Every embedded top-level page includes the main page, at the same origins.
    EXPECT_EQ(is_app_embedded_page_url(c.url, PageTrust::AppOnly), c.app_only) << "app only: " << c.url;
    EXPECT_EQ(is_app_embedded_page_url(c.url, PageTrust::AppAndDevServer), c.dev) << "dev: " << c.url;
  }
}

// The stats windows' page is one of the application's embedded pages, but not
// its main page: the window rules keep trusting the main page alone.
TEST(TrustedAppUrl, TheStatsPageIsAnEmbeddedPageButNotTheMainPage) {
  const std::vector<UrlCase> cases = {
      {"zentavrill://app/radar.html", true, true},         {"zentavrill://app/radar.html?event=7#/x", true, true},
      {"ZENTAVRILL://app/radar%2Ehtml", true, true},       {"http://localhost:5173/radar.html", false, true},
      {"http://localhost:8080/radar.html", false, false},  {"zentavrill://evil/radar.html", false, false},
      {"zentavrill://app/radar-frame.html", false, false}, {"zentavrill://app/radar.htm", false, false},
      {"zentavrill://app/radar.html/x", false, false},     {"zentavrill://app/x/radar.html", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_app_embedded_page_url(c.url, PageTrust::AppOnly), c.app_only) << "app only: " << c.url;
    EXPECT_EQ(is_app_embedded_page_url(c.url, PageTrust::AppAndDevServer), c.dev) << "dev: " << c.url;
    EXPECT_FALSE(is_trusted_app_url(c.url, PageTrust::AppAndDevServer)) << c.url;
  }
}

// The order desk signs in and trades like the main page, but only a build that
// embeds it (dev, sim) trusts it; a release build refuses it like any path.
struct DeskCase {
  std::string url;
  bool embedded_app_only;  // a sim build
  bool embedded_dev;       // a dev build
};

TEST(TrustedAppUrl, TheOrderDeskIsTrustedOnlyWhereItIsEmbedded) {
  const std::vector<DeskCase> cases = {
      {"zentavrill://app/order-desk.html", true, true},
      {"zentavrill://app/order-desk.html?market=7#/x", true, true},
      {"ZENTAVRILL://app/order-desk%2Ehtml", true, true},
      {"http://localhost:5173/order-desk.html", false, true},
      {"http://localhost:8080/order-desk.html", false, false},
      {"zentavrill://evil/order-desk.html", false, false},
      {"zentavrill://app/order-desk.htm", false, false},
      {"zentavrill://app/order-desk.html/x", false, false},
      {"zentavrill://app/order-desk.html%2F", false, false},
      {"zentavrill://app/x/order-desk.html", false, false},
      {"zentavrill://app//order-desk.html", false, false},
      {"zentavrill://app/order-desk.html.evil", false, false},
      {"zentavrill://app/order-desk", false, false},
  };
  for (const auto& c : cases) {
    for (const bool dev : {false, true}) {
      const PageTrust trust = dev ? PageTrust::AppAndDevServer : PageTrust::AppOnly;
      const bool want = dev ? c.embedded_dev : c.embedded_app_only;
      const std::string who = std::string(dev ? "dev: " : "app only: ") + c.url;
      EXPECT_EQ(is_trusted_app_url(c.url, trust, OrderDesk::Embedded), want) << who;
      EXPECT_EQ(is_app_embedded_page_url(c.url, trust, OrderDesk::Embedded), want) << who;
      EXPECT_FALSE(is_trusted_app_url(c.url, trust, OrderDesk::NotEmbedded)) << who;
      EXPECT_FALSE(is_app_embedded_page_url(c.url, trust, OrderDesk::NotEmbedded)) << who;
    }
  }
  // The desk changes nothing about the other pages.
  for (const auto desk : {OrderDesk::Embedded, OrderDesk::NotEmbedded}) {
    EXPECT_TRUE(is_trusted_app_url(kApp, PageTrust::AppOnly, desk));
    EXPECT_TRUE(is_app_embedded_page_url("zentavrill://app/radar.html", PageTrust::AppOnly, desk));
    EXPECT_FALSE(is_trusted_app_url("zentavrill://app/radar.html", PageTrust::AppOnly, desk));
    EXPECT_FALSE(is_trusted_app_url("zentavrill://app/ladder-harness.html", PageTrust::AppOnly, desk));
  }
}

Caller caller(std::string label, std::optional<std::string> url, std::string url_error = {}) {
  return Caller{std::move(label), std::move(url), std::move(url_error)};
}

std::string outcome(const Status& st) { return st ? "ok" : st.error(); }

struct RuleCase {
  Caller who;
  std::string main, signing, not_stats, main_or_market;
};

TEST(WindowRules, CallerTableAgainstEveryRule) {
  const std::string ok = "ok";
  const std::string main_only(kRestrictedToMain), stats_sign(kSigningStats), untrusted(kSigningUntrusted),
      not_stats(kNotStats), restricted(kRestrictedWindow);
  const std::vector<RuleCase> cases = {
      {caller("main", kApp), ok, ok, ok, ok},
      {caller("main", "zentavrill://app/#/settings"), ok, ok, ok, ok},
      {caller("Main", kApp), main_only, ok, ok, restricted},
      {caller("main ", kApp), main_only, ok, ok, restricted},
      {caller("1__dot__23:::marketView", kApp), main_only, ok, ok, ok},
      {caller("1__dot__23::::7", "zentavrill://app/index.html#/ladder"), main_only, ok, ok, ok},
      {caller("second", kApp), main_only, ok, ok, restricted},
      {caller("radar-", kApp), main_only, stats_sign, not_stats, restricted},
      {caller("radar-991", kApp), main_only, stats_sign, not_stats, restricted},
      {caller("radar", kApp), main_only, ok, ok, restricted},
      {caller("Radar-1", kApp), main_only, ok, ok, restricted},
      {caller("main", "http://localhost:8080/"), main_only, untrusted, ok, ok},
      {caller("main", "zentavrill://app/app"), main_only, untrusted, ok, ok},
      {caller("main", std::nullopt, "the window has no page address"), main_only,
       std::string(kSigningUrlUnreadable) + "the window has no page address", ok, ok},
      {caller("1:::marketView", std::nullopt, "gone"), main_only, std::string(kSigningUrlUnreadable) + "gone", ok, ok},
      // A stats window is refused as such before its address is looked at.
      {caller("radar-1", std::nullopt, "gone"), main_only, stats_sign, not_stats, restricted},
  };
  MainWindowGone gone;
  const WindowRules rules(PageTrust::AppOnly, gone);
  for (const auto& c : cases) {
    const std::string who = c.who.label + " @ " + c.who.url.value_or("(unreadable)");
    EXPECT_EQ(outcome(rules.require_main_window(c.who)), c.main) << who;
    EXPECT_EQ(outcome(rules.require_signing_window(c.who)), c.signing) << who;
    EXPECT_EQ(outcome(require_not_stats(c.who)), c.not_stats) << who;
    EXPECT_EQ(outcome(require_main_or_market(c.who)), c.main_or_market) << who;
  }
}

TEST(WindowRules, DevServerPageIsTrustedOnlyByDevRules) {
  MainWindowGone gone;
  const auto dev_page = caller("main", "http://localhost:5173/#/");
  EXPECT_TRUE(WindowRules(PageTrust::AppAndDevServer, gone).require_main_window(dev_page));
  EXPECT_TRUE(WindowRules(PageTrust::AppAndDevServer, gone).require_signing_window(dev_page));
  EXPECT_EQ(outcome(WindowRules(PageTrust::AppOnly, gone).require_main_window(dev_page)), kRestrictedToMain);
  EXPECT_EQ(outcome(WindowRules(PageTrust::AppOnly, gone).require_signing_window(dev_page)), kSigningUntrusted);
}

TEST(WindowRules, TheOrderDeskSignsInOnlyWhereItIsEmbedded) {
  MainWindowGone gone;
  const auto desk = caller("main", "zentavrill://app/order-desk.html");
  const auto desk_market = caller("1__dot__23:::marketView", "zentavrill://app/order-desk.html");
  const WindowRules embedded(PageTrust::AppOnly, gone, OrderDesk::Embedded);
  const WindowRules release(PageTrust::AppOnly, gone, OrderDesk::NotEmbedded);
  EXPECT_TRUE(embedded.require_main_window(desk));
  EXPECT_TRUE(embedded.require_signing_window(desk));
  EXPECT_EQ(outcome(embedded.require_main_window(desk_market)), kRestrictedToMain);
  EXPECT_TRUE(embedded.require_signing_window(desk_market));
  EXPECT_EQ(outcome(release.require_main_window(desk)), kRestrictedToMain);
  EXPECT_EQ(outcome(release.require_signing_window(desk)), kSigningUntrusted);
  EXPECT_EQ(outcome(release.require_signing_window(desk_market)), kSigningUntrusted);
}

TEST(WindowRules, OnceMainIsGoneTheMainRuleRefusesEveryone) {
  MainWindowGone gone;
  const WindowRules rules(PageTrust::AppOnly, gone);
  const auto main = caller("main", kApp);
  ASSERT_TRUE(rules.require_main_window(main));
  gone.set();
  gone.set();  // setting again changes nothing
  EXPECT_TRUE(gone.is_set());
  // A new window labelled "main" is refused too; signing does not look at the latch.
  EXPECT_EQ(outcome(rules.require_main_window(main)), kRestrictedToMain);
  EXPECT_TRUE(rules.require_signing_window(main));
  EXPECT_TRUE(rules.require_signing_window(caller("1:::marketView", kApp)));
}

TEST(WindowRules, AppRulesReadTheProcessLatch) {
  EXPECT_EQ(&app_window_rules(), &app_window_rules());
  EXPECT_EQ(app_window_rules().trust(), build_page_trust());
  EXPECT_EQ(app_window_rules().desk(), build_order_desk());
  EXPECT_FALSE(MAIN_WINDOW_GONE.is_set());
  EXPECT_TRUE(app_window_rules().require_main_window(caller("main", kApp)));
}

TEST(ClosingWindows, AnnounceForgetAndSubscribeAgain) {
  ClosingWindows set;
  EXPECT_FALSE(set.contains("1:::marketView"));  // never announced
  set.add("1:::marketView");
  set.add("2:::marketView");
  EXPECT_TRUE(set.contains("1:::marketView"));
  EXPECT_FALSE(set.contains("1:::marketVie"));

  set.forget("1:::marketView");
  EXPECT_FALSE(set.contains("1:::marketView"));
  EXPECT_TRUE(set.contains("2:::marketView"));
  set.forget("never-announced");

  // An empty subscription stops the scope and leaves it closing; one with an
  // id means the window is in use again.
  set.note_subscription("2:::marketView", 0);
  EXPECT_TRUE(set.contains("2:::marketView"));
  set.note_subscription("2:::marketView", 1);
  EXPECT_FALSE(set.contains("2:::marketView"));
}

TEST(ClosingWindows, ApplicationSetAndEventNames) {
  ClosingWindows closing;
  closing.add("radar-7");
  EXPECT_TRUE(closing.contains("radar-7"));
  closing.forget("radar-7");
  EXPECT_FALSE(closing.contains("radar-7"));

  EXPECT_EQ(shell::window_event_name("stream-data", "main"), "stream-data//main");
  EXPECT_EQ(shell::window_event_name("is-connected", "1__dot__2:::marketView"), "is-connected//1__dot__2:::marketView");
}

}  // namespace
}  // namespace zr::rules
