/*
 * Drives the application's command table through a dispatcher, one call at a time, and compares
 * the answer a page would get with the expected text. A call passes through argument reading, the
 * row's rule on the calling window and then the row's body; the tests tell these stages apart by
 * the error text or by a body that records what reached it. Tasks and hops to the main thread wait
 * in two queues owned by the fixture, so a call can be looked at while still pending. Loops over
 * all_names() hold every command to the expectations.
 */
#include "main/app_commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/credential_store_fake.h"
#include "secrets_bundle/relayer_rows.h"
#include "secrets_bundle/secrets_bundle.h"
#include "signer/signer_state.h"

namespace zr::cmd {
namespace {

using shell::Caller;
using shell::Reply;

constexpr const char* kApp = "zentavrill://app/index.html";
// The tests use a label of this form for a market window. Where scope or label is left out of a
// call, the default is the caller's label, so this very string turns up in those expectations.
constexpr const char* kMarket = "0xabc:::marketView";

// The third field is the reason a missing url could not be read: with std::nullopt the rule's
// refusal ends in "gone". With a url present it plays no part in the answers expected here.
Caller window(std::string label, std::optional<std::string> url = kApp) {
  return Caller{std::move(label), url, "gone"};
}

// Tasks and main-thread hops both wait in queues that the test runs.
struct Queue {
  std::deque<std::function<void()>> items;
  void drain() {
    while (!items.empty()) {
      // Taken off the queue before it runs, so a function may push more work; the loop goes on
      // until that has run as well.
      auto fn = std::move(items.front());
      items.pop_front();
      fn();
    }
  }
};

// Only queues, so a task row is pending until the test drains. It keeps a reference, so the queue
// must outlive each dispatcher that holds this runtime.
struct QueuedRuntime final : TaskRuntime {
  Queue& queue;
  explicit QueuedRuntime(Queue& q) : queue(q) {}
  void spawn(std::function<void()> task) override { queue.items.push_back(std::move(task)); }
};

// A valid call of every command, as the interface sends it.
const std::map<std::string, std::string>& valid_args() {
  // Tests look commands up here with at(), which throws for a missing name, so a new command needs
  // an entry. Some numbers sit at the edge of what is accepted, such as slot 4294967295 and the
  // bytes 0 and 255.
  static const std::map<std::string, std::string> args = {
      {"subscribe_ridivedaza_stream", R"({"assetIds":["1"],"conditionIds":[]})"},
      {"stop_stream", "{}"},
      {"stop_all_streams", "{}"},
      {"emit_ridivedaza_stream_data", R"({"payload":"{}\r\n"})"},
      {"debug_ridivedaza_subscription_state", "{}"},
      {"set_ridivedaza_auth_session", R"({"apiKey":"k","apiSecret":"s","apiPassphrase":"p"})"},
      {"clear_ridivedaza_auth_session", "{}"},
      {"emit_livescores_sync", R"({"payload":null})"},
      {"emit_to_window_if_open", R"({"label":"x","event":"chart-ticks","payload":{}})"},
      {"signer_load", R"({"privateKey":"k"})"},
      {"signer_load_from_keychain", "{}"},
      {"signer_is_loaded", "{}"},
      {"signer_address", "{}"},
      {"signer_clear", "{}"},
      {"signer_sign_hash", R"({"digestHex":"00"})"},
      {"signer_sign_personal_message", R"({"messageHex":"00"})"},
      {"signer_sign_stats", "{}"},
      {"signer_preview_address", R"({"privateKey":"k"})"},
      {"keychain_save_pk", R"({"privateKey":"k"})"},
      {"keychain_pk_address", "{}"},
      {"keychain_clear_pk", "{}"},
      {"zentavrill_session_set", R"({"token":"t"})"},
      {"zentavrill_session_get", "{}"},
      {"zentavrill_session_clear", "{}"},
      {"zentavrill_refresh_cookie_clear", "{}"},
      {"relayer_key_set", R"({"value":"rk"})"},
      {"relayer_key_get", "{}"},
      {"relayer_key_clear", "{}"},
      {"relayer_wallet_key_get", R"({"address":"0x00000000000000000000000000000000000000aa"})"},
      {"relayer_wallet_key_set", R"({"address":"0x00000000000000000000000000000000000000aa","value":"rk"})"},
      {"relayer_wallet_key_clear", R"({"address":"0x00000000000000000000000000000000000000aa"})"},
      {"relayer_wallet_key_adopt", R"({"address":"0x00000000000000000000000000000000000000aa"})"},
      {"aux_slot_set", R"({"value":"v"})"},
      {"aux_slot_status", "{}"},
      {"aux_slot_clear", "{}"},
      {"net_request", R"({"method":"GET","url":"https://example.test/"})"},
      {"zentavrill_api_request", R"({"method":"GET","url":"/me","headers":{}})"},
      {"clipboard_read_for_paste", R"({"clear":true})"},
      {"window_slot_claim", R"({"label":"m:::marketView"})"},
      {"window_slot_release", R"({"label":"m:::marketView"})"},
      {"window_slot_places", R"({"slot":4294967295})"},
      {"window_slot_import", R"({"places":[]})"},
      {"window_slot_hint", R"({"panelLogical":1.5,"collapsed":false})"},
      {"window_slot_record", "{}"},
      {"window_slot_unopened", R"({"label":"m:::marketView"})"},
      {"window_slot_sorting", R"({"begin":true})"},
      {"window_slot_opening", R"({"label":"m:::marketView"})"},
      {"window_slot_opener_move", R"({"label":"m:::marketView","x":1,"y":2})"},
      {"window_slot_placing", "{}"},
      {"window_slot_reveal", "{}"},
      {"window_slot_await_shown", R"({"label":"m:::marketView","timeoutMs":500})"},
      {"custom_sound_put", R"({"name":"a.mp3","bytes":[0,255]})"},
      {"custom_sound_list", "{}"},
      {"custom_sound_delete", R"({"id":"0123456789abcdef"})"},
      {"rewards_ledger_read", R"({"wallet":"0x00000000000000000000000000000000000000aa"})"},
      {"rewards_ledger_merge", R"({"wallet":"0x00000000000000000000000000000000000000aa","entries":[]})"},
      {"notify_window_opening", R"({"label":"x"})"},
      {"notify_window_opened", R"({"label":"x"})"},
      {"notify_window_open_failed", R"({"label":"x"})"},
      {"notify_window_closing", R"({"label":"x"})"},
      {"notify_window_closed", R"({"label":"x"})"},
      {"record_shutdown_intent", R"({"reason":"quit"})"},
      {"prepare_updater_install", "{}"},
      {"record_main_thread_stalls", R"({"counts":{}})"},
      {"record_window_memory", R"({"memory":{}})"},
      {"record_health_breadcrumb", R"({"payload":{}})"},
      {"record_market_open", R"({"phases":{}})"},
      {"record_egress_counters", R"({"counts":{}})"},
      {"export_crash_report", "{}"},
  };
  return args;
}

// Walks the ids from 0 to kCommandCount - 1, which relies on CommandId having no gaps. A command
// added there enters the loops below without being listed in them.
std::vector<std::string> all_names() {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < kCommandCount; ++i) names.emplace_back(command_name(static_cast<CommandId>(i)));
  return names;
}

// Holds what the dispatchers share. Members are built in the order written: gone before
// window_rules and store before services, because the first of each pair is used to build the
// second.
struct TableTest : ::testing::Test {
  // The sound and ledger rows look up the data folder on every call: keep
  // them away from the user's own.
  TableTest() {
    // The process id keeps test processes running side by side out of each other's folder. Members
    // are built before this body, so anything read from the environment while they are built sees
    // the earlier value.
    data_home_ = std::filesystem::temp_directory_path() / ("command-table-" + std::to_string(::getpid()));
    ::setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
  }
  ~TableTest() override {
    std::error_code ec;
    // The error_code form does not throw, which matters in a destructor, and a folder that was
    // never created is no error.
    std::filesystem::remove_all(data_home_, ec);
  }
  std::filesystem::path data_home_;
  rules::MainWindowGone gone;
  rules::WindowRules window_rules{rules::PageTrust::AppOnly, gone};
  // Goes to both the services and deps(), so a fault set here or a count read here concerns the
  // store the rows use.
  std::shared_ptr<platform::FakeCredentialStore> store = std::make_shared<platform::FakeCredentialStore>();
  // The cache's spawned work runs at once on the calling thread, so it is finished when spawn
  // returns and needs no drain.
  app::AppServices services{store, secrets::SecretsCache::Options{
                                       .spawn = [](std::function<void()> body) { body(); },
                                       .warn = [](std::string_view) {},
                                       .now = {},
                                   }};
  secrets::NoWalletSignedIn no_wallet;
  app::ManagedStates states{std::make_shared<app::SignerState>(), std::make_shared<app::WindowSlotsState>()};
  Queue tasks, main_queue;

