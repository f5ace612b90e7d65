/*
 * Sends calls through a Dispatcher and compares the exact texts that reach the page. The fixture
 * gives its dispatchers a runtime and a main queue that are both run by hand, so a Task row's
 * answer travels from spawn to run(i), into the queue, and reaches Page only on drain. Default row
 * bodies also log into bodies_run, which lets a test tell a call that was refused from one whose
 * body ran. The ThreadPoolRuntime tests use real workers instead, with posters that run the answer
 * on the calling thread, and order the threads with promises.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zr::cmd {
namespace {

using shell::Caller;
using shell::Reply;

constexpr const char* kApp = "zentavrill://app/index.html";

// A runtime whose tasks the test runs by hand, in any order.
struct ManualRuntime final : TaskRuntime {
  // A task that has run leaves an empty slot behind, so index i keeps meaning the i-th spawned
  // task until the vector is cleared.
  std::vector<std::function<void()>> tasks;
  void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  void run(std::size_t i) {
    // Moved out and cleared before it runs: a task that spawns another may reallocate the vector,
    // and everything the task captured is released when run returns, not when the fixture dies.
    auto task = std::move(tasks.at(i));
    tasks.at(i) = nullptr;
    task();
  }
};

// The main thread's queue, run by hand too.
struct MainQueue {
  std::deque<std::function<void()>> queue;
  MainPoster poster() {
    // The poster keeps a pointer to this queue, so the MainQueue must outlive each dispatcher and
    // task that can still post.
    return [this](std::function<void()> fn) { queue.push_back(std::move(fn)); };
  }
  void drain() {
    while (!queue.empty()) {
      // Taken off the queue before it runs, so a function that posts another one changes the deque
      // only after its own entry is gone, and the same loop picks up the new one.
      auto fn = std::move(queue.front());
      queue.pop_front();
      fn();
    }
  }
};

// What the page sees: every answer to every call, in arrival order.
struct Page {
  struct Answer {
    std::string call;
    bool ok;
    std::string text;
  };
  std::vector<Answer> answers;
  // The call text is only a tag copied into each Answer. Two calls of the same command can carry
  // different tags and be told apart later.
  Reply reply_for(std::string call) {
    return Reply([this, call](bool ok, std::string text) { answers.push_back({call, ok, std::move(text)}); });
  }
  // Folds the ok flag into the text, so one comparison checks both. Comparing the result with a
  // one-element vector also proves that the call was answered exactly once.
  std::vector<std::string> texts_of(const std::string& call) const {
    std::vector<std::string> out;
    for (const auto& a : answers)
      if (a.call == call) out.push_back((a.ok ? "ok " : "err ") + a.text);
    return out;
  }
};

Caller main_window() { return Caller{"main", kApp, {}}; }
// Has the same URL as the main window, so only the label sets the two apart. The window rules used
// here treat radar-1 as the stats window.
Caller stats_window() { return Caller{"radar-1", kApp, {}}; }

// A call as the bridge makes it: not handled means the bridge answers
// "Command NAME not found" itself.
struct Fixture : ::testing::Test {
  // First, so it outlives the queued tasks: a reply destroyed unanswered
  // still answers the page.
  Page page;
  // Declared before window_rules because members are initialised in declaration order and
  // window_rules is constructed from it.
  rules::MainWindowGone gone;
  rules::WindowRules window_rules{rules::PageTrust::AppOnly, gone};
  std::shared_ptr<ManualRuntime> runtime = std::make_shared<ManualRuntime>();
  MainQueue main;
  // Names of the commands whose default body ran, in the order they ran. A test that puts its own
  // body into a row leaves no entry here.
  std::vector<std::string> bodies_run;

  // Builds a row whose body answers with the command name and the caller's label, so the answer
  // shows that both reached the body. The body captures the fixture, so it must not run after the
  // fixture is gone.
  Row row(std::vector<ArgSpec> args, Rule rule, RunMode run = RunMode::Main) {
    Row r;
    r.args = std::move(args);
    r.rule = std::move(rule);
    r.run = run;
    r.body = [this](const Call& call) -> Answer {
      bodies_run.emplace_back(call.name());
      return json::Value(std::string(call.name()) + " from " + call.caller.label);
    };
    return r;
  }

  // Dispatchers made here share the fixture's runtime and main queue, so a task index counts
  // spawns from all of them together.
  std::unique_ptr<Dispatcher> make(CommandTable table) {
    return std::make_unique<Dispatcher>(std::move(table), window_rules, runtime, main.poster());
  }

  bool call(Dispatcher& d, std::string_view cmd, std::string_view args_json, const Caller& who,
            const std::string& tag = "") {
    json::Value args = json::parse_strict(args_json).value();
    // This local Reply goes away when call returns. For a Task row the answer is still open then,
    // and depends on what the spawned task holds.
    Reply reply = page.reply_for(tag.empty() ? std::string(cmd) : tag);
    const bool handled = d.dispatch(cmd, args, who, reply);
    // An unhandled command must leave the reply open, since the not-found text is sent through
    // this same reply.
    if (!handled) {
      EXPECT_FALSE(reply.answered()) << "an unhandled call was answered: " << cmd;
      reply.error(d.unknown_command_text(cmd));
    }
    return handled;
  }
};

using DispatcherTest = Fixture;

// The first half fills the table and expects each known name to be handled. The second half
// registers a single row, so that a real name without a row can be tested next to misspelled ones.
TEST_F(DispatcherTest, OnlyNamesWithARowAreHandled) {
  CommandTable full;
  for (std::size_t i = 0; i < kCommandCount; ++i)
    ASSERT_TRUE(full.set(static_cast<CommandId>(i), row({}, rule_not_stats)));
  auto all = make(std::move(full));
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    const std::string name(command_name(static_cast<CommandId>(i)));
    EXPECT_TRUE(call(*all, name, "{}", main_window(), "full")) << name;
  }

  CommandTable one;
  ASSERT_TRUE(one.set(CommandId::signer_load, row({{"privateKey", ArgType::Text}}, rule_main)));
  auto d = make(std::move(one));
  EXPECT_TRUE(call(*d, "signer_load", R"({"privateKey":"k"})", main_window()));
  // signer_address is a real command name, but this table has no row for it, so it must end up the
  // same way as the misspellings.
  for (std::string_view miss : {"signer_Load", "signer_load ", "signer_loa", "", "signer_address"})
    EXPECT_FALSE(call(*d, miss, R"({"privateKey":"k"})", main_window())) << "'" << miss << "'";
  EXPECT_EQ(page.texts_of("signer_Load"), std::vector<std::string>{"err Command signer_Load not found"});
  EXPECT_EQ(page.texts_of("signer_load"), std::vector<std::string>{"ok \"signer_load from main\""});
}

// A real-looking name is echoed whole; anything longer than the longest name
// or with a byte no name has is redacted, then cut to 64 characters and "…".
TEST_F(DispatcherTest, UnknownNamesAreEchoedOnlyWhenTheyLookLikeNames) {
  const std::string hex64 = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
  const std::string longest(kLongestCommandName, 'x');
  struct Case {
    // shown is the exact text expected between "Command " and " not found", with the ellipsis when
    // there is one.
    std::string name, shown;
  };
  const std::vector<Case> cases = {
      {"nope", "nope"},
      {"signer_Load", "signer_Load"},
      {longest, longest},
      {longest + "x", longest + "x\u2026"},  // longer than any name: nothing cut, still marked
      {std::string(8 << 20, 'z'), std::string(64, 'z') + "\u2026"},
      {"0x" + hex64, "[REDACTED-PK]\u2026"},
      {hex64, "[REDACTED-PK]\u2026"},
      {"signer_load " + hex64, "signer_load [REDACTED-PK]\u2026"},
      {"0x" + hex64 + std::string(100, 'z'), "[REDACTED-PK]" + std::string(51, 'z') + "\u2026"},
      // The key starts inside the shown part: redacted before the cut.
      {std::string(40, 'q') + hex64, std::string(40, 'q') + "[REDACTED-PK]\u2026"},
      {"sign\u00e9r", "sign\u00e9r\u2026"},
      {std::string(63, 'q') + "\u00e9\u00e9", std::string(63, 'q') + "\u00e9\u2026"},  // cut between characters
      {"signer load", "signer load\u2026"},
      {"", ""},
  };
  auto d = make(CommandTable{});
  for (const auto& c : cases) {
    EXPECT_FALSE(call(*d, c.name, "{}", main_window(), "unknown"));
    // The cases share one tag, so the list grows by one answer per case and the last entry belongs
    // to the current one.
    const auto texts = page.texts_of("unknown");
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "err Command " + c.shown + " not found") << c.name.substr(0, 80);
    // Looks for the first 20 digits of the key rather than all 64, so a key that was cut short but
    // not redacted is caught too.
    EXPECT_EQ(texts.back().find(hex64.substr(0, 20)), std::string::npos);
  }
}

// set reports a refused row through its error, and the final find shows that neither refused row
// was left in the table.
TEST_F(DispatcherTest, RowsNeedARuleAndABody) {
  CommandTable table;
  Row no_rule = row({}, nullptr);
  EXPECT_EQ(table.set(CommandId::signer_clear, std::move(no_rule)).error(), "command signer_clear has no window rule");
  Row no_body = row({}, rule_main);
  no_body.body = nullptr;
  EXPECT_EQ(table.set(CommandId::signer_clear, std::move(no_body)).error(), "command signer_clear has no body");
  EXPECT_EQ(table.find(CommandId::signer_clear), nullptr);
}

// rule_main refuses the stats window, so that window shows which check answers first. With bad
// arguments it gets the same text as the main window, and the restriction appears only once the
// arguments are good.
TEST_F(DispatcherTest, ArgumentErrorsComeBeforeTheRule) {
  CommandTable table;
  ASSERT_TRUE(table.set(CommandId::signer_load, row({{"privateKey", ArgType::Text}}, rule_main)));
  auto d = make(std::move(table));
  const std::string prefix = "err invalid args `privateKey` for command `signer_load`: ";
  call(*d, "signer_load", "{}", main_window(), "main-empty");
  call(*d, "signer_load", "{}", stats_window(), "stats-empty");
  call(*d, "signer_load", R"({"privateKey":null})", stats_window(), "stats-null");
  call(*d, "signer_load", R"({"privateKey":"k"})", stats_window(), "stats-good");
  EXPECT_EQ(page.texts_of("main-empty"),
            std::vector<std::string>{prefix + "command signer_load missing required key privateKey"});
  EXPECT_EQ(page.texts_of("stats-empty"), page.texts_of("main-empty"));
  EXPECT_EQ(page.texts_of("stats-null"), std::vector<std::string>{prefix + "expected a string, found null"});
  EXPECT_EQ(page.texts_of("stats-good"), std::vector<std::string>{"err Restricted to main window"});
  EXPECT_TRUE(bodies_run.empty());
}

TEST_F(DispatcherTest, NullOptionalIsMissingAndExtraKeysAreIgnored) {
  CommandTable table;
  Row stop = row({{"scope", ArgType::OptionalText}}, rule_not_stats);
  // Falls back to the caller's label, so a missing scope and a null one both answer "main" and can
  // be compared directly, while a given scope comes back as it was sent.
  stop.body = [](const Call& call) -> Answer {
    return json::Value(std::string(call.args.optional_text("scope").value_or(call.caller.label)));
  };
  ASSERT_TRUE(table.set(CommandId::stop_stream, std::move(stop)));
  ASSERT_TRUE(table.set(CommandId::window_slot_places, row({{"slot", ArgType::U32}}, rule_not_stats)));
  auto d = make(std::move(table));
  call(*d, "stop_stream", "{}", main_window(), "missing");
  call(*d, "stop_stream", R"({"scope":null})", main_window(), "null");
  // headers is not declared in the row. It is sent along to show that an extra key neither rejects
  // the call nor changes its answer.
  call(*d, "stop_stream", R"({"scope":"1:::marketView","headers":{"a":"b"}})", main_window(), "given");
  EXPECT_EQ(page.texts_of("missing"), std::vector<std::string>{"ok \"main\""});
  EXPECT_EQ(page.texts_of("null"), page.texts_of("missing"));
  EXPECT_EQ(page.texts_of("given"), std::vector<std::string>{"ok \"1:::marketView\""});

  // 4294967295 is 2^32 - 1, the largest value a U32 argument takes. One more must be refused
  // rather than wrap to 0, and 1.5 must be refused rather than be cut to 1.
  call(*d, "window_slot_places", R"({"slot":4294967295})", main_window(), "top");
  call(*d, "window_slot_places", R"({"slot":4294967296})", main_window(), "over");
  call(*d, "window_slot_places", R"({"slot":1.5})", main_window(), "fraction");
  EXPECT_EQ(page.texts_of("top"), std::vector<std::string>{"ok \"window_slot_places from main\""});
  const std::string prefix = "err invalid args `slot` for command `window_slot_places`: ";
  EXPECT_EQ(page.texts_of("over"),
            std::vector<std::string>{prefix + "expected an integer from 0 to 4294967295, found the number 4294967296"});
  EXPECT_EQ(page.texts_of("fraction"),
            std::vector<std::string>{prefix + "expected an integer from 0 to 4294967295, found the number 1.5"});
}

// A rule that returns an answer replaces the body, and that answer may be a success:
// rule_stats_ignored gives the stats window "ok null" without running anything. The first group of
// calls is stopped by rules, the second passes them.
TEST_F(DispatcherTest, RulesAnswerInTheBodysPlace) {
  CommandTable table;
  ASSERT_TRUE(table.set(CommandId::notify_window_closing, row({{"label", ArgType::Text}}, rule_stats_ignored)));
  ASSERT_TRUE(table.set(CommandId::signer_sign_hash, row({{"digestHex", ArgType::Text}}, rule_signing)));
  ASSERT_TRUE(table.set(CommandId::custom_sound_delete, row({{"id", ArgType::Text}}, rule_main_or_market)));
  ASSERT_TRUE(table.set(CommandId::signer_address, row({}, rule_not_stats)));
  auto d = make(std::move(table));
  const Caller market{"1:::marketView", kApp, {}};
  // Has no URL, only a text saying why. rule_signing needs the URL and puts that text into its
  // refusal.
  const Caller other{"second", std::nullopt, "no page"};

  call(*d, "notify_window_closing", R"({"label":"x"})", stats_window(), "stats-notify");
  call(*d, "signer_sign_hash", R"({"digestHex":"00"})", stats_window(), "stats-sign");
  call(*d, "signer_sign_hash", R"({"digestHex":"00"})", other, "other-sign");
  call(*d, "custom_sound_delete", R"({"id":"a"})", other, "other-sound");
  call(*d, "signer_address", "{}", stats_window(), "stats-address");
  // Has to be checked before the market calls below, because those do run their bodies and fill
  // the list.
  EXPECT_TRUE(bodies_run.empty());
  EXPECT_EQ(page.texts_of("stats-notify"), std::vector<std::string>{"ok null"});
  EXPECT_EQ(page.texts_of("stats-sign"),
            std::vector<std::string>{"err Restricted: signing is not available to the stats window"});
  EXPECT_EQ(page.texts_of("other-sign"),
            std::vector<std::string>{"err Restricted: cannot resolve window url: no page"});
  EXPECT_EQ(page.texts_of("other-sound"), std::vector<std::string>{"err restricted_window"});
  EXPECT_EQ(page.texts_of("stats-address"),
            std::vector<std::string>{"err Restricted: not available to the stats window"});

  call(*d, "notify_window_closing", R"({"label":"x"})", market, "market-notify");
  call(*d, "signer_sign_hash", R"({"digestHex":"00"})", market, "market-sign");
  call(*d, "custom_sound_delete", R"({"id":"a"})", market, "market-sound");
  // Shows in one comparison that the market window passed all three rules and that its bodies ran
  // in call order.
  EXPECT_EQ(bodies_run, (std::vector<std::string>{"notify_window_closing", "signer_sign_hash", "custom_sound_delete"}));
}

// The call leaves out the required privateKey on purpose. If arguments were checked before the
// state, the answer would be the missing-key text instead of the state's own error.
TEST_F(DispatcherTest, MissingStateStopsTheCallBeforeItsArguments) {
  CommandTable table;
  Row r = row({{"privateKey", ArgType::Text}}, rule_main);
  r.state = [] { return Status(fail("signer state is not registered")); };
  ASSERT_TRUE(table.set(CommandId::signer_load, std::move(r)));
  auto d = make(std::move(table));
  call(*d, "signer_load", "{}", main_window());
  EXPECT_EQ(page.texts_of("signer_load"), std::vector<std::string>{"err signer state is not registered"});
  EXPECT_TRUE(bodies_run.empty());
}

// Covers three kinds of throw: a runtime_error, a logic_error from reading an undeclared argument,
// and a plain int from a rule. Each becomes the same kind of general failure text, and the third
// relayer_key_set call succeeds because nothing is left over from the first two.
TEST_F(DispatcherTest, AThrowingBodyIsAnsweredAndTheNextCallIsHandledAfresh) {
  CommandTable table;
  // Captured by reference, so the count carries over from call to call and selects what the body
  // does each time.
  int calls = 0;
  Row flaky = row({{"value", ArgType::Text}}, rule_main);
  flaky.body = [&calls](const Call& call) -> Answer {
    if (++calls == 1) throw std::runtime_error("boom with 0xsecret");
    if (calls == 2) (void)call.args.text("undeclared");  // a coding slip, thrown as logic_error
    return json::Value(nullptr);
  };
  ASSERT_TRUE(table.set(CommandId::relayer_key_set, std::move(flaky)));
  // An int does not derive from std::exception, so a handler for that type alone would let it
  // through. Throwing from the rule also shows that more than the body is covered.
  Row bad_rule = row({}, [](const Call&) -> std::optional<Answer> { throw 42; });
  ASSERT_TRUE(table.set(CommandId::relayer_key_clear, std::move(bad_rule)));
  auto d = make(std::move(table));

  for (int i = 0; i < 3; ++i) call(*d, "relayer_key_set", R"({"value":"v"})", main_window());
  call(*d, "relayer_key_clear", "{}", main_window());
  // The exception's own text, "boom with 0xsecret", must not show up here; the page learns only
  // which command failed.
  EXPECT_EQ(page.texts_of("relayer_key_set"),
            (std::vector<std::string>{"err command relayer_key_set failed", "err command relayer_key_set failed",
                                      "ok null"}));
  EXPECT_EQ(page.texts_of("relayer_key_clear"), std::vector<std::string>{"err command relayer_key_clear failed"});
}

// A body that hands over its own text keeps its key order and number forms,
// on the main thread and from a task alike; a value a body builds is still
// written the bridge's way, and a text that is not JSON is never sent.
TEST_F(DispatcherTest, JsonTextAnswersAreSentAsTheyAre) {
  // The keys are deliberately out of alphabetical order, and 1e-7 is a form the writer would
  // change. Parsed and written again, this text comes out as a, m, z with 1e-07, which is what the
  // custom_sound_put answer shows.
  const std::string own = R"({"z":1e-7,"a":12.0,"m":[1,"x"]})";
  CommandTable table;
  Row main_row = row({}, rule_main);
  main_row.body = [&](const Call&) { return json_text_answer(own); };
  ASSERT_TRUE(table.set(CommandId::custom_sound_list, std::move(main_row)));
  Row task_row = row({}, rule_main, RunMode::Task);
  task_row.body = [&](const Call&) { return json_text_answer(own); };
  ASSERT_TRUE(table.set(CommandId::rewards_ledger_read, std::move(task_row)));
  Row broken = row({}, rule_main);
  // The object is cut off after its first key, so the row must answer with an error and not pass
  // the broken text on to the page.
  broken.body = [](const Call&) { return json_text_answer(R"({"a":)"); };
  ASSERT_TRUE(table.set(CommandId::custom_sound_delete, std::move(broken)));
  Row parsed = row({}, rule_main);
  parsed.body = [&](const Call&) -> Answer { return json::parse_strict(own).value(); };
  ASSERT_TRUE(table.set(CommandId::custom_sound_put, std::move(parsed)));
  auto d = make(std::move(table));

  call(*d, "custom_sound_list", "{}", main_window());
  call(*d, "rewards_ledger_read", "{}", main_window());
  // rewards_ledger_read is the only Task row in this table, so its call is task 0. Its answer
  // needs both steps: the run produces it and the drain delivers it.
  runtime->run(0);
  main.drain();
  call(*d, "custom_sound_delete", "{}", main_window());
  call(*d, "custom_sound_put", "{}", main_window());
  EXPECT_EQ(page.texts_of("custom_sound_list"), std::vector<std::string>{"ok " + own});
  EXPECT_EQ(page.texts_of("rewards_ledger_read"), std::vector<std::string>{"ok " + own});
  EXPECT_EQ(page.texts_of("custom_sound_delete"), std::vector<std::string>{"err answer is not JSON"});
  EXPECT_EQ(page.texts_of("custom_sound_put"), std::vector<std::string>{R"(ok {"a":12.0,"m":[1,"x"],"z":1e-07})"});
}

TEST_F(DispatcherTest, TasksAnswerOutOfOrderOnTheMainThreadEachOnce) {
  CommandTable table;
  ASSERT_TRUE(table.set(CommandId::net_request,
                        row({{"method", ArgType::Text}, {"url", ArgType::Text}}, rule_signing, RunMode::Task)));
  ASSERT_TRUE(table.set(CommandId::export_crash_report, row({}, rule_not_stats, RunMode::Task)));
  ASSERT_TRUE(table.set(CommandId::signer_address, row({}, rule_not_stats)));
  auto d = make(std::move(table));

  EXPECT_TRUE(call(*d, "net_request", R"({"method":"GET","url":"u"})", main_window(), "first"));
  EXPECT_TRUE(call(*d, "export_crash_report", "{}", main_window(), "second"));
  // url is missing, yet the call still counts as handled and becomes a task, because argument
  // checks and rules of a Task row run inside the task. The refused call below behaves the same
  // way.
  EXPECT_TRUE(call(*d, "net_request", R"({"method":"GET"})", stats_window(), "bad-args"));
  EXPECT_TRUE(call(*d, "export_crash_report", "{}", stats_window(), "refused"));
  call(*d, "signer_address", "{}", main_window(), "sync");
  // The sync call is answered at once; every step of a task runs inside it.
  ASSERT_EQ(page.answers.size(), 1u);
  EXPECT_EQ(page.answers[0].call, "sync");
  EXPECT_TRUE(bodies_run == std::vector<std::string>{"signer_address"});
  // Tasks 0 to 3 are first, second, bad-args and refused. The sync call spawned nothing.
  ASSERT_EQ(runtime->tasks.size(), 4u);

  // Runs second and refused, drains, then runs bad-args and first. The answers must follow this
  // order and not the order of the calls, so the expected list is sync, second, refused, bad-args,
  // first.
  runtime->run(1);
  runtime->run(3);
  // Two tasks have finished by now, but their answers are still waiting in the main queue, so sync
  // is the only one on the page.
  EXPECT_EQ(page.answers.size(), 1u) << "a task answered off the main thread";
  main.drain();
  runtime->run(2);
  runtime->run(0);
  main.drain();

  std::vector<std::string> order;
  for (const auto& a : page.answers) order.push_back(a.call);
  EXPECT_EQ(order, (std::vector<std::string>{"sync", "second", "refused", "bad-args", "first"}));
  EXPECT_EQ(page.texts_of("first"), std::vector<std::string>{"ok \"net_request from main\""});
  EXPECT_EQ(page.texts_of("refused"), std::vector<std::string>{"err Restricted: not available to the stats window"});
  EXPECT_EQ(page.texts_of("bad-args"), std::vector<std::string>{"err invalid args `url` for command `net_request`: "
                                                                "command net_request missing required key url"});
}

// Drops a call at two different points: before its task starts, and after the task has run but
// before its answer is delivered. Destroying the pending function must answer the page once in
// both cases.
TEST_F(DispatcherTest, ATaskThatNeverAnswersIsStillRejectedOnce) {
  CommandTable table;
  ASSERT_TRUE(table.set(CommandId::export_crash_report, row({}, rule_not_stats, RunMode::Task)));
  auto d = make(std::move(table));

  call(*d, "export_crash_report", "{}", main_window(), "dropped-task");
  runtime->tasks.clear();  // the runtime shut down before running it
  call(*d, "export_crash_report", "{}", main_window(), "dropped-answer");
  // Clearing the vector restarted the numbering, so the second call's task is at index 0.
  runtime->run(0);
  main.queue.clear();  // the main loop ended before the answer hopped over

  const std::string dropped = "err " + std::string(Reply::kDropped);
  EXPECT_EQ(page.texts_of("dropped-task"), std::vector<std::string>{dropped});
  EXPECT_EQ(page.texts_of("dropped-answer"), std::vector<std::string>{dropped});
}

TEST_F(DispatcherTest, TheRuntimeIsMadeByTheFirstTaskOnly) {
  int made = 0;
  auto lazy = std::make_shared<LazyTaskRuntime>([&made, this]() -> std::unique_ptr<TaskRuntime> {
    ++made;
    // The factory has to return a runtime that the caller owns, but the fixture already owns the
    // ManualRuntime. Forward holds only a reference and passes tasks on, so they still land where
    // the test can count them.
    struct Forward final : TaskRuntime {
      ManualRuntime& to;
      explicit Forward(ManualRuntime& t) : to(t) {}
      void spawn(std::function<void()> task) override { to.spawn(std::move(task)); }
    };
    return std::make_unique<Forward>(*runtime);
  });
  CommandTable table;
  ASSERT_TRUE(table.set(CommandId::export_crash_report, row({}, rule_not_stats, RunMode::Task)));
  ASSERT_TRUE(table.set(CommandId::signer_address, row({}, rule_not_stats)));
  Dispatcher d(std::move(table), window_rules, lazy, main.poster());

  call(d, "signer_address", "{}", main_window());
  // A Main row runs without spawning, so it must not start the runtime.
  EXPECT_FALSE(lazy->started());
  call(d, "export_crash_report", "{}", main_window());
  call(d, "export_crash_report", "{}", main_window());
  EXPECT_TRUE(lazy->started());
  // Two spawns but one creation: the runtime made for the first task is used again for the second.
  EXPECT_EQ(made, 1);
  EXPECT_EQ(runtime->tasks.size(), 2u);
}

// A factory that returns null must not lose the call. It still counts as handled and gets the
// general failure text, not the not-found one.
TEST_F(DispatcherTest, ARuntimeThatCannotStartAnswersTheCall) {
  auto broken = std::make_shared<LazyTaskRuntime>([]() -> std::unique_ptr<TaskRuntime> { return nullptr; });
  CommandTable table;
  ASSERT_TRUE(table.set(CommandId::export_crash_report, row({}, rule_not_stats, RunMode::Task)));
  Dispatcher d(std::move(table), window_rules, broken, main.poster());
  EXPECT_TRUE(call(d, "export_crash_report", "{}", main_window()));
  EXPECT_EQ(page.texts_of("export_crash_report"), std::vector<std::string>{"err command export_crash_report failed"});
}

TEST(ThreadPoolRuntime, RunsTasksOnWorkersAndAnswersThroughThePoster) {
  rules::MainWindowGone gone;
  const rules::WindowRules window_rules(rules::PageTrust::AppOnly, gone);
  CommandTable table;
  Row r;
  r.rule = rule_not_stats;
  r.run = RunMode::Task;
  // Answers with a hash of the thread it runs on, which lets the test compare that thread with its
  // own by text alone.
  r.body = [](const Call&) -> Answer { return json::Value(std::hash<std::thread::id>{}(std::this_thread::get_id())); };
  ASSERT_TRUE(table.set(CommandId::export_crash_report, std::move(r)));
  std::shared_ptr<TaskRuntime> pool = make_thread_pool_runtime(2);
  // The poster runs the answer where it is called: on a worker.
  Dispatcher d(std::move(table), window_rules, pool, [](std::function<void()> fn) { fn(); });

  std::promise<std::string> first, second;
  json::Value args = json::Value::object();
  Reply a([&](bool, std::string text) { first.set_value(std::move(text)); });
  Reply b([&](bool, std::string text) { second.set_value(std::move(text)); });
  ASSERT_TRUE(d.dispatch("export_crash_report", args, main_window(), a));
  ASSERT_TRUE(d.dispatch("export_crash_report", args, main_window(), b));
  // Written in decimal like the JSON number in the answers, so the texts can be compared. Both
  // calls may run on the same worker; the test asks only that neither ran on this thread.
  const std::string here = std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  EXPECT_NE(first.get_future().get(), here);
  EXPECT_NE(second.get_future().get(), here);
}

// However the last owner of a pool lets go on one of the pool's own workers,
// the pool is not destroyed there: a worker cannot join itself, and the pool
// it runs in would be freed under it. Each round holds the worker until the
// test has let go, so the worker's release is the last one every time.
TEST(ThreadPoolRuntime, TheLastOwnerLettingGoOnAWorkerDoesNotDestroyThePoolThere) {
  rules::MainWindowGone gone;
  const rules::WindowRules window_rules(rules::PageTrust::AppOnly, gone);
  // Spins until a single owner of the pool is left. It watches through a weak_ptr, which does not
  // add to use_count and so cannot keep the count up itself.
  const auto until_only_the_worker_holds = [](const std::shared_ptr<std::weak_ptr<TaskRuntime>>& watch) {
    while (watch->use_count() > 1) std::this_thread::yield();
  };
  for (int round = 0; round < 20; ++round) {
    // Through the dispatcher: the task of a call outlives the dispatcher.
    {
      CommandTable table;
      Row r;
      r.rule = rule_not_stats;
      r.run = RunMode::Task;
      r.body = [](const Call&) -> Answer { return json::Value("done"); };
      ASSERT_TRUE(table.set(CommandId::export_crash_report, std::move(r)));
      std::shared_ptr<TaskRuntime> pool = make_thread_pool_runtime(2);
      auto watch = std::make_shared<std::weak_ptr<TaskRuntime>>(pool);
      auto d = std::make_unique<Dispatcher>(std::move(table), window_rules, pool,
                                            [watch, until_only_the_worker_holds](std::function<void()> fn) {
                                              // The answer must go out before the wait. The test
                                              // lets go of the pool only after reading the answer,
                                              // so waiting first would leave the worker and the
                                              // test waiting for each other.
                                              fn();
                                              until_only_the_worker_holds(watch);
                                            });
      // Shared with the reply's callback, which the worker may still hold after the test has left
      // this block.
      auto answered = std::make_shared<std::promise<std::string>>();
      json::Value args = json::Value::object();
      Reply reply([answered](bool ok, std::string text) { answered->set_value((ok ? "ok " : "err ") + text); });
      ASSERT_TRUE(d->dispatch("export_crash_report", args, main_window(), reply));
      EXPECT_EQ(answered->get_future().get(), "ok \"done\"");
      // The worker is still spinning in the poster at this point. It moves on once the test's side
      // has let go here, which makes its own release the last.
      d.reset();
      pool.reset();
    }
    // A task of its own that holds the pool.
    {
      std::shared_ptr<TaskRuntime> pool = make_thread_pool_runtime(1);
      auto watch = std::make_shared<std::weak_ptr<TaskRuntime>>(pool);
      auto ran = std::make_shared<std::promise<void>>();
      // The task owns the pool it runs in through keep. When the worker destroys the finished
      // task, that last reference goes away on the worker itself.
      pool->spawn([keep = pool, watch, ran, until_only_the_worker_holds] {
        // Signals before waiting, because the test drops its own reference only after ran is set.
        ran->set_value();
        until_only_the_worker_holds(watch);
      });
      ran->get_future().get();
      pool.reset();
    }
  }
}

// Destroying a pool with a call running and others queued answers every call
// exactly once: the running one with its answer, a queued one with its answer
// or, when it never starts, with the dropped-call text.
TEST(ThreadPoolRuntime, DestroyedWithWorkQueuedAndRunningAnswersEveryCallOnce) {
  rules::MainWindowGone gone;
  const rules::WindowRules window_rules(rules::PageTrust::AppOnly, gone);
  std::promise<void> started;
  std::shared_future<void> gate_open;
  std::promise<void> gate;
  gate_open = gate.get_future().share();
  // Only the first body to run waits at the gate. exchange hands out true once, so later bodies
  // answer straight away.
  std::atomic<bool> first{true};
  CommandTable table;
  Row r;
  r.rule = rule_not_stats;
  r.run = RunMode::Task;
  r.body = [&](const Call&) -> Answer {
    if (first.exchange(false)) {
      started.set_value();
      gate_open.wait();
    }
    return json::Value("done");
  };
  ASSERT_TRUE(table.set(CommandId::export_crash_report, std::move(r)));
  std::mutex mu;
  // One list per call, so a second answer to the same call would show up as a second entry and not
  // blend in with the others.
  std::vector<std::string> answers[4];
  {
    // The pool is handed over without keeping a pointer to it here, so d.reset() below drops the
    // test's only hold on it.
    auto d = std::make_unique<Dispatcher>(std::move(table), window_rules, make_thread_pool_runtime(1),
                                          [](std::function<void()> fn) { fn(); });
    for (auto& answer : answers) {
      json::Value args = json::Value::object();
      Reply reply([&mu, &answer](bool ok, std::string text) {
        // Answers may arrive from the worker or from whichever thread discards the queued tasks,
        // so writes to the lists are serialised.
        const std::lock_guard lock(mu);
        answer.push_back((ok ? "ok " : "err ") + text);
      });
      ASSERT_TRUE(d->dispatch("export_crash_report", args, main_window(), reply));
    }
    // Makes sure a call is inside its body before the dispatcher goes away. Without this wait,
    // call 0 might never start and could get the dropped text, which the check on answers[0] does
    // not accept.
    started.get_future().get();
    // The running call finishes while the pool is being destroyed.
    std::thread opener([&gate] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      gate.set_value();
    });
    d.reset();
    opener.join();
  }
  const std::string dropped = "err " + std::string(Reply::kDropped);
  EXPECT_EQ(answers[0], std::vector<std::string>{"ok \"done\""});
  // Whether a queued call still ran or was discarded depends on timing, so either text is
  // accepted, but there must be exactly one.
  for (std::size_t i = 1; i < std::size(answers); ++i) {
    ASSERT_EQ(answers[i].size(), 1u) << "call " << i;
    EXPECT_TRUE(answers[i][0] == "ok \"done\"" || answers[i][0] == dropped) << answers[i][0];
  }
}

}  // namespace
}  // namespace zr::cmd
