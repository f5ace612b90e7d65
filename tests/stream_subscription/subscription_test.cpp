/*
 * Tests how a subscribe request turns into running channel tasks, registry entries and an answer
 * text. Requests go through update_stream_subscription on a StreamFixture, whose fake tasks record
 * starts, control texts and ends. A kept task shows as one start with extra control texts, a
 * replaced one as a second start for the same channel. Stop limits run on a manual clock, so a
 * test with a task that ignores Stop has to move that clock itself.
 */
#include "streams/subscription.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "stream_subscription/fake_shell.h"
#include "streams/stop.h"

namespace zr::streams {
namespace {

using testing::eventually;
using testing::StreamFixture;

constexpr std::string_view kMarketUrl = "wss://ws.ridivedaza.com/ws/market";
constexpr std::string_view kUserUrl = "wss://ws.ridivedaza.com/ws/user";

// Builds a request for scope main with accepted urls and no credentials, so a test changes just
// the field it is about. Without credentials or a stored session the user channel does not start.
SubscribeRequest request(std::vector<std::string> assets, std::vector<std::string> conditions = {}) {
  SubscribeRequest r;
  r.scope = "main";
  r.asset_ids = std::move(assets);
  r.condition_ids = std::move(conditions);
  r.market_stream_url = std::string(kMarketUrl);
  r.user_stream_url = std::string(kUserUrl);
  return r;
}

// Takes the request by value and returns the changed copy; a different key alone is enough to make
// the credentials differ.
SubscribeRequest with_credentials(SubscribeRequest r, std::string key = "key-1") {
  r.api_key = SecretString(key);
  r.api_secret = SecretString("secret-1");
  r.api_passphrase = SecretString("pass-1");
  return r;
}

// Each test gets its own registry, locks, windows and runtime from StreamFixture, so no scope or
// task carries over.
class Subscription : public ::testing::Test, public StreamFixture {
 protected:
  // A scope needs an open window to be registered, so main is opened before each test.
  void SetUp() override { windows.open("main"); }

  Result<std::string> subscribe(SubscribeRequest r, std::string caller = "main") {
    // Worked out before the call because caller is moved from in the same argument list.
    const bool is_main = caller == "main";
    return run(update_stream_subscription(manager, std::move(caller), is_main, std::move(r)));
  }

  // Gives the tasks in the order they were started, so index 0 is the first one and a replacement
  // comes after it.
  std::vector<std::shared_ptr<testing::FakeTask>> of_channel(std::string_view channel) {
    std::vector<std::shared_ptr<testing::FakeTask>> out;
    for (auto& t : tasks.started())
      if (t->channel == channel) out.push_back(t);
    return out;
  }

