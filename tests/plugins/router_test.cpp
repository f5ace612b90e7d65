/*
 * Checks the plugin router as a page would use it: a command string, JSON arguments and a caller
 * label go in, and an answer comes out. The fixture joins a router to a fake host that records
 * created windows, emitted events, launched addresses, exits and window calls, so a test can
 * compare both the answer text and the effects. Later checks within a test often rely on what
 * earlier calls left in that host. Two plain tests need no router and look at the command table
 * and the address check directly.
 */
#include "shell/plugins/router.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugins/fake_host.h"
#include "shell/plugins/builtins.h"

namespace zr::plugins {
namespace {

struct Answer {
  bool ok = false;
  std::string text;
};

class RouterTest : public ::testing::Test {
 protected:
  testing::FakeHost host;
  static RouterOptions options() {
    RouterOptions o;
    // With the third folder unset, Desktop has no path, which the tests expect to be refused;
    // AppLocalData, Download and Home resolve to the other three.
    o.folders = Folders{"/data/app", "/home/u/Downloads", std::nullopt, "/home/u"};
    o.trust = rules::PageTrust::AppOnly;
    o.http.workers = 1;
    return o;
  }
  // Must stay below host: members are initialised in the order of their declaration, and the
  // router is built from the host.
  PluginRouter router{host, CapabilityTable::builtin(), options()};

