#include "shell/ipc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "shell/bridge_message.h"

namespace {

using zr::shell::Reply;

struct Seen {
  int calls = 0;
  bool ok = false;
  std::string text;
};

Reply recording(Seen& seen) {
  return Reply([&seen](bool ok, std::string text) {
    ++seen.calls;
    seen.ok = ok;
    seen.text = std::move(text);
  });
}

TEST(Reply, AnswersExactlyOnce) {
  Seen seen;
  {
    Reply r = recording(seen);
    r.ok(zr::json::Value{{"a", 1}});
    r.error("late");
    EXPECT_TRUE(r.answered());
  }
  EXPECT_EQ(seen.calls, 1);
  EXPECT_TRUE(seen.ok);
  EXPECT_EQ(seen.text, R"({"a":1})");
}

TEST(Reply, UnansweredRejectsWhenDestroyedOrReplaced) {
  Seen dropped;
  { Reply r = recording(dropped); }
  EXPECT_EQ(dropped.calls, 1);
  EXPECT_FALSE(dropped.ok);
  EXPECT_EQ(dropped.text, Reply::kDropped);

  Seen first, second;
  Reply r = recording(first);
  r = recording(second);  // the first call must not hang
  EXPECT_EQ(first.calls, 1);
  EXPECT_FALSE(first.ok);
  r.error("x");
  EXPECT_EQ(second.calls, 1);

  Seen moved;
  Reply a = recording(moved);
  Reply b = std::move(a);  // a moved-from reply answers nothing
  b.ok(nullptr);
  EXPECT_EQ(moved.calls, 1);
}

TEST(Reply, RacingAnswersFromManyThreadsGiveOne) {
  std::atomic<int> calls{0};
  Reply r([&](bool, std::string) { ++calls; });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&r, i] { r.error(std::to_string(i)); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(calls.load(), 1);
}

TEST(BridgeMessage, ReadsOrRejectsEachShape) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: accepted
    const char* id;     // the id read back, as JSON
  };
  const Case cases[] = {
      {R"({"id":3,"cmd":"signer_is_loaded"})", nullptr, "3"},
      {R"({"id":4,"cmd":"x","args":null})", nullptr, "4"},
      {R"({"id":5,"args":{}})", "invalid IPC message: missing text `cmd`", "5"},
      {R"({"id":6,"cmd":7})", "invalid IPC message: missing text `cmd`", "6"},
      {R"({"id":8,"cmd":"x","args":[1]})", "invalid IPC message: `args` must be an object", "8"},
      {R"([1,2])", "invalid IPC message: not an object", "null"},
      // Whatever the text holds, the id survives when the envelope can be walked.
      {R"({"id":9,"cmd":"x"} trailing)", "invalid IPC message: invalid json", "9"},
  };
  for (const auto& c : cases) {
    zr::json::Value id;
    auto msg = zr::shell::parse_bridge_message(c.text, id);
    EXPECT_EQ(zr::json::compact(id), c.id) << c.text;
    if (c.error) {
      ASSERT_FALSE(msg.ok()) << c.text;
      EXPECT_EQ(msg.error(), c.error);
    } else {
      ASSERT_TRUE(msg.ok()) << c.text;
      EXPECT_TRUE(msg->args.is_object());
    }
  }
}

// A message whose arguments cannot be read is still answered with its own
// id, and the answer says which argument was wrong.
TEST(BridgeMessage, UnreadableArgumentsKeepTheIdAndAreNamed) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string deep_object = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += R"({"a":)";
    s += "1";
    s += std::string(100000, '}');
    return s;
  }();
  struct Case {
    std::string text, error, id;
  };
  const std::vector<Case> cases = {
      {R"({"id":2,"cmd":"rewards_ledger_read","args":{"wallet":"0x44\ud800"}})", "invalid text in argument `wallet`",
       "2"},
      {R"({"id":3,"cmd":"x","args":{"a":1,"name":"\udc00 tail"}})", "invalid text in argument `name`", "3"},
      {std::string(R"({"id":4,"cmd":"x","args":{"text":"a)") + '\0' + R"(b"}})", "invalid text in argument `text`",
       "4"},
      {std::string(R"({"id":5,"cmd":"x","args":{"bytes":")") + "\xff\xfe" + R"("}})",
       "invalid text in argument `bytes`", "5"},
      {R"({"id":6,"cmd":"x","args":{"n":)" + deep + "}}", "arguments nested too deeply", "6"},
      {R"({"id":7,"cmd":"x","args":)" + deep_object + "}", "arguments nested too deeply", "7"},
      {R"({"id":"s1","cmd":"x","args":{"ok":1,"bad":[1,"\ud83d"]}})", "invalid text in argument `bad`", "\"s1\""},
      // A text cut short inside an argument, as a conversion that stops at a
      // bad character leaves it.
      {R"({"id":8,"cmd":"x","args":{"wallet":"0x44)", "invalid text in argument `wallet`", "8"},
      // A name that is not one a command could have is not repeated.
      {R"({"id":9,"cmd":"x","args":{"a b":"\ud800"}})", "invalid text in an argument", "9"},
      {R"({"id":10,"cmd":"x","args":{")" + std::string(100, 'k') + R"(":"\ud800"}})", "invalid text in an argument",
       "10"},
      {R"({"id":11,"cmd":"x","args":{"\ud800":1}})", "invalid text in an argument", "11"},
      // An id that is not a number or a text is not taken.
      {R"({"id":{"x":1},"cmd":"x","args":{"w":"\ud800"}})", "invalid text in argument `w`", "null"},
      {R"(not json)", "invalid IPC message: invalid json", "null"},
  };
  for (const auto& c : cases) {
    zr::json::Value id;
    auto msg = zr::shell::parse_bridge_message(c.text, id);
    const std::string shown = c.text.substr(0, 80);
    ASSERT_FALSE(msg.ok()) << shown;
    EXPECT_EQ(msg.error(), c.error) << shown;
    EXPECT_EQ(zr::json::compact(id), c.id) << shown;
  }
}

TEST(BridgeMessage, AnswersAndEventsAreValidScriptText) {
  EXPECT_EQ(zr::shell::bridge_answer(zr::json::Value(2), true, "false"), R"({"id":2,"ok":false})");
  EXPECT_EQ(zr::shell::bridge_answer(zr::json::Value(2), false, "Command \"x\" not found"),
            R"({"id":2,"err":"Command \"x\" not found"})");
  EXPECT_EQ(zr::shell::command_not_found("nope"), "Command nope not found");
  // A hostile event name cannot break out of its string literal.
  EXPECT_EQ(zr::shell::event_script("a\");alert(1);//", "{}"),
            R"(window.__zrEvent&&window.__zrEvent("a\");alert(1);//",{}))");
}

}  // namespace