  // The hop captures this and the runtime refers to tasks, so a dispatcher must not outlive the
  // fixture. The table is moved in; a test that swaps bodies does so before this call.
  std::unique_ptr<Dispatcher> make(CommandTable table) {
    return std::make_unique<Dispatcher>(
        std::move(table), window_rules, std::make_shared<QueuedRuntime>(tasks),
        [this](std::function<void()> fn) { main_queue.items.push_back(std::move(fn)); });
  }
  // No window exists: the window-slot bodies run and find nothing.
  struct NoWindows final : window_slots::CapturePort, window_slots::WindowControl {
    std::optional<shell::WindowGeometry> window_geometry(std::string_view) override { return std::nullopt; }
    std::vector<window_slots::ScreenInfo> window_monitors(std::string_view) override { return {}; }
    bool is_window_closing(std::string_view) override { return false; }
    std::vector<std::string> window_labels() override { return {}; }
    bool window_exists(std::string_view) override { return false; }
    Status show_window(std::string_view) override { return fail("no window"); }
    Status focus_window(std::string_view) override { return fail("no window"); }
    Result<bool> window_is_focused(std::string_view) override { return fail("no window"); }
    Status set_outer_position(std::string_view, std::int32_t, std::int32_t) override { return fail("no window"); }
  };
  // Each call makes a new NoWindows, used for both ports, while states, services and store are the
  // fixture's own, so two calls describe the same application state.
  app::CommandDeps deps() {
    app::CommandDeps d{states, services, no_wallet, store};
    const auto none = std::make_shared<NoWindows>();
    d.slot_ports.capture = none;
    d.slot_ports.openings.windows = none;
    return d;
  }
  std::unique_ptr<Dispatcher> app_dispatcher() { return make(app::command_table(deps())); }

