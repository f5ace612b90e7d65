/*
 * Calls clipboard_read_for_paste through a dispatcher with a fake clipboard and checks the answer
 * together with what was done to the clipboard. The task runtime and the hop to the main thread
 * both run their function at once, so the answer is there when dispatch returns. Refusals for the
 * wrong window, an inactive window or a set session come before the clipboard is read. The text is
 * then judged, and emptying is tried only for a key and only when the caller asked for it.
 */
#include "clipboard_paste/clipboard_rows.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "clipboard_paste/paste_check.h"
#include "commands/dispatcher.h"
#include "commands/window_rules.h"

namespace zr::clipboard_paste {
namespace {

using Kind = platform::ClipboardRead::Kind;

constexpr const char* kAppPage = "zentavrill://app/index.html";
// A test-only key shape; no wallet ever held it.
const std::string kKey = "0x" + std::string(64, 'c');

struct InlineRuntime final : cmd::TaskRuntime {
  void spawn(std::function<void()> task) override { task(); }
};

struct Answer {
  bool ok;
  std::string text;
};

// The defaults make up the case that succeeds: main window, active, no session, a key with a
// newline, clear asked for. Each row names only what differs, in the order of the fields, as
// designated initialisers require.
struct Case {
  const char* name;
  bool session_set = false;
  bool active = true;
  std::string label = "main";
  Kind read = Kind::Text;
  std::string content = kKey + "\n";
  bool clear = true;
  bool empties = true;
  // Expected:
  std::string answer;  // the refusal text, or the JSON answer
  bool ok = true;
  int reads = 1;
  // Counts attempts, not successes: when emptying fails it is still 1, while the answer says
  // cleared is false.
  int empty_calls = 1;
};

class ClipboardCommand : public ::testing::TestWithParam<Case> {};

TEST_P(ClipboardCommand, ReadsOnlyForTheSignInPageAndEmptiesOnlyAfterAKey) {
  const Case& c = GetParam();
  auto clipboard = std::make_shared<platform::FakeClipboard>();
  clipboard->answer = c.read;
  clipboard->content = SecretString(c.content);
  clipboard->empties = c.empties;
  ClipboardRowsDeps deps;
  deps.clipboard = clipboard;
  deps.window_is_active = [&c](const std::string& label) -> Result<bool> {
    if (label == "gone") return fail("no window labelled gone");
    return c.active;
  };
  deps.auth_session_set = [&c] { return c.session_set; };
  deps.read_deadline = std::chrono::milliseconds(50);

  rules::MainWindowGone gone;
  rules::WindowRules rules{rules::PageTrust::AppOnly, gone};
  cmd::Dispatcher dispatcher(cmd::table_of(clipboard_rows(std::move(deps))), rules, std::make_shared<InlineRuntime>(),
                             [](std::function<void()> fn) { fn(); });
  std::optional<Answer> answer;
  shell::Reply reply([&answer](bool ok, std::string text) { answer = Answer{ok, std::move(text)}; });
  const shell::Caller caller{c.label, kAppPage, {}};
  json::Value args{{"clear", c.clear}};
  // True means the command was recognised; a refusal arrives through the reply, so this holds for
  // the refused cases too.
  ASSERT_TRUE(dispatcher.dispatch("clipboard_read_for_paste", args, caller, reply));
  ASSERT_TRUE(answer.has_value());

  EXPECT_EQ(answer->ok, c.ok) << answer->text;
  if (c.ok) {
    // Compared as parsed JSON, so key order and spacing do not count.
    EXPECT_EQ(nlohmann::json::parse(answer->text), nlohmann::json::parse(c.answer));
  } else {
    EXPECT_EQ(answer->text, c.answer);
  }
  EXPECT_EQ(clipboard->reads, c.reads);
  EXPECT_EQ(clipboard->empty_calls, c.empty_calls);
  // A call refused before the read leaves no deadline to check.
  if (c.reads > 0) {
    EXPECT_EQ(clipboard->last_deadline, std::chrono::milliseconds(50));
  }
  // No refusal repeats what the clipboard held.
  if (!c.ok) {
    EXPECT_EQ(answer->text.find(std::string(64, 'c')), std::string::npos);
  }
}

// In a raw string \n stays a backslash and an n, which JSON reads as the newline that follows the
// key in the default content.
const std::string kKeyAnswer = R"({"text":")" + kKey + R"(\n","cleared":true})";

INSTANTIATE_TEST_SUITE_P(
    Table, ClipboardCommand,
    ::testing::Values(
        Case{.name = "KeyUntrimmedAndCleared", .answer = kKeyAnswer},
        Case{.name = "KeyKeptWithoutClear",
             .clear = false,
             .answer = R"({"text":")" + kKey + R"(\n","cleared":false})",
             .empty_calls = 0},
        Case{.name = "EmptyingFails", .empties = false, .answer = R"({"text":")" + kKey + R"(\n","cleared":false})"},
        Case{.name = "NotAKeyLeavesTheClipboard",
             .content = "hello",
             .answer = std::string(kNotAKey),
             .ok = false,
             .empty_calls = 0},
        Case{.name = "BlankIsNull", .content = " \n", .answer = R"({"text":null,"cleared":false})", .empty_calls = 0},
        Case{.name = "NoTextIsNull",
             .read = Kind::NoText,
             .answer = R"({"text":null,"cleared":false})",
             .empty_calls = 0},
        Case{.name = "NoAnswerInTime",
             .read = Kind::Failed,
             .answer = std::string(kUnreadable),
             .ok = false,
             .empty_calls = 0},
        Case{.name = "SignedInSessionRefused",
             .session_set = true,
             .answer = std::string(kRestricted),
             .ok = false,
             .reads = 0,
             .empty_calls = 0},
        Case{.name = "InactiveCallerRefused",
             .active = false,
             .answer = std::string(kRestricted),
             .ok = false,
             .reads = 0,
             .empty_calls = 0},
        Case{.name = "MarketWindowRefusedByTheRule",
             .label = "1:::marketView",
             .answer = std::string(rules::kRestrictedToMain),
             .ok = false,
             .reads = 0,
             .empty_calls = 0}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zr::clipboard_paste
