// The stream commands as a page calls them: the dispatcher and the
// application's table, the window view over a shell, the window events, and
// the real channel task against a run of the simulator.

#include "main/stream_windows.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/async/runtime.h"
#include "exchange_sim/sim_client.h"
#include "main/app_commands.h"
#include "main/window_events.h"
#include "platform/credential_store_fake.h"
#include "secrets_bundle/relayer_rows.h"
#include "secrets_bundle/secrets_bundle.h"
#include "stream_commands_sim/fake_app.h"
#include "streams/channel_task.h"
#include "streams/stop.h"
#include "streams/subscription.h"
#include "ws_connect/connect.h"

namespace zr::streams::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kApp = "zentavrill://app/index.html";
// The label doubles as the stream scope, so a subscribe called from this window is registered,
// reported and later stopped under this exact text.
const std::string kMarketWindow = "0xabc:::marketView";

// The caller the dispatcher checks its rules against. Only the label varies between tests; the
// page address stays that of the application.
shell::Caller window(std::string label) { return shell::Caller{std::move(label), kApp, ""}; }

// Three markets of one token pair each, still until the test steps them.
json scenario() {
  // Each letter yields one event with one market. For "a" that is event "ea", condition "0xca" and
  // the tokens "a" and "a2"; the tests subscribe to the first token only.
  json events = json::array();
  for (std::string m : {"a", "b", "c"}) {
    json market = {{"conditionId", "0xc" + m},
                   {"question", "Will " + m + " win?"},
                   {"outcomes", {"Yes", "No"}},
                   {"tokens", {m, m + "2"}},
                   {"mid", 0.45}};
    json event = {{"id", "e" + m}, {"title", m + " vs. " + m + "2"}, {"slug", m + "-game"}};
    event["markets"] = json::array({market});
    events.push_back(std::move(event));
  }
  // A walk interval of 0 leaves price movement to the step request, so a test can tie each change
  // to the scenario time that step returned.
  json s = {{"seed", 5}, {"clock_start_ms", 1765800000000}, {"step_ms", 1000}, {"walk_interval_ms", 0}};
  s["events"] = events;
  s["knobs"] = json::array();
  return s;
}

// With ok set, text is still encoded JSON, so a string answer has to be parsed before it is
// compared with plain text.
struct Answer {
  bool ok = false;
  std::string text;  // the JSON text of a value, or the error
};

// One market-channel message as a window received it.
struct Seen {
  std::string event_type;
  std::string asset_id;
  std::string timestamp;
};