  // Sends one command through the router and returns its answer. The callback fills locals by
  // reference, so this works only for commands that answer before dispatch returns; the check
  // inside the block fails for others and names the command. Arguments default to an empty object.
  Answer call(const std::string& label, const std::string& cmd, json::Value args = json::Value::object()) {
    Answer out;
    bool answered = false;
    {
      shell::Reply reply([&](bool ok, std::string text) {
        answered = true;
        out = {ok, std::move(text)};
      });
      const shell::Caller caller{label, std::string("zentavrill://app/index.html"), ""};
      EXPECT_TRUE(router.dispatch(cmd, args, caller, reply));
      EXPECT_TRUE(reply.answered()) << cmd << " left its call unanswered";
    }
    EXPECT_TRUE(answered);
    return out;
  }
};

TEST_F(RouterTest, refused_calls_do_nothing) {
  host.labels.push_back("radar-1");
  const auto create = call("radar-1", "plugin:window|create", {{"label", "x:::marketView"}, {"url", "index.html"}});
  const auto emit = call("settings", "plugin:event|emit", {{"event", "e"}});
  const auto open = call("radar-1", "plugin:shell|open", {{"path", "https://example.com/x"}});
  const auto exit = call("radar-1", "plugin:process|exit", {{"code", 3}});
  for (const auto& a : {create, emit, open, exit}) EXPECT_FALSE(a.ok) << a.text;
  EXPECT_EQ(create.text, refusal("window", "create", "radar-1"));
  EXPECT_TRUE(host.created.empty());
  EXPECT_TRUE(host.emitted.empty());
  EXPECT_TRUE(host.launched.empty());
  EXPECT_TRUE(host.exits.empty());
}

// The main window holds these grants, so the call passes the permission check and fails later with
// a different text. That difference tells a missing grant from a missing plugin.
TEST_F(RouterTest, granted_commands_of_plugins_not_built_say_so) {
  EXPECT_EQ(call("main", "plugin:menu|new").text, "menu.new: not available in this build");
  EXPECT_EQ(call("main", "plugin:tray|new").text, "tray.new: not available in this build");
  EXPECT_EQ(call("main", "plugin:image|new").text, "image.new: not available in this build");
  // Not granted stays a refusal, even for a plugin that is not built.
  EXPECT_EQ(call("radar-1", "plugin:menu|new").text, refusal("menu", "new", "radar-1"));
}

// A refusal echoes the command sent by the page, so each part is shown in a bounded, redacted
// form. The window radar-1 is granted none of these commands, which sends each case down the
// refusal path.
TEST_F(RouterTest, refusals_show_odd_or_long_names_redacted_and_cut) {
  const std::string key = "0x" + std::string(64, 'c');
  const std::string refused = " not allowed on window label \"radar-1\"";
  std::string e_acute;
  // Each accented letter takes two bytes in UTF-8, so 70 of them are 140 bytes, and a cut at 64
  // characters keeps 128 bytes.
  for (int i = 0; i < 70; ++i) e_acute += "\u00e9";
  struct Case {
    std::string cmd, text;
  };
  // The ellipsis marks more than a cut: 33 letters and the part with a space are shown in full,
  // yet carry it, while 32 letters do not. In the mixed case, 60 letters plus the first 4
  // characters of the redaction mark fill the 64. A command without a bar counts as a plugin name
  // with an empty command, so nothing follows the dot.
  const std::vector<Case> cases = {
      // Real-looking parts stay whole, whatever their case.
      {"plugin:menu|new", "menu.new" + refused},
      {"plugin:Menu|Set_Title-2", "Menu.Set_Title-2" + refused},
      {"plugin:window|" + std::string(32, 'a'), "window." + std::string(32, 'a') + refused},
      // A key pasted into either part never comes back.
      {"plugin:fs|" + key, "fs.[REDACTED-PK]\u2026" + refused},
      {"plugin:" + key + "|read_file", "[REDACTED-PK]\u2026.read_file" + refused},
      {"plugin:" + key, "[REDACTED-PK]\u2026." + refused},
      // Redacted before the cut, so no run of the key shows past it.
      {"plugin:window|" + std::string(60, 'z') + key, "window." + std::string(60, 'z') + "[RED\u2026" + refused},
      // Long parts are cut to 64 characters, never inside one.
      {"plugin:window|" + std::string(33, 'a'), "window." + std::string(33, 'a') + "\u2026" + refused},
      {"plugin:window|" + std::string(100000, 'q'), "window." + std::string(64, 'q') + "\u2026" + refused},
      {"plugin:window|" + e_acute, "window." + e_acute.substr(0, 128) + "\u2026" + refused},
      {"plugin:a b|x", "a b\u2026.x" + refused},
  };
  for (const auto& c : cases) {
    const auto answer = call("radar-1", c.cmd);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, c.text) << c.cmd.substr(0, 80);
  }
}

// Follows one listener through its life: registered by listen, removed first by unlisten and then,
// after a second listen, by the window's destruction. wants_event is asked between the steps, for
// the listening window and also for main, which has not listened.
TEST_F(RouterTest, events_reach_listeners_only_and_carry_the_sender) {
  const std::string market = "m:::marketView";
  host.labels.push_back(market);
  EXPECT_FALSE(router.wants_event(market, "tick"));
  const auto id = call(market, "plugin:event|listen", {{"event", "tick"}});
  ASSERT_TRUE(id.ok) << id.text;
  EXPECT_TRUE(router.wants_event(market, "tick"));
  EXPECT_FALSE(router.wants_event("main", "tick"));

  ASSERT_TRUE(
      call("main", "plugin:event|emit_to", {{"target", market}, {"event", "tick"}, {"payload", {{"p", 1}}}}).ok);
  ASSERT_TRUE(call("main", "plugin:event|emit", {{"event", "all"}}).ok);
  // The records are checked by position: first the targeted event, then the one for all windows,
  // which has no target. A call without a payload is sent as JSON null.
  ASSERT_EQ(host.emitted.size(), 2u);
  EXPECT_EQ(host.emitted[0].source, "main");
  EXPECT_EQ(host.emitted[0].target, market);
  EXPECT_EQ(host.emitted[0].payload, R"({"p":1})");
  EXPECT_EQ(host.emitted[1].target, std::nullopt);
  EXPECT_EQ(host.emitted[1].payload, "null");

  // The listen answer is the id as JSON text, so it is parsed back to a number before it is passed
  // on; unlisten refuses an eventId that is not a whole number.
  ASSERT_TRUE(
      call(market, "plugin:event|unlisten", {{"event", "tick"}, {"eventId", nlohmann::json::parse(id.text)}}).ok);
  EXPECT_FALSE(router.wants_event(market, "tick"));
  call(market, "plugin:event|listen", {{"event", "tick"}});
  router.window_destroyed(market);
  EXPECT_FALSE(router.wants_event(market, "tick"));

  // Missing, empty and non-text names are refused, and so is emit_to without a target. The count
  // of 2 afterwards shows that none of them got through to the host.
  for (const auto& bad : {json::Value::object(), json::Value{{"event", ""}}, json::Value{{"event", 3}}})
    EXPECT_FALSE(call("main", "plugin:event|emit", bad).ok);
  EXPECT_FALSE(call("main", "plugin:event|emit_to", {{"event", "e"}}).ok);
  EXPECT_EQ(host.emitted.size(), 2u);
}

// Closing depends on whether the window itself listens for the close request. Without a listener
// the host is told to destroy it; with one, the event goes to that window and no host call is
// made.
TEST_F(RouterTest, close_goes_to_close_requested_listeners_or_destroys) {
  host.labels.push_back("a:::marketView");
  ASSERT_TRUE(call("a:::marketView", "plugin:window|close").ok);
  ASSERT_EQ(host.window_calls.size(), 1u);
  EXPECT_EQ(host.window_calls[0], (std::pair<std::string, std::string>{"a:::marketView", "destroy"}));

  call("main", "plugin:event|listen", {{"event", std::string(kCloseRequestedEvent)}});
  ASSERT_TRUE(call("main", "plugin:window|close").ok);
  EXPECT_EQ(host.window_calls.size(), 1u);  // kept: the page decides
  ASSERT_EQ(host.emitted.size(), 1u);
  EXPECT_EQ(host.emitted[0].target, "main");
  EXPECT_EQ(host.emitted[0].event, kCloseRequestedEvent);
  EXPECT_TRUE(router.close_requested("main"));
  EXPECT_FALSE(router.close_requested("a:::marketView"));
}

// A successful creation is followed by a created event with the label in its name, and a label
// already in use by an error event. emitted.back() therefore has to be read right after its own
// call.
TEST_F(RouterTest, windows_are_created_by_label_on_the_app_origin_only) {
  const auto ok = call("main", "plugin:webview|create_webview_window",
                       {{"options", {{"label", "m:::marketView"}, {"url", "index.html#/marketView"}, {"width", 900}}}});
  ASSERT_TRUE(ok.ok) << ok.text;
  ASSERT_EQ(host.created.size(), 1u);
  EXPECT_EQ(host.created[0].width, 900);
  EXPECT_EQ(host.emitted.back().event, "zr://created//m:::marketView");

  const auto again = call("main", "plugin:window|create", {{"label", "m:::marketView"}, {"url", "index.html"}});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(host.emitted.back().event, "zr://error//m:::marketView");
  // The label is unused here, so the address alone causes the refusal: another origin, a
  // scheme-relative one, and two schemes that carry content themselves.
  for (const char* url : {"https://evil.example/", "//evil.example/x", "javascript:alert(1)", "data:text/html,x"})
    EXPECT_FALSE(call("main", "plugin:window|create", {{"label", "n:::marketView"}, {"url", url}}).ok) << url;
  EXPECT_EQ(host.created.size(), 1u);
}

// For radar-1, reading main's scale factor is allowed, while closing or minimising main gives the
// ordinary refusal text. Closing without a label acts on the caller's own window.
TEST_F(RouterTest, stats_windows_read_any_window_but_change_only_themselves) {
  host.labels.push_back("radar-1");
  EXPECT_TRUE(call("radar-1", "plugin:window|scale_factor", {{"label", "main"}}).ok);
  EXPECT_EQ(call("radar-1", "plugin:window|close", {{"label", "main"}}).text, refusal("window", "close", "radar-1"));
  EXPECT_EQ(call("radar-1", "plugin:window|minimize", {{"label", "main"}}).text,
            refusal("window", "minimize", "radar-1"));
  EXPECT_TRUE(call("radar-1", "plugin:window|close").ok);
  // Exactly two entries: the two refused calls left none, and the close arrives as destroy because
  // radar-1 has no close listener.
  EXPECT_EQ(host.window_calls,
            (std::vector<std::pair<std::string, std::string>>{{"main", "scale_factor"}, {"radar-1", "destroy"}}));
  // The main window closes others, as it does at shutdown.
  EXPECT_TRUE(call("main", "plugin:window|close", {{"label", "radar-1"}}).ok);
}

TEST_F(RouterTest, window_commands_target_an_existing_window) {
  EXPECT_EQ(call("main", "plugin:window|scale_factor").text, "1");
  EXPECT_FALSE(call("main", "plugin:window|scale_factor", {{"label", "gone:::x"}}).ok);
  EXPECT_EQ(call("main", "plugin:window|activity_name").text, "null");
  EXPECT_EQ(call("main", "plugin:window|get_all_windows").text, R"(["main"])");
  EXPECT_EQ(call("main", "plugin:webview|internal_toggle_devtools").text,
            "webview.internal_toggle_devtools: not available in a release build");
}

// The texts a page sees for a refused argument, and which check answers
// first, whatever reads the arguments.
TEST_F(RouterTest, argument_refusals_keep_their_texts) {
  // Builds the expected text; event, emit and a non-empty text give: invalid args `event` for
  // command `emit`: expected a non-empty text.
  const auto bad = [](const char* key, const char* command, const char* want) {
    return std::string("invalid args `") + key + "` for command `" + command + "`: expected " + want;
  };
  struct Case {
    const char* cmd;
    json::Value args;
    std::string text;
  };
  // Several rows fix the order of the checks by breaking two rules at once. A window created with
  // no label and a foreign address is refused for the label, and an open with a numeric path and a
  // chosen program is refused for the path. Swapping the checks would change the text a page sees.
  const Case cases[] = {
      {"plugin:event|emit", json::Value::object(), bad("event", "emit", "a non-empty text")},
      {"plugin:event|listen", {{"event", ""}}, bad("event", "listen", "a non-empty text")},
      {"plugin:event|emit", {{"event", 3}}, bad("event", "emit", "a non-empty text")},
      {"plugin:event|emit_to", {{"target", "main"}}, bad("event", "emit_to", "a non-empty text")},
      {"plugin:event|emit_to", {{"event", "e"}, {"target", nullptr}}, bad("target", "emit_to", "a text")},
      {"plugin:event|unlisten", {{"event", "e"}}, bad("eventId", "unlisten", "a whole number")},
      {"plugin:event|unlisten", {{"event", "e"}, {"eventId", -1}}, bad("eventId", "unlisten", "a whole number")},
      {"plugin:event|unlisten", {{"eventId", 1}}, bad("event", "unlisten", "a non-empty text")},
      {"plugin:path|join", {{"paths", "a"}}, bad("paths", "join", "a list of texts")},
      {"plugin:path|resolve", {{"paths", {"a", 1}}}, bad("paths", "resolve", "a list of texts")},
      {"plugin:path|resolve_directory", json::Value::object(), bad("directory", "resolve_directory", "a text")},
      {"plugin:path|resolve_directory", {{"directory", "Root"}}, "unknown base folder Root"},
      {"plugin:path|resolve_directory", {{"directory", "Desktop"}}, "the Desktop folder is not known on this system"},
      {"plugin:path|dirname", {{"path", nullptr}}, bad("path", "dirname", "a text")},
      {"plugin:path|dirname", {{"path", "a"}}, "path a has no parent folder"},
      {"plugin:path|extname", {{"path", "/a/b"}}, "path /a/b has no extension"},
      {"plugin:process|exit", {{"code", "7"}}, bad("code", "exit", "a whole number")},
      {"plugin:process|exit", {{"code", 1.5}}, bad("code", "exit", "a whole number")},
      {"plugin:shell|open", json::Value::object(), bad("path", "open", "a text")},
      {"plugin:shell|open", {{"path", 5}, {"with", "sh"}}, bad("path", "open", "a text")},
      {"plugin:shell|open",
       {{"path", "https://example.com/a"}, {"with", "sh"}},
       "shell.open: opening with a chosen program is not available"},
      {"plugin:shell|open", {{"path", "file:///etc/passwd"}}, "shell.open: address not allowed: file:///etc/passwd"},
      {"plugin:window|create", {{"label", ""}, {"url", "index.html"}}, bad("label", "create", "a non-empty text")},
      {"plugin:window|create", {{"url", "https://evil.example/"}}, bad("label", "create", "a non-empty text")},
      {"plugin:window|create",
       {{"label", "n:::marketView"}, {"url", "https://evil.example/"}},
       bad("url", "create", "a page of the application")},
      {"plugin:webview|create_webview_window",
       {{"options", {{"label", "n:::marketView"}, {"url", "index.html"}, {"width", "wide"}}}},
       bad("width", "create_webview_window", "a number")},
      {"plugin:window|scale_factor", {{"label", 3}}, bad("label", "scale_factor", "a text")},
      {"plugin:window|scale_factor", {{"label", "gone:::x"}}, "no window labelled gone:::x"},
      {"plugin:window|hide", json::Value::object(), "window.hide: not available in this build"},
      {"plugin:webview|webview_position", json::Value::object(),
       "window.webview_position: not available in this build"},
      // The release build's refusal comes before the label is read.
      {"plugin:webview|internal_toggle_devtools",
       {{"label", 3}},
       "webview.internal_toggle_devtools: not available in a release build"},
  };
  for (const auto& c : cases) {
    const auto a = call("main", c.cmd, c.args);
    EXPECT_FALSE(a.ok) << c.cmd << " " << c.args.dump();
    EXPECT_EQ(a.text, c.text) << c.cmd << " " << c.args.dump();
  }
  EXPECT_TRUE(host.created.empty());
  // Even the refused creations emit no error event for their bad arguments, unlike a creation that
  // fails on a duplicate label.
  EXPECT_TRUE(host.emitted.empty());
  EXPECT_TRUE(host.launched.empty());
  EXPECT_TRUE(host.exits.empty());
}

// A command claimed twice would answer by whichever row came first, and a
// granted command without a row would answer "not available".
TEST(plugin_rows, each_command_has_one_row_and_every_granted_one_is_claimed) {
  std::set<std::pair<std::string_view, std::string_view>> claimed;
  for (const PluginRow& row : plugin_rows()) {
    EXPECT_TRUE(claimed.emplace(row.plugin, row.command).second) << row.plugin << "|" << row.command;
    EXPECT_NE(row.body, nullptr) << row.plugin << "|" << row.command;
  }
  // The window plugins pass what has no row of its own to the host, and the
  // http and fs plugins read their own commands: each has one row for all.
  for (std::string_view plugin : {"window", "webview", "http", "fs"})
    EXPECT_TRUE(claimed.contains({plugin, {}})) << plugin;
  for (const Capability& capability : CapabilityTable::builtin().capabilities())
    for (const auto& [plugin, commands] : capability.grants) {
      // Only plugins with a row for each command are looked up. Others share one row, like window,
      // or may be granted without having one, like menu, and would fail here.
      if (!std::set<std::string_view>{"app", "os", "path", "process", "shell", "event"}.contains(plugin)) continue;
      for (const std::string& command : commands)
        EXPECT_TRUE(claimed.contains({plugin, command})) << plugin << "|" << command;
    }
}

// The rows mark the edges of the pattern: after the scheme one character is too few, so the lone
// letter a after https fails where a.b after http passes; a tel number may not start with a plus;
// and the scheme is matched in lower case only.
TEST(shell_open, accepts_only_the_default_pattern) {
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com/x", true},
      {"http://a.b", true},
      {"mailto:someone@example.com", true},
      {"tel:0123456", true},
      {"tel:+44123", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"word", false},
      {"https://", false},
      {"https://a", false},
      {"HTTPS://example.com", false},
      {"https://\nx", false},
      {"ftp://example.com", false},
      {"https:///x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_open_allowed(c.address), c.allowed) << c.address;
}

TEST_F(RouterTest, shell_open_launches_allowed_addresses_only) {
  EXPECT_TRUE(call("main", "plugin:shell|open", {{"path", "https://example.com/a"}}).ok);
  EXPECT_FALSE(call("main", "plugin:shell|open", {{"path", "file:///etc/passwd"}}).ok);
  EXPECT_FALSE(call("main", "plugin:shell|open", {{"path", "https://example.com/a"}, {"with", "sh"}}).ok);
  EXPECT_EQ(host.launched, (std::vector<std::string>{"https://example.com/a"}));
}

TEST_F(RouterTest, app_os_path_and_process_answers) {
  struct Case {
    const char* cmd;
    json::Value args;
    const char* want;
  };
  // The wanted texts are JSON, so strings keep their quotes. join resolves dots as it goes: /a/b
  // with ../c gives /a/c, and d.txt makes /a/c/d.txt. extname takes the last suffix only, so
  // c.tar.gz gives gz, without the dot.
  const Case cases[] = {
      {"plugin:app|version", json::Value::object(), R"("2.0.51")"},
      {"plugin:app|name", json::Value::object(), R"("Zentavrill Ridivedaza")"},
      {"plugin:app|identifier", json::Value::object(), R"("com.zentavrill.ridivedaza")"},
      {"plugin:app|supports_multiple_windows", json::Value::object(), "true"},
      {"plugin:os|os_type", json::Value::object(), R"("linux")"},
      {"plugin:os|family", json::Value::object(), R"("unix")"},
      {"plugin:path|resolve_directory",
       {{"directory", "AppLocalData"}, {"path", "holder-labels.json"}},
       R"("/data/app/holder-labels.json")"},
      {"plugin:path|resolve_directory", {{"directory", "Download"}}, R"("/home/u/Downloads")"},
      {"plugin:path|join", {{"paths", {"/a/b", "../c", "d.txt"}}}, R"("/a/c/d.txt")"},
      {"plugin:path|normalize", {{"path", "/a/./b//c/"}}, R"("/a/b/c")"},
      {"plugin:path|dirname", {{"path", "/a/b/c.txt"}}, R"("/a/b")"},
      {"plugin:path|basename", {{"path", "/a/b/c.txt"}, {"ext", ".txt"}}, R"("c")"},
      {"plugin:path|extname", {{"path", "/a/b/c.tar.gz"}}, R"("gz")"},
      {"plugin:path|is_absolute", {{"path", "a/b"}}, "false"},
      // Optional keys of another type are passed over, not refused.
      {"plugin:path|basename", {{"path", "/a/b/c.txt"}, {"ext", 5}}, R"("c.txt")"},
      {"plugin:path|resolve_directory", {{"directory", "Home"}, {"path", 3}}, R"("/home/u")"},
      {"plugin:process|exit", {{"code", nullptr}}, "null"},
  };
  for (const auto& c : cases) {
    const auto a = call("main", c.cmd, c.args);
    EXPECT_TRUE(a.ok) << c.cmd << ": " << a.text;
    EXPECT_EQ(a.text, c.want) << c.cmd;
  }
  EXPECT_FALSE(call("main", "plugin:path|resolve_directory", {{"directory", "Desktop"}}).ok);
  EXPECT_FALSE(call("main", "plugin:path|resolve_directory", {{"directory", "Root"}}).ok);

  EXPECT_TRUE(call("main", "plugin:process|exit", {{"code", 0}}).ok);
  EXPECT_TRUE(call("main", "plugin:process|exit", {{"code", 7}}).ok);
  EXPECT_FALSE(call("main", "plugin:process|exit", {{"code", "7"}}).ok);
  EXPECT_TRUE(call("main", "plugin:process|exit", {{"code", -2}}).ok);
  // The first 0 comes from the table's row with a null code, which counts as 0. The calls after
  // the table add 0, 7 and -2, and the 7 given as text adds nothing.
  EXPECT_EQ(host.exits, (std::vector<int>{0, 0, 7, -2}));
}

}  // namespace
}  // namespace zr::plugins