  // The answer as the page would see it: "ok <json>" or "err <text>", or
  // "pending" while its task has not run.
  std::string call(Dispatcher& d, std::string_view name, std::string_view args_json, const Caller& who,
                   bool run_tasks = true) {
    // On the heap because the reply can outlive this function: with run_tasks false it stays
    // queued and writes its answer during a later drain.
    auto answer = std::make_shared<std::string>("pending");
    json::Value args = json::parse_strict(args_json).value();
    Reply reply([answer](bool ok, std::string text) { *answer = (ok ? "ok " : "err ") + text; });
    if (!d.dispatch(name, args, who, reply)) return "unhandled";
    if (run_tasks) {
      // Tasks go first: a finished task pushes its answer onto main_queue, so draining in the
      // other order would leave the answer pending.
      tasks.drain();
      main_queue.drain();
    }
    return *answer;
  }
};

// Each group below holds the rows that answer a stats window in the same words. Main-only, signing
// and not-for-stats rows refuse with different texts, so a row moved from one rule to another
// shows up here.
TEST_F(TableTest, StatsWindowGetsEachRowsRuleAnswer) {
  const std::string main_only = "err Restricted to main window";
  const std::string signing = "err Restricted: signing is not available to the stats window";
  const std::string not_stats = "err Restricted: not available to the stats window";
  const std::string ignored = "ok null";
  std::map<std::string, std::string> expected;
  for (const char* n : {"set_ridivedaza_auth_session",
                        "signer_load",
                        "signer_load_from_keychain",
                        "signer_clear",
                        "signer_preview_address",
                        "keychain_save_pk",
                        "keychain_pk_address",
                        "keychain_clear_pk",
                        "zentavrill_session_set",
                        "zentavrill_session_get",
                        "zentavrill_session_clear",
                        "zentavrill_refresh_cookie_clear",
                        "relayer_key_set",
                        "relayer_key_clear",
                        "relayer_wallet_key_set",
                        "relayer_wallet_key_clear",
                        "relayer_wallet_key_adopt",
                        "aux_slot_set",
                        "aux_slot_status",
                        "aux_slot_clear",
                        "zentavrill_api_request",
                        "clipboard_read_for_paste",
                        "rewards_ledger_read",
                        "rewards_ledger_merge"})
    expected[n] = main_only;
  for (const char* n :
       {"subscribe_ridivedaza_stream", "emit_ridivedaza_stream_data", "emit_livescores_sync", "emit_to_window_if_open",
        "signer_sign_hash", "signer_sign_personal_message", "relayer_key_get", "relayer_wallet_key_get", "net_request"})
    expected[n] = signing;
  for (const char* n : {"stop_stream",
                        "stop_all_streams",
                        "debug_ridivedaza_subscription_state",
                        "clear_ridivedaza_auth_session",
                        "signer_address",
                        "signer_sign_stats",
                        "window_slot_claim",
                        "window_slot_release",
                        "window_slot_places",
                        "window_slot_import",
                        "window_slot_hint",
                        "window_slot_record",
                        "window_slot_unopened",
                        "window_slot_sorting",
                        "window_slot_opening",
                        "window_slot_opener_move",
                        "window_slot_placing",
                        "window_slot_reveal",
                        "window_slot_await_shown",
                        "export_crash_report"})
    expected[n] = not_stats;
  for (const char* n :
       {"notify_window_opening", "notify_window_opened", "notify_window_open_failed", "notify_window_closing",
        "notify_window_closed", "record_shutdown_intent", "prepare_updater_install", "record_main_thread_stalls",
        "record_window_memory", "record_health_breadcrumb", "record_market_open", "record_egress_counters"})
    expected[n] = ignored;
  // These four rows have answers of their own in place of a shared refusal: false and an empty
  // list, which read as ordinary answers, and a short error word for changing sounds.
  expected["signer_is_loaded"] = "ok false";
  expected["custom_sound_list"] = "ok []";
  expected["custom_sound_put"] = "err restricted_window";
  expected["custom_sound_delete"] = "err restricted_window";

  // A loaded key does not change what a stats window is told.
  states.signer->key = signer::make_key_block();
  // Stand-in bodies everywhere show that no refused or ignored row ran its
  // body: a body's answer would be its own error text.
  auto d = app_dispatcher();
  const Caller stats = window("radar-1");
  for (const auto& name : all_names()) {
    ASSERT_TRUE(expected.count(name)) << name;
    EXPECT_EQ(call(*d, name, valid_args().at(name), stats), expected.at(name)) << name;
  }
}

TEST_F(TableTest, MainWindowSeesStandInsExactlyWhereNoBodyHasLanded) {
  const std::set<std::string> landed = {
      "signer_is_loaded", "relayer_key_set", "relayer_key_get", "relayer_key_clear", "relayer_wallet_key_get",
      "relayer_wallet_key_set", "relayer_wallet_key_clear", "relayer_wallet_key_adopt", "aux_slot_set",
      "aux_slot_status", "aux_slot_clear",
      // the signer, keychain and session rows
      "signer_load", "signer_load_from_keychain", "signer_address", "signer_clear", "signer_sign_hash",
      "signer_sign_personal_message", "signer_sign_stats", "signer_preview_address", "keychain_save_pk",
      "keychain_pk_address", "keychain_clear_pk", "zentavrill_session_get", "zentavrill_session_set",
      "zentavrill_session_clear", "zentavrill_refresh_cookie_clear",
      // the stream session rows
      "set_ridivedaza_auth_session", "clear_ridivedaza_auth_session",
      // the sign-in paste
      "clipboard_read_for_paste",
      // the custom sound and rewards ledger rows
      "custom_sound_put", "custom_sound_list", "custom_sound_delete", "rewards_ledger_read", "rewards_ledger_merge",
      // the run's end records
      "record_shutdown_intent", "prepare_updater_install",
      // window lifecycle, health reports and the export
      "notify_window_opening", "notify_window_opened", "notify_window_open_failed", "notify_window_closing",
      "notify_window_closed", "record_main_thread_stalls", "record_window_memory", "record_health_breadcrumb",
      "record_market_open", "record_egress_counters", "export_crash_report",
      // the window-slot commands
      "window_slot_places", "window_slot_import", "window_slot_claim", "window_slot_release", "window_slot_hint",
      "window_slot_record", "window_slot_unopened", "window_slot_sorting", "window_slot_opening",
      "window_slot_opener_move", "window_slot_placing", "window_slot_reveal", "window_slot_await_shown"};
  auto d = app_dispatcher();
  // One dispatcher and one fixture serve the whole loop, so what a command stores is there for the
  // ones after it; the order is that of the ids.
  for (const auto& name : all_names()) {
    const std::string answer = call(*d, name, valid_args().at(name), window("main"));
    EXPECT_EQ(answer.find("not found"), std::string::npos) << name;
    if (landed.count(name))
      EXPECT_EQ(answer.find("not available"), std::string::npos) << name << ": " << answer;
    else
      EXPECT_EQ(answer, "err " + name + ": not available in this build");
  }
}

TEST_F(TableTest, TenRowsRunAsTasks) {
  const std::set<std::string> task_rows = {"subscribe_ridivedaza_stream",
                                           "stop_stream",
                                           "stop_all_streams",
                                           "net_request",
                                           "zentavrill_api_request",
                                           "clipboard_read_for_paste",
                                           "window_slot_await_shown",
                                           "rewards_ledger_read",
                                           "rewards_ledger_merge",
                                           "export_crash_report"};
  auto d = app_dispatcher();
  for (const auto& name : all_names()) {
    // A task row is answered only once its task and the hop back have run;
    // for stats windows too, since its rule runs inside the task.
    for (const Caller& who : {window("main"), window("radar-1")}) {
      // Without a drain, a row that answers inside dispatch has its text already, and a task row
      // still says pending.
      const std::string answer = call(*d, name, valid_args().at(name), who, /*run_tasks=*/false);
      EXPECT_EQ(answer == "pending", task_rows.count(name) == 1) << name << " from " << who.label;
      tasks.drain();
      main_queue.drain();
    }
  }
}

TEST_F(TableTest, ArgumentErrorsComeBeforeTheRule) {
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  };
  // 4294967296 is 2^32, one past the largest unsigned 32-bit value, and 256 is one past a byte.
  // The index counts from 0: in [1,256] the 1 at index 0 is accepted and the 256 at index 1
  // reported.
  const Case cases[] = {
      {"window_slot_places", R"({"slot":4294967296})",
       "invalid args `slot` for command `window_slot_places`: expected an integer from 0 to 4294967295, found the "
       "number 4294967296"},
      {"window_slot_places", R"({"slot":1.5})",
       "invalid args `slot` for command `window_slot_places`: expected an integer from 0 to 4294967295, found the "
       "number 1.5"},
      {"custom_sound_put", R"({"name":"a","bytes":[1,256]})",
       "invalid args `bytes` for command `custom_sound_put`: expected an integer from 0 to 255, found the number 256 "
       "at index 1"},
      {"signer_load", "{}",
       "invalid args `privateKey` for command `signer_load`: command signer_load missing required key privateKey"},
      {"subscribe_ridivedaza_stream", R"({"assetIds":[]})",
       "invalid args `conditionIds` for command `subscribe_ridivedaza_stream`: command subscribe_ridivedaza_stream "
       "missing required key conditionIds"},
      {"record_market_open", R"({"phases":null})",
       "invalid args `phases` for command `record_market_open`: invalid type: null, expected struct MarketOpenPhases"},
  };
  auto d = app_dispatcher();
  // The callers are a stats window, the main window and a window whose url cannot be read, which
  // the rules would answer differently. The same text for each shows that the rule had not been
  // asked yet.
  for (const Case& c : cases)
    for (const Caller& who : {window("radar-1"), window("main"), window("other", std::nullopt)})
      EXPECT_EQ(call(*d, c.name, c.args, who), std::string("err ") + c.error) << c.name << " from " << who.label;
}

TEST_F(TableTest, KeysARowDoesNotNameAreIgnored) {
  auto d = app_dispatcher();
  const std::string plain = call(*d, "net_request", valid_args().at("net_request"), window("main"));
  EXPECT_EQ(
      call(*d, "net_request", R"({"method":"GET","url":"https://example.test/","headers":{"a":"b"}})", window("main")),
      plain);
  // Pins down what the two equal answers are, so the test cannot pass on the same argument error
  // twice.
  EXPECT_EQ(plain, "err net_request: not available in this build");
}

// What a body sees once the table has applied its defaults.
struct SeenArgs {
  // One entry per run of the body, so its size also tells whether the rule let the call through.
  std::vector<std::string> seen;
  // The returned body writes to this object, so the SeenArgs must outlive the dispatcher; the
  // tests declare it first, which destroys it last. It answers null, which call() shows as "ok
  // null".
  Body body(std::string_view key) {
    return [this, key = std::string(key)](const Call& call) -> Answer {
      const json::Value& payload = call.args.payload();
      // Tells a missing key from one that is null: missing gives "absent", null gives "null".
      seen.push_back(payload.contains(key) ? json::compact(payload.at(key)) : "absent");
      return json::Value();
    };
  }
};

TEST_F(TableTest, AbsentOptionalArgumentsTakeTheirDefaults) {
  struct Case {
    CommandId id;
    const char* key;
    const char* args;
    const char* seen;
  };
  // An explicit null for scope counts as missing and takes the default, here the caller's own
  // label. placed and includeRefreshCookie have no default and reach the body as absent, so the
  // body can tell that from false.
  const Case cases[] = {
      {CommandId::stop_stream, "scope", "{}", R"("0xabc:::marketView")"},
      {CommandId::stop_stream, "scope", R"({"scope":null})", R"("0xabc:::marketView")"},
      {CommandId::stop_stream, "scope", R"({"scope":"other"})", R"("other")"},
      {CommandId::subscribe_ridivedaza_stream, "scope", R"({"assetIds":[],"conditionIds":[]})",
       R"("0xabc:::marketView")"},
      {CommandId::subscribe_ridivedaza_stream, "customFeatureEnabled", R"({"assetIds":[],"conditionIds":[]})", "true"},
      {CommandId::subscribe_ridivedaza_stream, "customFeatureEnabled",
       R"({"assetIds":[],"conditionIds":[],"customFeatureEnabled":false})", "false"},
      {CommandId::window_slot_reveal, "label", "{}", R"("0xabc:::marketView")"},
      {CommandId::window_slot_record, "label", "{}", R"("0xabc:::marketView")"},
      {CommandId::window_slot_record, "placed", "{}", "absent"},
      {CommandId::zentavrill_api_request, "includeRefreshCookie", R"({"method":"GET","url":"/","headers":{}})",
       "absent"},
  };
  for (const Case& c : cases) {
    SeenArgs seen;
    CommandTable table = app::command_table_rows();
    // Keeps the application's row with its arguments and rule and puts in only the recording body.
    ASSERT_TRUE(table.set_body(c.id, seen.body(c.key)));
    auto d = make(std::move(table));
    // A market window on the application's page passes every rule involved
    // but the main-window one, so that row is called from main.
    const Caller who = c.id == CommandId::zentavrill_api_request ? window("main") : window(kMarket);
    EXPECT_EQ(call(*d, command_name(c.id), c.args, who), "ok null") << c.args;
    EXPECT_EQ(seen.seen, std::vector<std::string>{c.seen}) << command_name(c.id) << " " << c.args;
  }
}

TEST_F(TableTest, OwnWindowRowsRefuseAnotherLabel) {
  struct Case {
    CommandId id;
    const char* extra;  // the row's other arguments
    const char* refusal;
  };
  const Case cases[] = {
      {CommandId::window_slot_hint, R"("panelLogical":1,"collapsed":true)", "a window describes only itself"},
      {CommandId::window_slot_record, R"("placed":true)", "a window records only itself"},
      {CommandId::window_slot_sorting, R"("begin":true)", "a window sorts only itself"},
      {CommandId::window_slot_placing, "", "a window places only itself"},
  };
  for (const Case& c : cases) {
    SeenArgs seen;
    CommandTable table = app::command_table_rows();
    ASSERT_TRUE(table.set_body(c.id, seen.body("label")));
    auto d = make(std::move(table));
    // Adds a leading comma only when there is something to follow it. For the hint row the first
    // call sends {"label":"main","panelLogical":1,"collapsed":true}; for the placing row, with
    // nothing extra, it sends {"label":"main"}.
    const std::string extra = *c.extra ? std::string(",") + c.extra : "";
    const std::string name(command_name(c.id));
    EXPECT_EQ(call(*d, name, R"({"label":"main")" + extra + "}", window(kMarket)), std::string("err ") + c.refusal);
    EXPECT_EQ(call(*d, name, R"({"label":"0xabc:::marketView")" + extra + "}", window(kMarket)), "ok null");
    // Leaves the label out, so it defaults to the caller. substr(1) drops the comma again; on an
    // empty string it would throw, hence the check for empty.
    EXPECT_EQ(call(*d, name, "{" + (extra.empty() ? "" : extra.substr(1)) + "}", window(kMarket)), "ok null");
    // The stats window names itself, as the row asks, and is still refused, so that refusal does
    // not depend on the label.
    EXPECT_EQ(call(*d, name, R"({"label":"radar-1")" + extra + "}", window("radar-1")),
              "err Restricted: not available to the stats window");
    // Of the four calls two reached the body, the explicit own label and the defaulted one, and
    // both show the same label.
    EXPECT_EQ(seen.seen, (std::vector<std::string>{R"("0xabc:::marketView")", R"("0xabc:::marketView")"})) << name;
  }
  // The reveal names its window, but any window but a stats one may.
  SeenArgs seen;
  CommandTable table = app::command_table_rows();
  ASSERT_TRUE(table.set_body(CommandId::window_slot_reveal, seen.body("label")));
  auto d = make(std::move(table));
  EXPECT_EQ(call(*d, "window_slot_reveal", R"({"label":"main"})", window(kMarket)), "ok null");
}

TEST_F(TableTest, SoundListServesMainAndMarketWindowsOnly) {
  SeenArgs seen;
  CommandTable table = app::command_table_rows();
  // The key "none" is in no call, so each run records "absent"; only the number of runs matters
  // here.
  ASSERT_TRUE(table.set_body(CommandId::custom_sound_list, seen.body("none")));
  auto d = make(std::move(table));
  EXPECT_EQ(call(*d, "custom_sound_list", "{}", window("main")), "ok null");
  EXPECT_EQ(call(*d, "custom_sound_list", "{}", window(kMarket)), "ok null");
  // A window that is neither main nor market gets an empty list rather than an error, without the
  // body being run.
  EXPECT_EQ(call(*d, "custom_sound_list", "{}", window("settings")), "ok []");
  EXPECT_EQ(call(*d, "custom_sound_list", "{}", window("radar-1")), "ok []");
  // The two calls that answered null ran the body; the two empty lists came from the rule alone.
  EXPECT_EQ(seen.seen.size(), 2u);
  EXPECT_EQ(call(*d, "custom_sound_put", valid_args().at("custom_sound_put"), window("settings")),
            "err restricted_window");
}

TEST_F(TableTest, RelayerKeysReachOnlySigningWindows) {
  auto d = app_dispatcher();
  // The spaces around the value are gone when it is read back: " rk-1 " is returned as "rk-1".
  ASSERT_EQ(call(*d, "relayer_key_set", R"({"value":" rk-1 "})", window("main")), "ok null");
  // Must leave the first key in place; the reads that follow would show rk-2 otherwise.
  EXPECT_EQ(call(*d, "relayer_key_set", R"({"value":"rk-2"})", window(kMarket)), "err Restricted to main window");

  EXPECT_EQ(call(*d, "relayer_key_get", "{}", window("main")), R"(ok "rk-1")");
  EXPECT_EQ(call(*d, "relayer_key_get", "{}", window(kMarket)), R"(ok "rk-1")");
  // A window of the application showing a page that is not ours.
  EXPECT_EQ(call(*d, "relayer_key_get", "{}", window(kMarket, "https://example.test/")),
            "err Restricted: signing is only available from the main application window");
  // With no url the page cannot be compared, and the call is refused rather than let through.
  EXPECT_EQ(call(*d, "relayer_key_get", "{}", window(kMarket, std::nullopt)),
            "err Restricted: cannot resolve window url: gone");
  EXPECT_EQ(call(*d, "relayer_wallet_key_get", valid_args().at("relayer_wallet_key_get"),
                 window("settings", "https://example.test/")),
            "err Restricted: signing is only available from the main application window");
  // Until the signer lands nobody is signed in.
  EXPECT_EQ(call(*d, "relayer_wallet_key_get", valid_args().at("relayer_wallet_key_get"), window(kMarket)),
            "err Not the signed-in wallet.");
  EXPECT_EQ(call(*d, "aux_slot_status", "{}", window("main")), R"(ok {"present":false})");
}

// The relayer and aux-slot bodies trust their rows' rules: a refused caller
// is answered before the body runs, so the secure storage is never opened,
// whatever the arguments would have made the body say.
TEST_F(TableTest, RelayerRulesRefuseBeforeTheBundleIsTouched) {
  struct Case {
    const char* what;
    const char* name;
    const char* args;
    Caller who;
    const char* error;
  };
  // Case keeps only the pointer from c_str(), so this string has to live as long as the table.
  const std::string other_wallet = R"({"address":"0x1111111111111111111111111111111111111111","value":""})";
  // Several rows carry arguments that the body would object to as well, for instance an empty key
  // or the address 0x123. Getting the window's refusal shows which check came first.
  const Case cases[] = {
      {"window rule before key text", "relayer_key_set", R"({"value":""})", window(kMarket),
       "Restricted to main window"},
      {"foreign page in the main window", "relayer_key_clear", "{}", window("main", "https://example.com/"),
       "Restricted to main window"},
      {"window rule before wallet check", "relayer_wallet_key_set", other_wallet.c_str(), window(kMarket),
       "Restricted to main window"},
      {"window rule before address form", "relayer_wallet_key_adopt", R"({"address":"0x123"})", window(kMarket),
       "Restricted to main window"},
      {"stats window reads no key", "relayer_key_get", "{}", window("radar-42"),
       "Restricted: signing is not available to the stats window"},
      {"foreign page reads no key", "relayer_wallet_key_get", R"({"address":"0x123"})", window(kMarket, "https://x/"),
       "Restricted: signing is only available from the main application window"},
      {"unreadable address", "relayer_key_get", "{}", window(kMarket, std::nullopt),
       "Restricted: cannot resolve window url: gone"},
      {"aux set from a market window", "aux_slot_set", R"({"value":" "})", window(kMarket),
       "Restricted to main window"},
      {"aux status", "aux_slot_status", "{}", window("radar-42"), "Restricted to main window"},
  };
  // A second witness beside the count below: a body that opened the store would answer with this
  // failure in place of the rule's text.
  store->set_fault(platform::FakeCredentialStore::Op::open,
                   platform::CredentialStoreError::platform_failure("must not be reached"));
  auto d = app_dispatcher();
  for (const Case& c : cases) EXPECT_EQ(call(*d, c.name, c.args, c.who), std::string("err ") + c.error) << c.what;
  EXPECT_EQ(store->count(platform::FakeCredentialStore::Op::open), 0);
}

TEST_F(TableTest, StreamSessionRulesGuardTheStoredSession) {
  // Looks at the registry itself, through its with() access, so the checks do not rely on what the
  // commands say.
  const auto stored = [this] {
    return services.stream_registry.with([](const streams::StreamRegistry& r) { return r.auth_session.has_value(); });
  };
  const std::string set_args = valid_args().at("set_ridivedaza_auth_session");
  auto d = app_dispatcher();
  EXPECT_EQ(call(*d, "set_ridivedaza_auth_session", set_args, window(kMarket)), "err Restricted to main window");
  EXPECT_FALSE(stored());

  ASSERT_EQ(call(*d, "set_ridivedaza_auth_session", set_args, window("main")),
            R"(ok "Ridivedaza auth session stored.")");
  // A stats window cannot end the session the other windows use; the stored session has to survive
  // this call.
  EXPECT_EQ(call(*d, "clear_ridivedaza_auth_session", "{}", window("radar-1")),
            "err Restricted: not available to the stats window");
  EXPECT_TRUE(stored());
  // The second round clears an empty slot and has to answer like the first, so a page may clear
  // without asking whether a session is stored.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(call(*d, "clear_ridivedaza_auth_session", "{}", window(kMarket)),
              R"(ok "Ridivedaza auth session cleared.")")
        << "also with nothing stored";
    EXPECT_FALSE(stored());
  }
}