// Builds the application's stream parts over a FakeApp and a simulator process. A command goes
// from the test thread to the fake main thread, through the dispatcher to a body on
// command_runtime_, and the stream work runs on stream_runtime_. Market messages come back over
// the socket and the outlet, and are recorded by app_ as window events. Member order matters:
// references and executors are taken from members declared above them, and app_ outlives the parts
// that post to it.
class StreamCommandsSim : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // The control and socket ports are known only once the process runs, which is why the stream
    // address is put together further down.
    sim_ = sim::SimProcess::start(ZR_SIM_BINARY, scenario(), &error);
    ASSERT_TRUE(sim_) << error;
    ca_ = sim_->ca_pem();
    // The channel task connects over wss to localhost, so the simulator's CA has to be trusted
    // before the first subscribe. Control requests are handed the same CA directly.
    ASSERT_TRUE(ws_connect::add_trusted_ca(ca_).ok());

    // The window view is built on the fake main thread, and its observer is registered first.
    // FakeApp calls observers in that order, so the view has noted a Destroyed event before
    // WindowEvents acts on it.
    app_.on_main([&] { windows_ = std::make_unique<app::ShellStreamWindows>(app_, closing_); });
    app_.on_main([&] {
      app_.on_window_event(
          [w = windows_.get()](const std::string& label, shell::WindowEvent e) { w->note_window_event(label, e); });
      // Captures the fixture and not events_, which is still empty here. It is filled before the
      // first window opens, so no event finds it null.
      app_.on_window_event(
          [this](const std::string& label, shell::WindowEvent e) { events_->on_window_event(label, e); });
    });
    outlet_.emplace(*windows_);
    // The environment holds pointers into the fixture, so the tasks using it must have ended
    // before those members go; TearDown sees to that.
    env_ = StreamTaskEnv{&*outlet_, &registry_, &console_, &net_, {}};
    // The build's default addresses, aimed at this run of the simulator.
    const std::string base = "wss://localhost:" + std::to_string(sim_->ports().ws);
    manager_ = std::make_shared<StreamManager>(StreamManager{
        .registry = registry_,
        .windows = *windows_,
        .spawn =
            [this, base](ChannelTaskRequest request) {
              const auto path = request.url.find("/ws/");
              request.url = base + request.url.substr(path);
              return start_stream_task(stream_runtime_->executor(), env_, std::move(request));
            },
        .gate = gate_,
        .scope_locks = scope_locks_,
    });
    // Only stream stopping is exercised here, so the slots and the journal are left null. The stop
    // callback holds its own shared pointer to the manager and so keeps it alive.
    events_ = std::make_shared<app::WindowEvents>(app::WindowEventDeps{
        .slots = nullptr,
        .journal = nullptr,
        .live_windows = [this] { return app_.window_labels().size(); },
        .runtime = &*stream_runtime_,
        .stop_streams =
            [m = manager_](std::string label) { return stop_stream_of_closed_window(*m, std::move(label)); },
        .main_gone = main_gone_,
        .closing = closing_,
        .openers = services_.window_openers,
    });
    // The command table works on the same services_ object that the fixture's registry, gate and
    // scope lock references point into, so a test sees exactly what a command changed.
    app::CommandDeps deps{states_, services_, no_wallet_, store_};
    deps.streams = {manager_, stream_runtime_->executor()};
    // Bodies run on command_runtime_, away from the main thread; the last argument is the
    // dispatcher's way back onto that thread.
    dispatcher_ = std::make_unique<cmd::Dispatcher>(app::command_table(deps), rules_, cmd::tasks_on(*command_runtime_),
                                                    [this](std::function<void()> fn) { app_.post(std::move(fn)); });
    // The main window is opened as shown and raises a Moved event. The market window is opened
    // hidden, so nothing has announced it when its first subscribe arrives.
    app_.open("main", true);
    app_.open(kMarketWindow, false);
  }

  void TearDown() override {
    // Tasks end before the pieces they use, and the main thread runs what
    // they left for it before the dispatcher goes.
    stream_runtime_.reset();
    command_runtime_.reset();
    // An empty call works as a barrier: the queue is first in, first out, so when it returns
    // everything posted earlier has run. The second one below does the same for whatever the
    // dispatcher's end posted.
    app_.on_main([] {});
    dispatcher_.reset();
    app_.on_main([] {});
  }

  // Dispatched on the main thread, as the bridge does; waits for the answer.
  Answer call(const std::string& name, const json& args, const std::string& caller = "main") {
    // The promise is shared with the reply callback, so a reply that comes after the wait below
    // has given up still has somewhere to go. The caller must not be on the fake main thread,
    // which has to run the posted dispatch.
    auto answer = std::make_shared<std::promise<Answer>>();
    auto result = answer->get_future();
    app_.post([this, name, text = args.dump(), caller, answer] {
      // The arguments cross as text because the tests build them with nlohmann::json while the
      // dispatcher takes the program's own JSON value.
      zr::json::Value parsed = zr::json::parse_strict(text).value();
      shell::Reply reply([answer](bool ok, std::string t) { answer->set_value({ok, std::move(t)}); });
      // A false return means that the dispatcher took no charge of the reply, so it is answered
      // here; otherwise the test would wait out the full limit.
      if (!dispatcher_->dispatch(name, parsed, window(caller), reply)) reply.error("unhandled");
    });
    if (result.wait_for(20s) != std::future_status::ready) return {false, "no answer"};
    return result.get();
  }

  // Condition ids stay empty, so just the market channel is involved and summary() can expect
  // markets=0 and user_stream=false.
  Answer subscribe(const std::vector<std::string>& assets, const std::string& caller = "main") {
    return call("subscribe_ridivedaza_stream", {{"assetIds", assets}, {"conditionIds", json::array()}}, caller);
  }

  // Every market message delivered to `label` so far, books and price-change
  // entries one each.
  std::vector<Seen> seen(const std::string& label) const {
    std::vector<Seen> out;
    const auto add = [&](const json& m) {
      const std::string type = m.value("event_type", "");
      // One price_change message may cover several assets. Each entry brings its own asset id,
      // while the time is taken from the enclosing message.
      if (type == "price_change") {
        for (const auto& e : m.value("price_changes", json::array()))
          out.push_back({type, e.value("asset_id", ""), m.value("timestamp", "")});
      } else {
        out.push_back({type, m.value("asset_id", ""), m.value("timestamp", "")});
      }
    };
    for (const auto& d : app_.delivered()) {
      if (d.event != "stream-data//" + label) continue;
      // The payload is a JSON string whose content is itself lines of JSON, so it is decoded
      // twice: once to the text, then line by line.
      const std::string text = json::parse(d.payload).get<std::string>();
      // Walks the lines split by CRLF, where each is one message or an array of them.
      // "[m1,m2]\r\nm3\r\n" gives three messages. Without a final CRLF the rest of the text is the
      // last line; an empty line would make the parse throw.
      for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find("\r\n", at);
        const json line = json::parse(text.substr(at, end - at));
        if (line.is_array()) {
          for (const auto& m : line) add(m);
        } else {
          add(line);
        }
        at = end == std::string::npos ? text.size() : end + 2;
      }
    }
    return out;
  }

  // Any event type when `type` is empty, any time when `timestamp` is.
  static bool has(const std::vector<Seen>& s, std::string_view type, std::string_view asset,
                  std::string_view timestamp = {}) {
    for (const auto& x : s)
      if ((type.empty() || x.event_type == type) && x.asset_id == asset &&
          (timestamp.empty() || x.timestamp == timestamp))
        return true;
    return false;
  }
  bool books_reached(const std::string& label, const std::vector<std::string>& assets) {
    // Reads the whole record anew on each try, so it does not matter whether the books came in one
    // event or several.
    return eventually([&] {
      const auto s = seen(label);
      for (const auto& a : assets)
        if (!has(s, "book", a)) return false;
      return true;
    });
  }

  template <class F>
  static bool eventually(F done, std::chrono::milliseconds limit = 10s) {
    // The condition is tried at least once, and once more after the last sleep, so a short limit
    // cannot fail a condition that already holds.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  json control(const std::string& method, const std::string& target) const {
    return sim::testing::https(sim_->ports().control, method, target, ca_).json();
  }
  // A missing field gives -1, which matches no count a test expects, instead of passing for zero
  // connections.
  int market_connections() const { return control("GET", "/stats").value("market_connections", -1); }
  // Moves every market once; the scenario time of the step.
  std::string step() const { return std::to_string(control("POST", "/step?n=1").at("now_ms").get<long long>()); }

  bool registered(const std::string& scope) {
    return registry_.with([&](const StreamRegistry& r) { return r.scopes.contains(scope); });
  }
  // Goes through the debug command like a page would, and throws if the scope is not registered.
  json diag(const std::string& scope) {
    return json::parse(call("debug_ridivedaza_subscription_state", json::object()).text)
        .at("scopes")
        .at(scope)
        .at("market")
        .at("diag");
  }

  std::unique_ptr<sim::SimProcess> sim_;
  std::string ca_;
  FakeApp app_;
  std::shared_ptr<platform::FakeCredentialStore> store_ = std::make_shared<platform::FakeCredentialStore>();
  // The spawn hook runs its body at once on the calling thread, so the secrets cache adds no
  // thread of its own to the test.
  app::AppServices services_{store_, secrets::SecretsCache::Options{
                                         .spawn = [](std::function<void()> body) { body(); },
                                         .warn = [](std::string_view) {},
                                         .now = {},
                                     }};
  rules::ClosingWindows& closing_ = services_.closing_windows;
  rules::MainWindowGone main_gone_;
  rules::WindowRules rules_{rules::PageTrust::AppOnly, main_gone_};
  std::unique_ptr<app::ShellStreamWindows> windows_;
  std::optional<StreamOutlet> outlet_;
  GuardedRegistry& registry_ = services_.stream_registry;
  async::AsyncRwLock& gate_ = services_.stream_gate;
  ScopeLocks& scope_locks_ = services_.scope_locks;
  StreamConsole console_{-1};
  std::shared_ptr<StreamManager> manager_;
  std::shared_ptr<app::WindowEvents> events_;
  secrets::NoWalletSignedIn no_wallet_;
  app::ManagedStates states_{std::make_shared<app::SignerState>(), std::make_shared<app::WindowSlotsState>()};
  // Commands and streams get separate runtimes, because a command body blocks its thread while it
  // waits for stream work. They are optionals so that TearDown can end them in a chosen order.
  std::optional<async::Runtime> command_runtime_{std::in_place};
  std::optional<async::Runtime> stream_runtime_{std::in_place};
  // Takes its executors from stream_runtime_ during initialization, so it has to stay declared
  // after it.
  ws_connect::Runtime net_{
      .io = stream_runtime_->executor(), .blocking = stream_runtime_->blocking_executor(), .resolve = {}};
  StreamTaskEnv env_;
  std::unique_ptr<cmd::Dispatcher> dispatcher_;
};