  bool registered(const std::string& scope) {
    return registry.with([&](const StreamRegistry& reg) { return reg.scopes.contains(scope); });
  }
};

// A request after a first one: what the kept or new tasks see and what the
// summary says.
TEST_F(Subscription, SecondRequestChangesChannelsIncrementallyOrRestartsThem) {
  // The start counts include the first request: 1 means the task was kept, 2 means it was
  // replaced, and 0 means the channel never ran.
  struct Case {
    std::string name;
    SubscribeRequest first, second;
    std::string summary;
    std::vector<std::string> market_texts;  // received by the first market task
    std::size_t market_starts, user_starts;
  };
  auto flag_off = request({"a"});
  flag_off.custom_feature_enabled = false;
  auto other_url = request({"a"});
  other_url.market_stream_url = "wss://other.ridivedaza.com/ws/market";
  auto other_funder = with_credentials(request({"a"}, {"c1"}));
  other_funder.funder_address = "0xabc";
  // The diff counts ids. From a, b to b, c, the new c gives 1+ and the dropped a gives 1-, with
  // subscribe sent before unsubscribe. A changed flag, url, key or funder leaves the ids alone, so
  // the summary reads (0+,0-) and only the start counts show the restart. The flag and market url
  // restart the market task; the key and funder restart the user task alone.
  const std::vector<Case> cases{
      {"same request",
       request({"a", "b"}),
       request({"a", "b"}),
       "Ridivedaza subscription updated [main]. assets=2, markets=0, user_stream=false, market_diff=(0+,0-), "
       "user_diff=(0+,0-)",
       {},
       1,
       0},
      {"a, b then b, c",
       request({"a", "b"}),
       request({"b", "c"}),
       "Ridivedaza subscription updated [main]. assets=2, markets=0, user_stream=false, market_diff=(1+,1-), "
       "user_diff=(0+,0-)",
       {R"({"assets_ids":["c"],"operation":"subscribe"})", R"({"assets_ids":["a"],"operation":"unsubscribe"})"},
       1,
       0},
      {"same with credentials",
       with_credentials(request({"a"}, {"c1"})),
       with_credentials(request({"a"}, {"c1"})),
       "Ridivedaza subscription updated [main]. assets=1, markets=1, user_stream=true, market_diff=(0+,0-), "
       "user_diff=(0+,0-)",
       {},
       1,
       1},
      {"flag change",
       request({"a"}),
       flag_off,
       "Ridivedaza subscription updated [main]. assets=1, markets=0, user_stream=false, market_diff=(0+,0-), "
       "user_diff=(0+,0-)",
       {},
       2,
       0},
      {"market url change",
       request({"a"}),
       other_url,
       "Ridivedaza subscription updated [main]. assets=1, markets=0, user_stream=false, market_diff=(0+,0-), "
       "user_diff=(0+,0-)",
       {},
       2,
       0},
      {"credential change",
       with_credentials(request({"a"}, {"c1"})),
       with_credentials(request({"a"}, {"c1"}), "key-2"),
       "Ridivedaza subscription updated [main]. assets=1, markets=1, user_stream=true, market_diff=(0+,0-), "
       "user_diff=(0+,0-)",
       {},
       1,
       2},
      {"funder change",
       with_credentials(request({"a"}, {"c1"})),
       other_funder,
       "Ridivedaza subscription updated [main]. assets=1, markets=1, user_stream=true, market_diff=(0+,0-), "
       "user_diff=(0+,0-)",
       {},
       1,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case: start counts and registry state of one case would spoil the
    // next.
    StreamFixture f;
    f.windows.open("main");
    ASSERT_TRUE(f.run(update_stream_subscription(f.manager, "main", true, c.first)));
    auto second = f.run(update_stream_subscription(f.manager, "main", true, c.second));
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, c.summary);
    std::vector<std::shared_ptr<testing::FakeTask>> market, user;
    // Splits the starts by channel, keeping their order, so front() is the task of the first
    // request.
    for (auto& t : f.tasks.started()) (t->channel == "market" ? market : user).push_back(t);
    EXPECT_EQ(market.size(), c.market_starts);
    EXPECT_EQ(user.size(), c.user_starts);
    // The answer can arrive before the task has read its control texts, so the count is polled
    // before the texts are compared.
    EXPECT_TRUE(eventually([&] { return f.tasks.sent(*market.front()).size() == c.market_texts.size(); }));
    EXPECT_EQ(f.tasks.sent(*market.front()), c.market_texts);
    // A replaced task was told to stop and has ended before its successor.
    for (auto* list : {&market, &user})
      for (std::size_t i = 0; i + 1 < list->size(); ++i) EXPECT_TRUE((*list)[i]->ended);
  }
}

TEST_F(Subscription, IncrementalChangeRewritesTheSubscribeTextOfTheKeptTask) {
  ASSERT_TRUE(subscribe(request({"a", "b"})));
  ASSERT_TRUE(subscribe(request({"b", "c"})));
  auto market = of_channel("market");
  ASSERT_EQ(market.size(), 1u);
  // The copy taken at the start still names a and b, while the shared cell already names b and c.
  // A task that subscribes again from the cell thus asks for the current ids, not the first ones.
  EXPECT_EQ(market[0]->first_subscribe, R"({"assets_ids":["a","b"],"custom_feature_enabled":true,"type":"market"})");
  EXPECT_EQ(tasks.cell_text(*market[0]), R"({"assets_ids":["b","c"],"custom_feature_enabled":true,"type":"market"})");
}

TEST_F(Subscription, NormalisesIdsBeforeCounting) {
  // The first three entries all become a, the empty one is dropped and the single-quoted one
  // becomes b, so five entries count as two assets.
  auto r = subscribe(request({" a ", "\"a\"", "a", "", "'b'"}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_NE(r->find("assets=2,"), std::string::npos) << *r;
  EXPECT_EQ(of_channel("market").at(0)->first_subscribe,
            R"({"assets_ids":["a","b"],"custom_feature_enabled":true,"type":"market"})");
}

TEST_F(Subscription, BothListsEmptyStopsTheScopeWithoutLookingAtUrls) {
  ASSERT_TRUE(subscribe(request({"a"})));
  // Both entries are blank once spaces and quotes are stripped, so this request has no ids left
  // and counts as a stop.
  auto stop = request({"  ", "\"\""});
  // With ids present this url would be refused; here the answer must still be the stop text.
  stop.market_stream_url = "wss://evil.example/ws/market";
  windows.set_closing("main", true);
  auto r = subscribe(stop);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "Ridivedaza stream stopped for scope 'main'.");
  EXPECT_FALSE(registered("main"));
  // Read without polling: the stop answer comes only after the task has ended.
  EXPECT_TRUE(of_channel("market").at(0)->ended);
  EXPECT_TRUE(windows.is_window_closing("main"));  // the closing mark stays
}

TEST_F(Subscription, CredentialsFallBackOnTheStoredSessionOnlyWhenAbsent) {
  registry.with([](StreamRegistry& reg) {
    reg.auth_session = RidiAuthSession{SecretString("stored-key"), SecretString("stored-secret"), SecretString("pp")};
  });
  // An empty key is present, not absent, so it must not be filled in from the stored session. The
  // user channel stays off although a condition id was given.
  auto empty_key = request({"a"}, {"c1"});
  empty_key.api_key = SecretString("");
  auto r = subscribe(empty_key);
  ASSERT_TRUE(r);
  EXPECT_NE(r->find("user_stream=false"), std::string::npos) << *r;
  EXPECT_TRUE(of_channel("user").empty());

  // Now the credentials are left out altogether, so the stored ones are used and appear in the
  // user task's first text.
  r = subscribe(request({"a"}, {"c1"}));
  ASSERT_TRUE(r);
  EXPECT_NE(r->find("user_stream=true"), std::string::npos) << *r;
  EXPECT_EQ(
      of_channel("user").at(0)->first_subscribe,
      R"({"auth":{"apiKey":"stored-key","passphrase":"pp","secret":"stored-secret"},"markets":["c1"],"type":"user"})");
}

TEST_F(Subscription, TaskThatEndedIsNeverReused) {
  ASSERT_TRUE(subscribe(request({"a"})));
  // Ends the task without the manager being asked, so the registry still holds an entry for the
  // scope with a dead task in it.
  registry.with([](StreamRegistry& reg) { reg.scopes.at("main").market.task->abort(); });
  // An abort takes effect on the runtime's threads; waiting for the outcome makes sure that the
  // second request meets a task that has already ended.
  ASSERT_TRUE(eventually([&] { return tasks.outcome(*of_channel("market").at(0)).has_value(); }));
  auto r = subscribe(request({"a"}));
  ASSERT_TRUE(r);
  // The ids are the same, so the diff is empty, and the second start is what shows that the dead
  // task was not kept.
  EXPECT_NE(r->find("market_diff=(0+,0-)"), std::string::npos);
  EXPECT_EQ(of_channel("market").size(), 2u);
}

TEST_F(Subscription, RefusalsComeBeforeAnyChange) {
  windows.open("1__dot__2:::marketView");
  // Set before the cases so that each refused call can show it left the mark alone; the accepted
  // call at the end clears it.
  windows.set_closing("main", true);
  struct Case {
    std::string name;
    std::string caller;
    SubscribeRequest req;
    std::string error;
  };
  // The scope itself is fine; the case is refused because the caller is another window than main
  // and asks for a scope that is not its own.
  auto foreign = request({"a"});
  foreign.scope = "main";
  auto bad_market = request({"a"});
  // The host only begins with the accepted name and goes on to a different domain, so a comparison
  // by prefix would let it through.
  bad_market.market_stream_url = "wss://ridivedaza.com.evil.example/ws/market";
  auto bad_user = request({"a"});
  // The user url is checked even though this request has neither condition ids nor credentials.
  bad_user.user_stream_url = "";
  auto unreachable = request({"a"});
  // The space makes this a scope that no window can receive, which is refused outright, unlike a
  // well-formed scope whose window is merely gone.
  unreachable.scope = "main window";
  const std::vector<Case> cases{
      {"foreign scope", "1__dot__2:::marketView", foreign, std::string(kOwnStreamsOnly)},
      {"market url", "main", bad_market, std::string(kRefusedMarketUrl)},
      {"empty user url", "main", bad_user, std::string(kRefusedUserUrl)},
      {"scope no window can receive", "main", unreachable, std::string(kUnreachableScope)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = subscribe(c.req, c.caller);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(tasks.started().empty());
    EXPECT_TRUE(windows.is_window_closing("main"));  // a refused call keeps the closing mark
  }
  // The same window and mark with a valid request: the call succeeds and removes the closing mark.
  ASSERT_TRUE(subscribe(request({"a"})));
  EXPECT_FALSE(windows.is_window_closing("main"));
}

TEST_F(Subscription, ScopeWithoutAnOpenWindowLeavesNothingRunning) {
  auto r = request({"a"}, {"c1"});
  r.scope = "gone:::marketView";
  // Credentials and a condition id are supplied so that the user channel would be wanted too; the
  // single start counted below then means the call gave up after the market channel.
  auto answer = subscribe(with_credentials(r));
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "Scope 'gone:::marketView' closed during subscribe; not registered.");
  EXPECT_FALSE(registered("gone:::marketView"));
  ASSERT_EQ(tasks.started().size(), 1u);  // the user channel is not looked at
  // The new task is sent Stop, then aborted: on a busy runtime it may end on
  // the Stop before the abort comes, so either way out counts. Merely dropping
  // its sender would end it too, but without either.
  const auto task = tasks.started()[0];
  // The answer does not wait for the task to end, so its outcome is polled.
  EXPECT_TRUE(eventually([&] { return tasks.outcome(*task).has_value(); }));
  EXPECT_TRUE(task->got_stop || tasks.outcome(*task) == async::TaskOutcome::aborted);
  // A subscribe that was not registered must not leave its parameters behind as the last ones
  // used.
  EXPECT_FALSE(registry.with([](const StreamRegistry& reg) { return reg.last_params.has_value(); }));
}

// Order matters here: the update must be inside its stop wait before stop_all starts, and the
// clock moves only after both are under way. stop_all then has to queue behind the update, or it
// would miss the task that the update starts.
TEST_F(Subscription, StopAllWaitsForTheUpdateInFlightAndKeepsTheSession) {
  registry.with([](StreamRegistry& reg) {
    reg.auth_session = RidiAuthSession{SecretString("k"), SecretString("s"), SecretString("p")};
  });
  tasks.set_stubborn(true);
  ASSERT_TRUE(subscribe(request({"a"})));
  // Switched off again before the update, so the first task ignores Stop but its replacement ends
  // on it.
  tasks.set_stubborn(false);
  auto flag_off = request({"a"});
  flag_off.custom_feature_enabled = false;
  // The update retires the stubborn task: it waits out the stop limit.
  auto update = std::async(std::launch::async, [&] { return subscribe(flag_off); });
  // Once the old task has seen Stop, the update is known to be in progress and cannot finish until
  // the clock moves.
  EXPECT_TRUE(eventually([&] { return tasks.started().at(0)->got_stop.load(); }));
  auto stop_all = std::async(std::launch::async, [&] { return run(stop_all_streams(manager, true)); });
  // Without this the update would wait forever, since the stubborn task does not end and the
  // manual clock stands still. The returned deadline shows that a stop wait had really begun.
  EXPECT_TRUE(pass_stop_limit());
  auto updated = update.get();
  ASSERT_TRUE(updated) << updated.error();
  // stop_all ran after the update: it stopped the task the update started.
  auto all = stop_all.get();
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, kAllStreamsStopped);
  // One start from the first request and one from the update; stop_all starts nothing.
  ASSERT_EQ(tasks.started().size(), 2u);
  EXPECT_TRUE(eventually([&] { return tasks.started()[1]->ended.load(); }));
  // Scopes and last parameters are gone while the stored credentials remain, so a later request
  // can still fall back on them.
  registry.with([](const StreamRegistry& reg) {
    EXPECT_TRUE(reg.scopes.empty());
    EXPECT_FALSE(reg.last_params);
    EXPECT_TRUE(reg.auth_session);
  });
}

}  // namespace
}  // namespace zr::streams
