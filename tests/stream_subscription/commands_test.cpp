/*
 * Tests the stream stops, the diagnostics reply and the relays to windows against fake windows,
 * tasks and a fake clock. The stop tests first subscribe a scope through the manager, then check
 * the registry and the task's outcome. The diagnostics tests compare whole JSON replies, so key
 * order and redaction count. The synthetic and relay tests look at which windows were sent what,
 * and at the console lines read back through a pipe.
 */
#include "streams/stop.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <future>

#include "stream_subscription/fake_shell.h"
#include "streams/debug_state.h"
#include "streams/relays.h"
#include "streams/subscription.h"
#include "streams/synthetic.h"

namespace zr::streams {
namespace {

using testing::eventually;
using testing::StreamFixture;

// Builds a request for the market channel alone: condition ids and credentials stay unset unless a
// test adds them.
SubscribeRequest request(std::string scope, std::vector<std::string> assets) {
  SubscribeRequest r;
  r.scope = std::move(scope);
  r.asset_ids = std::move(assets);
  r.market_stream_url = "wss://ws.ridivedaza.com/ws/market";
  return r;
}

class Stops : public ::testing::Test, public StreamFixture {
 protected:
  void SetUp() override {
    windows.open("main");
    windows.open("7:::marketView");
  }
  void subscribe(const std::string& scope) {
    // Subscribes as the main window, which may act for any scope, so one helper serves both
    // windows.
    ASSERT_TRUE(run(update_stream_subscription(manager, "main", true, request(scope, {"a"}))));
  }
  bool registered(const std::string& scope) {
    return registry.with([&](const StreamRegistry& reg) { return reg.scopes.contains(scope); });
  }
};

// The stop is asked for first and forced only at the limit: the task has seen the request, yet its
// outcome is aborted. The answer is the same as for a task that ends by itself.
TEST_F(Stops, StopStreamAbortsATaskThatIgnoresStopAtTheLimit) {
  tasks.set_stubborn(true);
  subscribe("main");
  const auto started = clock.now();
  // Stopping blocks until the fake clock passes the limit, so it runs on another thread while this
  // one moves the clock.
  auto stopping = std::async(std::launch::async, [&] { return run(stop_stream(manager, "main", true, "main")); });
  // The returned deadline must be exactly one stop limit after the start, which shows that the
  // limit is counted from the request.
  EXPECT_EQ(pass_stop_limit(), started + manager.stop_limit);
  auto r = stopping.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "Stream stopped for scope 'main'.");
  EXPECT_FALSE(registered("main"));
  auto task = tasks.started().at(0);
  EXPECT_TRUE(task->got_stop);
  EXPECT_TRUE(eventually([&] { return tasks.outcome(*task) == async::TaskOutcome::aborted; }));
}

TEST_F(Stops, OnlyTheMainWindowReachesOtherScopes) {
  subscribe("main");
  subscribe("7:::marketView");
  // The flag after the caller's label says whether the caller is the main window. With false, a
  // scope other than the caller's own is refused and stays registered.
  auto foreign = run(stop_stream(manager, "7:::marketView", false, "main"));
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), kOwnStreamsOnly);
  // Stopping all streams reaches other scopes by nature, so it is refused outright to a caller
  // that is not the main window.
  auto all = run(stop_all_streams(manager, false));
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error(), kOwnStreamsOnly);
  EXPECT_TRUE(registered("main"));

  auto own = run(stop_stream(manager, "7:::marketView", false, "7:::marketView"));
  ASSERT_TRUE(own);
  EXPECT_FALSE(registered("7:::marketView"));
  // "" is a scope of its own: the main window's streams stay.
  auto empty = run(stop_stream(manager, "main", true, ""));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "Stream stopped for scope ''.");
  EXPECT_TRUE(registered("main"));
}

TEST_F(Stops, DestroyedWindowStopsItsOwnScope) {
  subscribe("main");
  subscribe("7:::marketView");
  windows.destroy("7:::marketView");
  // Takes no caller and so makes no ownership check; the label of the closed window is the scope
  // to stop.
  run(stop_stream_of_closed_window(manager, "7:::marketView"));
  EXPECT_FALSE(registered("7:::marketView"));
  EXPECT_TRUE(registered("main"));
}

class Diagnostics : public ::testing::Test, public StreamFixture {};

TEST_F(Diagnostics, EmptyRegistryGivesTheFullReply) {
  // With nothing subscribed every key is still present, as false, null or an empty object, so a
  // reader need not test for missing keys.
  EXPECT_EQ(json::compact(debug_subscription_state(registry)),
            R"({"last_params_present":false,"last_params_preview":null,"scopes":{},)"
            R"("stored_auth_present":false,"stored_auth_preview":null})");
}