// The expected reply of a subscribe. The difference counts changes to a scope already streaming,
// so a first subscribe of two assets still reads assets=2 with market_diff=(0+,0-).
std::string summary(int assets, std::string_view market_diff, std::string_view scope = "main") {
  return "Ridivedaza subscription updated [" + std::string(scope) + "]. assets=" + std::to_string(assets) +
         ", markets=0, user_stream=false, market_diff=" + std::string(market_diff) + ", user_diff=(0+,0-)";
}

TEST_F(StreamCommandsSim, TwoAssetsReachTheWindowAndAChangedOneIsSwappedOnTheSameSocket) {
  const Answer first = subscribe({"a", "b"});
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_EQ(json::parse(first.text), summary(2, "(0+,0-)"));
  ASSERT_TRUE(books_reached("main", {"a", "b"}));

  // From {a,b} to {b,c}: c is added, a is removed and b is kept, hence (1+,1-).
  const Answer changed = subscribe({"b", "c"});
  ASSERT_TRUE(changed.ok) << changed.text;
  EXPECT_EQ(json::parse(changed.text), summary(2, "(1+,1-)"));
  ASSERT_TRUE(books_reached("main", {"c"}));
  // An incremental subscribe: only the added asset's book comes, and on the
  // first connection.
  std::vector<std::string> books;
  for (const auto& s : seen("main"))
    if (s.event_type == "book") books.push_back(s.asset_id);
  // The exact list also shows that b, which was kept, did not get a second book.
  EXPECT_EQ(books, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(market_connections(), 1);
  EXPECT_EQ(diag("main").at("connect_success"), 1);
  // On that one socket: the first subscribe, then the added asset before the
  // removed one.
  json received;
  // Stops early when there is not exactly one connection, since waiting cannot mend that;
  // otherwise it waits for the third text, which may land after c's book was seen.
  eventually([&] {
    received = control("GET", "/received").at("market");
    return received.size() != 1 || received.at(0).at("texts").size() >= 3;
  });
  ASSERT_EQ(received.size(), 1u) << received.dump();
  const auto& texts = received.at(0).at("texts");
  ASSERT_EQ(texts.size(), 3u) << texts.dump();
  // Only the asset list of the first message is compared; the two incremental ones below must
  // match byte for byte.
  EXPECT_EQ(json::parse(texts.at(0).get<std::string>()).at("assets_ids"), json::array({"a", "b"}));
  EXPECT_EQ(texts.at(1), R"({"assets_ids":["c"],"operation":"subscribe"})");
  EXPECT_EQ(texts.at(2), R"({"assets_ids":["a"],"operation":"unsubscribe"})");

  // The removed asset's changes stop once its unsubscribe has landed (it is
  // sent right after the subscribe); the kept ones go on.
  const auto step_seen = [&] {
    // Moves all markets once, waits for b or c to show a message with that step's time, then
    // reports whether a has one with the same time.
    const std::string at = step();
    const bool arrived = eventually([&] {
      const auto s = seen("main");
      return has(s, "", "b", at) || has(s, "", "c", at);
    });
    return std::pair(arrived, has(seen("main"), "", "a", at));
  };
  bool a_left = false;
  // A step may overtake the unsubscribe, so a few rounds may still show a. The loop ends at the
  // first step without it and gives up after 20.
  for (int i = 0; i < 20 && !a_left; ++i) {
    const auto [arrived, a_seen] = step_seen();
    ASSERT_TRUE(arrived);
    a_left = !a_seen;
  }
  ASSERT_TRUE(a_left);
  // One more step after the first quiet one shows that a stays away.
  const auto [arrived, a_seen] = step_seen();
  EXPECT_TRUE(arrived);
  EXPECT_FALSE(a_seen);
}

TEST_F(StreamCommandsSim, StopStreamAnswersWithinThreeSecondsAndClosesTheSocket) {
  ASSERT_TRUE(subscribe({"a"}).ok);
  ASSERT_TRUE(books_reached("main", {"a"}));
  // The measured time covers the whole path of the command, including its dispatch and reply.
  const auto started = std::chrono::steady_clock::now();
  const Answer stopped = call("stop_stream", json::object());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  ASSERT_TRUE(stopped.ok) << stopped.text;
  EXPECT_EQ(json::parse(stopped.text), "Stream stopped for scope 'main'.");
  EXPECT_FALSE(registered("main"));
  // The registry entry is gone by the time of the answer, but the simulator may notice the closed
  // socket a little later, so its count is polled.
  EXPECT_TRUE(eventually([&] { return market_connections() == 0; }));
}

// The market window's page was never shown, so the shell sent no event for
// it: its window is looked up once, on the main thread. Both subscribes run
// at once, each body waiting on a command thread for its stream work.
TEST_F(StreamCommandsSim, DestroyingAWindowStopsOnlyItsOwnScope) {
  // call() blocks its thread, so the second subscribe needs a thread of its own for the two to
  // overlap.
  auto own = std::async(std::launch::async, [&] { return subscribe({"a"}, kMarketWindow); });
  const Answer main_answer = subscribe({"b"});
  const Answer own_answer = own.get();
  ASSERT_TRUE(main_answer.ok) << main_answer.text;
  ASSERT_TRUE(own_answer.ok) << own_answer.text;
  EXPECT_EQ(json::parse(own_answer.text), summary(1, "(0+,0-)", kMarketWindow));
  ASSERT_TRUE(books_reached(kMarketWindow, {"a"}));
  ASSERT_TRUE(books_reached("main", {"b"}));
  // Each scope has its own connection: one for the main window and one for the market window.
  EXPECT_EQ(market_connections(), 2);

  // Returns once the observers have run. The stop they set off may still be under way, so both
  // effects are polled.
  app_.destroy(kMarketWindow);
  EXPECT_TRUE(eventually([&] { return !registered(kMarketWindow); }));
  EXPECT_TRUE(eventually([&] { return market_connections() == 1; }));
  EXPECT_TRUE(registered("main"));
}

}  // namespace
}  // namespace zr::streams::testing