TEST_F(TableTest, TaskOfAGoneWindowStillAnswersAndLetsGo) {
  // The answer's hop to the main thread is dropped, as when the shell is gone.
  auto lock = std::make_shared<std::mutex>();
  CommandTable table = app::command_table_rows();
  ASSERT_TRUE(table.set_body(CommandId::stop_stream, [lock](const Call&) -> Answer {
    std::lock_guard held(*lock);
    return json::Value("stopped");
  }));
  // The hop drops its function without calling it, and with it the reply it carried.
  Dispatcher d(std::move(table), window_rules, std::make_shared<QueuedRuntime>(tasks), [](std::function<void()>) {});
  auto answer = std::make_shared<std::string>();
  int answers = 0;
  {
    // This scope ends before the task runs, so that the local reply is gone by then. A copy still
    // alive here would keep the last one from being dropped, and the page's answer would not come.
    json::Value args = json::Value::object();
    Reply reply([&, answer](bool ok, std::string text) {
      ++answers;
      *answer = (ok ? "ok " : "err ") + text;
    });
    ASSERT_TRUE(d.dispatch("stop_stream", args, window(kMarket), reply));
  }
  tasks.drain();
  // Exactly one answer: the dropped hop counts once, and the body's own "stopped" does not reach
  // the page.
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(*answer, "err " + std::string(Reply::kDropped));
  EXPECT_TRUE(lock->try_lock());
  lock->unlock();
}