// The main scope is subscribed first but listed last, because "1" sorts before "m". The last
// parameters are those of the second request, hence an asset count of 2.
TEST_F(Diagnostics, ScopesInByteOrderWithRedactedCredentials) {
  windows.open("main");
  windows.open("1__dot__5:::marketView");
  registry.with([](StreamRegistry& reg) {
    // The lengths show up in the previews: the 10-character key keeps its first and last four
    // characters as "key-...3456 (len=10)", while the secret and the passphrase show only "<13
    // chars>" and "<4 chars>".
    reg.auth_session = RidiAuthSession{SecretString("key-123456"), SecretString("secret-abcdef"), SecretString("pass")};
  });
  ASSERT_TRUE(run(update_stream_subscription(manager, "main", true, request("main", {"a"}))));
  auto r = request("1__dot__5:::marketView", {"b", "c"});
  r.condition_ids = {"cond-1"};
  // A key that is present but empty is kept and shown as "<empty>". The secret and passphrase were
  // not given, and their previews match the stored session.
  r.api_key = SecretString("");
  ASSERT_TRUE(run(update_stream_subscription(manager, "main", true, r)));

  const std::string diag0 =
      R"({"connect_attempts":0,"connect_success":0,"frames_received":0,"last_close_reason":null,"last_error":null,)"
      R"("last_frame_at_unix_ms":null,"last_frame_preview":null,)";
  const std::string market_diag = diag0 + R"("subscribe_send_err":0,"subscribe_send_ok":0})";
  const std::string user_diag =
      diag0 + R"("last_subscribe_payload_redacted":null,"subscribe_send_err":0,"subscribe_send_ok":0})";
  // Neither scope has a user task, not even the one with a condition id, so both share this text
  // with a condition count of 0.
  const std::string no_user = R"("user":{"auth_fingerprint_present":false,"condition_count":0,"control_alive":false,)"
                              R"("diag":)" +
                              user_diag + R"(,"task_present":false,"url":null})";
  const std::string market_of = R"("control_alive":true,"custom_feature_enabled":true,"diag":)" + market_diag +
                                R"(,"task_present":true,"url":"wss://ws.ridivedaza.com/ws/market"})";
  // One raw string uses the delimiter x because its text contains a closing parenthesis followed
  // by a quote, after "len=10", which would end a plain raw string there.
  EXPECT_EQ(
      json::compact(debug_subscription_state(registry)),
      R"({"last_params_present":true,"last_params_preview":{"api_key_preview":"<empty>",)"
      R"("api_passphrase_preview":"<4 chars>","api_secret_preview":"<13 chars>","asset_count":2,)"
      R"("condition_count":1,"first_condition":"cond-1"},"scopes":{"1__dot__5:::marketView":{"market":{"asset_count":2,)" +
          market_of + "," + no_user + R"(},"main":{"market":{"asset_count":1,)" + market_of + "," + no_user +
          R"x(}},"stored_auth_present":true,"stored_auth_preview":{"api_key_preview":"key-...3456 (len=10)",)x"
          R"("api_passphrase_preview":"<4 chars>","api_secret_preview":"<13 chars>"}})");
}

// The console lines go to a pipe so that the test reads them back.
class Synthetic : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(fds_), 0); }
  void TearDown() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  // Closes the write end first, since read returns 0 only when no writer is left and would
  // otherwise block. Call it after the last console write: from then on fds_[1] is a copy of the
  // read end.
  std::string console_text() {
    ::close(fds_[1]);
    fds_[1] = ::dup(fds_[0]);  // keeps TearDown's closes balanced
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds_[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
  int fds_[2] = {-1, -1};
  testing::FakeWindows windows;
};

TEST_F(Synthetic, LineTags) {
  struct Case {
    std::string line;
    std::string_view tag;
  };
  // The order of the rules shows in the mixed cases: a heartbeat or an error wins over the user
  // channel. The mere presence of "error" counts, even as null. An event_type that is not a string
  // still hides type, so 5 with "trade" is MARKET. Event names match in either case, but the
  // channel must be "user" in lower case. Nesting of 127 arrays parses, while 128 is an error.
  const std::vector<Case> cases{
      {R"({"_channel":"user","event_type":"heartbeat"})", "HEARTBEAT"},
      {R"({"ct":"HEARTBEAT"})", "HEARTBEAT"},
      {R"({"_channel":"user","error":null})", "ERROR:synthetic"},
      {R"({"type":"Error"})", "ERROR:synthetic"},
      {"not json", "ERROR:synthetic"},
      {R"({"a":1} x)", "ERROR:synthetic"},
      {std::string(128, '[') + std::string(128, ']'), "ERROR:synthetic"},
      {std::string(127, '[') + std::string(127, ']'), "MARKET"},
      {R"({"_channel":"user"})", "ORDER"},
      {R"({"event_type":"ORDER"})", "ORDER"},
      {R"({"type":"trade"})", "ORDER"},
      {R"({"event_type":5,"type":"trade"})", "MARKET"},
      {R"({"_channel":"USER"})", "MARKET"},
      {R"({})", "MARKET"},
      {R"("text")", "MARKET"},
      {" \t[1] \r", "MARKET"},
  };
  for (const Case& c : cases) EXPECT_EQ(synthetic_line_tag(c.line).tag, c.tag) << c.line;
  // Colour follows the tag: green for an order, bright blue for market data.
  EXPECT_EQ(synthetic_line_tag(R"({"type":"order"})").colour, "\x1b[32m");
  EXPECT_EQ(synthetic_line_tag("{}").colour, "\x1b[94m");
}

TEST_F(Synthetic, DeliversOnceEncodedToEveryReceivingWindow) {
  for (const char* label : {"main", "radar-1", "9:::marketView", "gone"}) windows.open(label);
  // A closing window is still open to the fake but must receive nothing; of the four labels only
  // two are sent the event.
  windows.set_closing("gone", true);
  StreamConsole console(fds_[1]);
  auto r = emit_ridivedaza_stream_data(windows, "{\"_channel\":\"user\"}\r\n\r\nbad\x1b[2J", console);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, kSyntheticEmitted);
  const auto sent = windows.emitted();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& e : sent) {
    EXPECT_EQ(e.name, "stream-data//" + e.label);
    // The payload is the whole text as one JSON string. The blank line in the middle is kept, and
    // a CRLF is added after the last line, which had none.
    EXPECT_EQ(e.payload, R"("{\"_channel\":\"user\"}\r\n\r\nbad\u001b[2J\r\n")");
  }
  EXPECT_EQ(console_text(),
            "\x1b[34m[RIDIVEDAZA][CONNECTION:synthetic] Emitting synthetic stream payload.\x1b[0m\n"
            "\x1b[32m[RIDIVEDAZA][ORDER] {\"_channel\":\"user\"}\x1b[0m\n"
            "\x1b[31m[RIDIVEDAZA][ERROR:synthetic] bad\\u001b[2J\x1b[0m\n");
}

