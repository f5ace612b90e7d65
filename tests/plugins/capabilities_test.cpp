/*
 * Checks which plugin commands a window may call, judged by its label and page address, and which
 * scopes come with a grant. The cases go through check() on the built-in table, which yields
 * either a grant holding the http and fs scopes or an error text built like refusal(). Further
 * tests run the router with a fake host, the glob matcher by itself, and the parser on small JSON
 * tables. The tests share the page constants, the caller() helper and the built-in table, and none
 * depends on another having run.
 */
#include "shell/plugins/capabilities.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/window_rules.h"
#include "plugins/fake_host.h"
#include "shell/plugins/router.h"

namespace zr::plugins {
namespace {

// The fragment here and the query in kRadarPage are deliberate parts of the input: a page must be
// recognised by what comes before them, so allowed rows would fail if the whole address were
// compared.
constexpr const char* kAppPage = "zentavrill://app/index.html#/market";
constexpr const char* kRadarPage = "zentavrill://app/radar.html?event=1";

// Braced initialisers run left to right, so url is tested after it was moved from. That works
// because a moved-from std::optional stays engaged. The third field gives a reason just when there
// is no address.
shell::Caller caller(std::string label, std::optional<std::string> url = kAppPage) {
  return shell::Caller{std::move(label), std::move(url), url ? "" : "the window has no page address"};
}

TEST(capabilities, builtin_table_decides_by_label_page_and_grant) {
  // Both labels contain ":::", since four colons include three, so a pattern such as "*:::*"
  // matches a chart label as well as a market label.
  const std::string chart = "0x5a__dot__1::::marketChartsView::::77";
  const std::string market = "0x5a__dot__1:::marketView";
  struct Case {
    std::string label;
    std::optional<std::string> url;
    std::string plugin, command;
    bool allowed;
  };
  const Case cases[] = {
      // Events are for the main and market windows only.
      {"radar-42", kAppPage, "event", "listen", false},
      {chart, kAppPage, "event", "listen", true},
      {"main", kAppPage, "event", "emit_to", true},
      // Creating windows: market windows may, stats windows may not.
      {market, kAppPage, "webview", "create_webview_window", true},
      {market, kAppPage, "window", "create", true},
      {"radar-42", kAppPage, "webview", "create_webview_window", false},
      {"radar-42", kAppPage, "window", "create", false},
      {"radar-42", kAppPage, "window", "show", false},
      // What a stats window keeps: its geometry, platform facts, closing itself.
      {"radar-42", kAppPage, "window", "inner_size", true},
      {"radar-42", kAppPage, "window", "close", true},
      {"radar-42", kAppPage, "os", "arch", true},
      {"radar-", kAppPage, "app", "version", true},
      {"radar-42", kAppPage, "shell", "open", false},
      {"radar-42", kAppPage, "process", "exit", false},
      {"radar-42", kAppPage, "http", "fetch", false},
      {"radar-42", kAppPage, "fs", "read_file", false},
      // A label that matches no capability gets nothing.
      {"settings", kAppPage, "app", "version", false},
      {"settings", kAppPage, "window", "inner_size", false},
      {"settings", kAppPage, "event", "emit", false},
      {"main2", kAppPage, "app", "version", false},
      {"xradar-1", kAppPage, "os", "arch", false},
      // A stats window on its own page keeps its grants, and only those.
      {"radar-42", kRadarPage, "window", "inner_size", true},
      {"radar-42", kRadarPage, "window", "set_position", true},
      {"radar-42", kRadarPage, "window", "close", true},
      {"radar-42", kRadarPage, "event", "listen", false},
      {"radar-42", kRadarPage, "http", "fetch", false},
      {"radar-42", kRadarPage, "fs", "read_text_file", false},
      // Only the application's own top-level pages get anything.
      {"radar-42", "zentavrill://app/radar-frame.html", "window", "inner_size", false},
      {"radar-42", "zentavrill://app/other.html", "window", "inner_size", false},
      {"radar-42", "https://evil.example/radar.html", "window", "inner_size", false},
      {"main", "https://evil.example/index.html", "app", "version", false},
      {"main", "zentavrill://elsewhere/index.html", "event", "emit", false},
      {"main", std::nullopt, "app", "version", false},
      // A command the table does not list, or a name that is no command.
      {"main", kAppPage, "window", "set_skip_taskbar", false},
      {"main", kAppPage, "event", "", false},
      {"main", kAppPage, "", "version", false},
  };
  const auto& table = CapabilityTable::builtin();
  for (const auto& c : cases) {
    // With AppOnly the page counts as well as the label: "main" on a foreign address is refused
    // the same app.version that a known label gets on kAppPage.
    const auto got = table.check(c.plugin, c.command, caller(c.label, c.url), rules::PageTrust::AppOnly);
    EXPECT_EQ(got.ok(), c.allowed) << c.label << " " << c.plugin << "." << c.command;
    if (!got.ok()) {
      // The refusal reads the same whatever the cause. The row without an address must give the
      // text for app.version on "main", not the reason that caller() put into the third field.
      EXPECT_EQ(got.error(), refusal(c.plugin, c.command, c.label));
    }
  }
}

// The table test compares against refusal() itself and would pass with any wording; this literal
// is what fixes the text.
TEST(capabilities, refusal_names_plugin_command_and_label) {
  EXPECT_EQ(refusal("event", "listen", "radar-1"), "event.listen not allowed on window label \"radar-1\"");
}

TEST(capabilities, the_app_windows_carry_the_http_scope_and_insight_windows_the_labels_file) {
  const auto& table = CapabilityTable::builtin();
  const auto fetch = table.check("http", "fetch", caller("main"), rules::PageTrust::AppOnly);
  ASSERT_TRUE(fetch.ok());
  EXPECT_FALSE(fetch->http_scope.empty());
  // A "${" left in a pattern would mean a setting was never filled in, and such a pattern could
  // match no real host.
  for (const auto& pattern : fetch->http_scope) EXPECT_EQ(pattern.find("${"), std::string::npos) << pattern;
  EXPECT_TRUE(fetch->fs_scope.empty());
  const auto labels =
      table.check("fs", "read_text_file", caller("m::::marketInsightView::::all"), rules::PageTrust::AppOnly);
  ASSERT_TRUE(labels.ok());
  EXPECT_EQ(labels->fs_scope, (std::vector<std::string>{"$APPLOCALDATA", "$APPLOCALDATA/holder-labels.json"}));
}

TEST(capabilities, a_settings_window_still_reaches_the_window_rules_with_application_commands) {
  testing::FakeHost host;
  RouterOptions options;
  options.trust = rules::PageTrust::AppOnly;
  PluginRouter router(host, CapabilityTable::builtin(), options);
  const auto settings = caller("settings");
  json::Value args = json::Value::object();
  shell::Reply untouched([](bool, std::string) {});
  // False means the router does not claim the command. It must then leave the reply alone, so that
  // whoever handles application commands can still answer it.
  EXPECT_FALSE(router.dispatch("signer_is_loaded", args, settings, untouched));
  EXPECT_FALSE(untouched.answered());
  rules::MainWindowGone gone;
  const rules::WindowRules window_rules(rules::PageTrust::AppOnly, gone);
  const auto st = window_rules.require_main_window(settings);
  ASSERT_FALSE(st.ok());
  // A label without any plugin grant thus gets the window rules' own refusal for application
  // commands, not the plugin one.
  EXPECT_EQ(st.error(), rules::kRestrictedToMain);
}

TEST(capabilities, glob_matches_the_whole_label) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // Stars may match nothing, so "*:::*" accepts ":::" alone. In "aXbYbZc" the last star has to
  // stretch to the final "c"; without that "c" the match fails, because text left over at the end
  // is not ignored.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main ", false},
      {"*:::*", ":::", true},
      {"*:::*", "a::::b::::c", true},
      {"*:::*", "a::b", false},
      {"radar-*", "radar-", true},
      {"radar-*", "xradar-1", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"?", "", false},
      {"**", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

TEST(capabilities, table_parse_errors_are_reported) {
  // HOST is the one setting given, so the first table parses, while the one that asks for NOPE
  // must fail instead of keeping the placeholder or leaving a blank.
  const std::map<std::string, std::string, std::less<>> settings{{"HOST", "h.example"}};
  EXPECT_TRUE(
      CapabilityTable::parse(
          R"({"capabilities":[{"name":"a","windows":["x"],"scopes":{"http":["https://${HOST}/*"]}}]})", settings)
          .ok());
  // In order: an unknown setting, no windows, windows that is not a list, an unknown scope kind,
  // and no capabilities at all. Each must fail the whole parse, so a mistyped table cannot load
  // with part of its rules.
  for (const char* bad : {
           R"({"capabilities":[{"name":"a","windows":["x"],"scopes":{"http":["https://${NOPE}/*"]}}]})",
           R"({"capabilities":[{"name":"a"}]})",
           R"({"capabilities":[{"name":"a","windows":"x"}]})",
           R"({"capabilities":[{"name":"a","windows":["x"],"scopes":{"smtp":[]}}]})",
           R"({})",
       })
    EXPECT_FALSE(CapabilityTable::parse(bad, settings).ok()) << bad;
}

}  // namespace
}  // namespace zr::plugins
