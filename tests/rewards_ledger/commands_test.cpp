/*
 * Sends the ledger commands through a dispatcher built from the command rows and checks the exact
 * text a page would get back. Tasks and callbacks run inline, so the reply is set before `call`
 * returns and no test has to wait. A fake platform points the data folder at a per-test directory,
 * and `build` replaces the dispatcher when a test supplies its own jobs.
 */
#include "rewards_ledger/ledger_rows.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

#include "platform/platform.h"

namespace zr::ledger {
namespace {

namespace fs = std::filesystem;

const std::string kWallet = "0x" + std::string(40, 'b');
constexpr const char* kAppPage = "zentavrill://app/index.html";

struct Answer {
  bool ok;
  std::string text;
};

// Runs the task inside spawn. `call` captures a local variable by reference in its reply, so a
// task that ran later would write to a variable that is gone.
struct InlineRuntime final : cmd::TaskRuntime {
  void spawn(std::function<void()> task) override { task(); }
};

class LedgerCommandsTest : public ::testing::Test {
 protected:
  // The process id and test name keep parallel runs apart. The folder is removed first in case an
  // earlier run with the same id left one behind.
  LedgerCommandsTest() {
    root_ = fs::temp_directory_path() / ("ledger-cmd-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    platform_.environment["XDG_DATA_HOME"] = root_.string();
    build({});
  }
  ~LedgerCommandsTest() override { fs::remove_all(root_); }

  void build(LedgerRowsDeps deps) {
    // Asks the platform at call time instead of storing a path, so a test can clear the
    // environment after the build and see the missing-folder answer.
    deps.app_data_dir = [this] { return platform_.app_data_dir(); };
    cmd::CommandTable table = cmd::table_of(rewards_ledger_rows(std::move(deps)));
    dispatcher_ = std::make_unique<cmd::Dispatcher>(std::move(table), rules_, std::make_shared<InlineRuntime>(),
                                                    [](std::function<void()> fn) { fn(); });
  }

  // Two made-up texts mark failures of the dispatch itself: "not handled" when the dispatcher
  // declines the command, "unanswered" when it accepts but has not replied by the time it returns.
  Answer call(std::string_view name, json::Value args, std::string label = "main") {
    std::optional<Answer> answer;
    shell::Reply reply([&answer](bool ok, std::string text) { answer = Answer{ok, std::move(text)}; });
    const shell::Caller caller{std::move(label), kAppPage, {}};
    if (!dispatcher_->dispatch(name, args, caller, reply)) return {false, "not handled"};
    return answer.value_or(Answer{false, "unanswered"});
  }

  fs::path ledger_file() const { return root_ / "com.zentavrill.ridivedaza" / "rewards" / (kWallet + ".json"); }

  // Uses the real time because the fixture sets no clock; a fixed timestamp would one day fall
  // outside the window.
  static json::Value entry_now() {
    return {{"type", "REWARD"}, {"usdcSize", 1.5}, {"timestamp", unix_seconds_now()}, {"transactionHash", "0xab"}};
  }

  fs::path root_;
  platform::FakePlatform platform_;
  rules::MainWindowGone gone_;
  // Must stay below `gone_`, since members are constructed in declaration order and this one is
  // given it.
  rules::WindowRules rules_{rules::PageTrust::AppOnly, gone_};
  std::unique_ptr<cmd::Dispatcher> dispatcher_;
};

TEST_F(LedgerCommandsTest, MergeThenRead) {
  // The leading space, the 0X prefix and the capital digits must all normalize away, so that this
  // lands in the same file as `kWallet`.
  const Answer merged =
      call("rewards_ledger_merge", {{"wallet", " 0X" + std::string(40, 'B')}, {"entries", {entry_now()}}});
  ASSERT_TRUE(merged.ok) << merged.text;
  const Answer read = call("rewards_ledger_read", {{"wallet", kWallet}});
  ASSERT_TRUE(read.ok) << read.text;
  EXPECT_EQ(nlohmann::json::parse(read.text), nlohmann::json::parse(merged.text));
  EXPECT_EQ(nlohmann::json::parse(read.text).size(), 1u);
  EXPECT_TRUE(fs::exists(ledger_file()));
}

// The page gets the ledger's own text: its key order and number forms, not
// the bridge's sorted keys and "1e-07".
TEST_F(LedgerCommandsTest, AnswersKeepTheLedgerText) {
  json::Value tiny = entry_now();
  tiny["usdcSize"] = 1e-7;
  tiny["transactionHash"] = "0xcd";
  json::Value whole = entry_now();
  // Goes in as an integer and comes back as 12.0, because the size is held as a double.
  whole["usdcSize"] = 12;
  const Answer merged = call("rewards_ledger_merge", {{"wallet", kWallet}, {"entries", {tiny, whole}}});
  ASSERT_TRUE(merged.ok) << merged.text;
  const std::string ts = std::to_string(tiny["timestamp"].get<std::int64_t>());
  EXPECT_EQ(merged.text, R"([{"type":"REWARD","usdcSize":1e-7,"timestamp":)" + ts +
                             R"(,"transactionHash":"0xcd"},{"type":"REWARD","usdcSize":12.0,"timestamp":)" + ts +
                             R"(,"transactionHash":"0xab"}])");
  EXPECT_EQ(call("rewards_ledger_read", {{"wallet", kWallet}}).text, merged.text);
}

TEST_F(LedgerCommandsTest, ChecksInOrder) {
  const std::string merge = "rewards_ledger_merge";
  // Compares only the start, which leaves the detail after the argument name free to vary.
  const auto starts = [](const Answer& a, std::string_view prefix) { return !a.ok && a.text.starts_with(prefix); };
  // Arguments before the window rule.
  EXPECT_TRUE(starts(call("rewards_ledger_read", json::Value::object(), "m:::1"), "invalid args `wallet`"));
  EXPECT_EQ(call("rewards_ledger_read", {{"wallet", kWallet}}, "m:::1").text, "Restricted to main window");
  // Only an array will do: null, an object and a string that merely contains array text are all
  // refused, from either window.
  for (const json::Value& bad : {json::Value(nullptr), json::Value::object(), json::Value("[]")}) {
    EXPECT_TRUE(starts(call(merge, {{"wallet", kWallet}, {"entries", bad}}), "invalid args `entries`")) << bad;
    EXPECT_TRUE(starts(call(merge, {{"wallet", kWallet}, {"entries", bad}}, "m:::1"), "invalid args `entries`"));
  }
  // Both arguments are wrong and the error names the wallet, so the wallet is checked first.
  EXPECT_TRUE(starts(call(merge, {{"wallet", 5}, {"entries", nullptr}}), "invalid args `wallet`"));
  EXPECT_EQ(call(merge, {{"wallet", kWallet}, {"entries", {entry_now()}}}, "m:::1").text, "Restricted to main window");
  EXPECT_FALSE(fs::exists(ledger_file()));

  // With no data folder, "0x12" still gets the wallet error, so the wallet's form is checked
  // before the folder is looked up. The valid wallet after it gets as far as the folder error.
  platform_.environment.clear();
  EXPECT_EQ(call(merge, {{"wallet", "0x12"}, {"entries", json::Value::array()}}).text, kInvalidWallet);
  EXPECT_EQ(call(merge, {{"wallet", kWallet}, {"entries", json::Value::array()}}).text, kNoStorageDir);
  EXPECT_EQ(call("rewards_ledger_read", {{"wallet", kWallet}}).text, kNoStorageDir);

  // The folder is still missing, yet the window rule answers, so it runs before the lookup. The
  // label "main" no longer helps once this is set.
  gone_.set();
  EXPECT_EQ(call("rewards_ledger_read", {{"wallet", kWallet}}).text, "Restricted to main window");
}

TEST_F(LedgerCommandsTest, AJobWithoutAResult) {
  LedgerRowsDeps deps;
  // A job that throws must still lead to a reply, with the fixed text and not the exception's own
  // message.
  deps.read_job = [](const fs::path&, const std::string&) -> std::vector<RewardEntry> {
    throw std::runtime_error("x");
  };
  deps.merge_job = [](const fs::path&, const std::string&, const nlohmann::json&) -> Result<std::vector<RewardEntry>> {
    throw std::runtime_error("x");
  };
  build(std::move(deps));
  EXPECT_EQ(call("rewards_ledger_read", {{"wallet", kWallet}}).text, kReadFailed);
  EXPECT_EQ(call("rewards_ledger_merge", {{"wallet", kWallet}, {"entries", json::Value::array()}}).text, kWriteFailed);
}

}  // namespace
}  // namespace zr::ledger