TEST_F(TableTest, EachCommandHasOneRowAndTheLandedOnesAreClaimed) {
  // Claimed but without a body here: the stream rows wait for a manager,
  // the web request for its HTTP client.
  const std::set<std::string> stream_rows = {"net_request",
                                             "zentavrill_api_request",
                                             "subscribe_ridivedaza_stream",
                                             "stop_stream",
                                             "stop_all_streams",
                                             "emit_ridivedaza_stream_data",
                                             "debug_ridivedaza_subscription_state",
                                             "emit_livescores_sync",
                                             "emit_to_window_if_open"};
  // Counts claims instead of collecting names, since a set would hide a second claim.
  std::map<std::string, int> claims;
  for (const RowList& list : app::owner_rows(deps()))
    for (const RowDef& def : list) ++claims[std::string(command_name(def.id))];
  std::set<std::string> stand_ins;
  for (const RowDef& def : stand_in_rows()) stand_ins.emplace(command_name(def.id));

  auto d = app_dispatcher();
  for (const auto& name : all_names()) {
    const int owners = claims.count(name) ? claims.at(name) : 0;
    EXPECT_EQ(owners + static_cast<int>(stand_ins.count(name)), 1) << name;
    // A claimed command answers from its body, a stand-in that it has none.
    const bool unavailable = stand_ins.count(name) == 1 || stream_rows.count(name) == 1;
    const std::string answer = call(*d, name, valid_args().at(name), window("main"));
    EXPECT_EQ(answer == "err " + name + ": not available in this build", unavailable) << name << ": " << answer;
  }
}