TEST_F(Synthetic, BlankPayloadIsRefusedAndNoReceiverIsNoFailure) {
  StreamConsole console(fds_[1]);
  // Whitespace alone counts as blank, so both are refused with the same error.
  for (std::string_view blank : {"", " \r\n\t"}) {
    auto r = emit_ridivedaza_stream_data(windows, blank, console);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kEmptyStreamPayload);
  }
  windows.open("bad label");  // the shell refuses the event name
  auto r = emit_ridivedaza_stream_data(windows, "{}\r\n", console);
  // Success here means that the payload was accepted, not that a window received it.
  ASSERT_TRUE(r);
  EXPECT_TRUE(windows.emitted().empty());
}

// The answer says whether the relay accepted the request for an open window, which differs from
// delivery: "bad event!" to the main window answers true though nothing is sent. The last five
// names are refused even for an open window.
TEST(Relays, EmitToWindowIfOpen) {
  testing::FakeWindows windows;
  windows.open("main");
  windows.open("c::::marketChartsView::::1");
  windows.open("leaving");
  windows.set_closing("leaving", true);
  struct Case {
    std::string label, event;
    bool answer;
    bool sent;
  };
  const std::vector<Case> cases{
      {"c::::marketChartsView::::1", "chart-ticks", true, true},
      {"main", "chart-roster", true, true},
      {"missing", "chart-ticks", false, false},
      {"leaving", "chart-ticks", false, false},
      {"main", "bad event!", true, false},
      {"main", "stream-data", false, false},
      {"main", "stream-ping", false, false},
      {"main", "stream-reconnecting", false, false},
      {"main", "is-connected", false, false},
      {"main", "sync-livescores", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label + " " + c.event);
    // The fake keeps adding to one list, so each case counts from the length before its call.
    const std::size_t before = windows.emitted().size();
    EXPECT_EQ(emit_to_window_if_open(windows, c.label, c.event, json::Value(nullptr)), c.answer);
    const auto sent = windows.emitted();
    ASSERT_EQ(sent.size(), before + (c.sent ? 1 : 0));
    if (c.sent) {
      EXPECT_EQ(sent.back().label, c.label);
      // The window's label is part of the event name, as in "chart-roster//main".
      EXPECT_EQ(sent.back().name, c.event + "//" + c.label);
      EXPECT_EQ(sent.back().payload, "null");
    }
  }
}

TEST(Relays, LivescoresGoToEveryWindowThatIsNotClosing) {
  testing::FakeWindows windows;
  // The radar window is included, so here being open and not closing is enough to receive the
  // event.
  for (const char* label : {"main", "radar-3", "leaving"}) windows.open(label);
  windows.set_closing("leaving", true);
  emit_livescores_sync(windows, json::Value::parse(R"({"eventId":"e1","livescore":"1-0"})"));
  const auto sent = windows.emitted();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& e : sent) {
    EXPECT_EQ(e.name, "sync-livescores//" + e.label);
    EXPECT_EQ(e.payload, R"({"eventId":"e1","livescore":"1-0"})");
  }
}

}  // namespace
}  // namespace zr::streams