TEST_F(TableTest, ACommandClaimedTwiceIsAProblemAndKeepsItsFirstRow) {
  // Answers with a fixed text, copied into the body, so the answer shows which of two rows was
  // kept.
  const auto answering = [](CommandId id, RuleKind rule, std::string text) {
    return RowDef{
        .id = id, .args = {}, .rule = rule, .body = [text](const Call&) -> Answer { return json::Value(text); }};
  };
  // The two rows differ in rule as well as in text. NotStats would let the market window through,
  // so its refusal below shows that the rule kept is Main, from the first row.
  const std::vector<RowList> owners = {
      {answering(CommandId::signer_clear, RuleKind::Main, "first")},
      {answering(CommandId::signer_clear, RuleKind::NotStats, "second")},
  };
  auto joined = join_rows(owners);
  std::vector<std::string> claimed_twice;
  // The two owners cover one command between them, so problems also lists others, such as commands
  // without a row; only the double claims are compared.
  for (const auto& problem : joined.problems)
    if (problem.ends_with("claimed twice")) claimed_twice.push_back(problem);
  EXPECT_EQ(claimed_twice, (std::vector<std::string>{"command signer_clear is claimed twice"}));
  auto d = make(std::move(joined.table));
  EXPECT_EQ(call(*d, "signer_clear", "{}", window("main")), R"(ok "first")");
  EXPECT_EQ(call(*d, "signer_clear", "{}", window(kMarket)), "err Restricted to main window");
  // Building a table directly from one list is stricter: the duplicate throws instead of becoming
  // an entry in problems.
  EXPECT_THROW(table_of(RowList{answering(CommandId::aux_slot_set, RuleKind::Main, "a"),
                                answering(CommandId::aux_slot_set, RuleKind::Main, "b")}),
               std::logic_error);

  // Nothing claimed: every command still has its stand-in row but the ones
  // only an owner describes.
  auto bare = join_rows({});
  EXPECT_FALSE(bare.problems.empty());
  EXPECT_NE(std::find(bare.problems.begin(), bare.problems.end(), "command signer_clear has no row"),
            bare.problems.end());
}

}  // namespace
}  // namespace zr::cmd
