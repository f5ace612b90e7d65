/*
 * Sends the lifecycle commands through a real Dispatcher, and calls the run events and the
 * watchdog directly, then reads the journal file for what they left. Tasks run inline, so the
 * answer and the line both exist when call() returns. The journal path is published for the whole
 * process and shared by the tests, which is why SetUp and the loops delete the file before they
 * count lines. Order is checked by counting the lines in the file at the moment a callback runs.
 */
#include "crash_report/lifecycle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "commands/window_rules.h"
#include "crash_report/journal.h"

namespace {

using json = nlohmann::json;
constexpr const char* kAppPage = "zentavrill://app/index.html";

struct Answer {
  bool ok;
  std::string text;
};

// Runs the task on the caller's thread before spawn returns. call() relies on this, because it
// looks at the answer right after the dispatch.
struct InlineRuntime final : zr::cmd::TaskRuntime {
  void spawn(std::function<void()> task) override { task(); }
};

class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    // One data folder for the whole program: the path is published once.
    static const std::filesystem::path data =
        std::filesystem::temp_directory_path() / ("zr-lifecycle-" + std::to_string(::getpid()));
    zr::journal::publish_journal_path(data);
    // Dereferenced without a check, so the path has to be published first.
    journal_ = *zr::journal::journal_path();
    // The folder outlives each test, so the lines of the one before have to go.
    std::filesystem::remove(journal_);
    zr::journal::LifecycleRowsDeps deps;
    deps.stop_reporter = [this] {
      stopped_after_.push_back(records().size());  // how many lines were in the file when the reporter stopped
    };
    dispatcher_ = std::make_unique<zr::cmd::Dispatcher>(zr::cmd::table_of(zr::journal::lifecycle_rows(deps)), rules_,
                                                        std::make_shared<InlineRuntime>(),
                                                        [](std::function<void()> fn) { fn(); });
  }

  // A missing file gives an empty list, because reading from a stream that failed to open ends at
  // once. Tests use that to show that nothing was written.
  std::vector<json> records() const {
    std::vector<json> out;
    std::ifstream in(journal_);
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }

  Answer call(std::string_view name, zr::json::Value args, std::string label) {
    std::optional<Answer> answer;
    // The reply writes into a local variable by reference, so it must be used before call()
    // returns.
    zr::shell::Reply reply([&answer](bool ok, std::string text) { answer = Answer{ok, std::move(text)}; });
    const zr::shell::Caller caller{std::move(label), kAppPage, {}};
    // "not handled" means that the dispatcher did not take the command, "unanswered" that it did
    // but no reply came. Neither text can pass for a real answer.
    if (!dispatcher_->dispatch(name, args, caller, reply)) return {false, "not handled"};
    return answer.value_or(Answer{false, "unanswered"});
  }

  std::filesystem::path journal_;
  std::vector<std::size_t> stopped_after_;
  // gone_, rules_ and dispatcher_ are each built from the one before, so they must be declared in
  // this order; they are destroyed in reverse.
  zr::rules::MainWindowGone gone_;
  zr::rules::WindowRules rules_{zr::rules::PageTrust::AppOnly, gone_};
  std::unique_ptr<zr::cmd::Dispatcher> dispatcher_;
};

TEST_F(Lifecycle, ShutdownIntentIsWrittenAtOnceExceptForStatsWindowsAndBadArguments) {
  struct Case {
    const char* label;
    zr::json::Value args;
    bool ok;
    std::optional<std::string> reason;  // the line written, if any
  };
  // The window labelled radar-1 gets the same success as main but leaves no line. A missing reason
  // and one that is not a string both fail, also without a line.
  const std::vector<Case> cases = {
      {"main", {{"reason", "close-threw"}}, true, "close-threw"},
      {"market::::1", {{"reason", "eula-declined"}}, true, "eula-declined"},
      {"radar-1", {{"reason", "close-threw"}}, true, std::nullopt},
      {"main", json::object(), false, std::nullopt},
      {"main", {{"reason", 3}}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.args.dump());
    std::filesystem::remove(journal_);
    const Answer a = call("record_shutdown_intent", c.args, c.label);
    EXPECT_EQ(a.ok, c.ok) << a.text;
    if (c.ok) {
      EXPECT_EQ(a.text, "null");
    }
    const auto r = records();
    // Has to stop the test on a wrong count, since r[0] is read below.
    ASSERT_EQ(r.size(), c.reason ? 1u : 0u);
    if (!c.reason) continue;
    EXPECT_EQ(r[0]["k"], "intent");
    EXPECT_EQ(r[0]["reason"], *c.reason);
    EXPECT_TRUE(r[0].contains("t") && r[0].contains("sid"));
  }
}

// With 62 letters the three-byte sign would end at byte 65, so it goes as a whole and 62 bytes
// remain. With 61 it ends exactly at 64 and stays, and only the "b" is cut.
TEST_F(Lifecycle, AnIntentReasonIsCutAt64BytesOnACharacterBoundary) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {std::string(64, 'a'), std::string(64, 'a')},
      {std::string(65, 'a'), std::string(64, 'a')},
      {std::string(62, 'a') + euro, std::string(62, 'a')},  // 65 bytes: the whole character goes
      {std::string(61, 'a') + euro + "b", std::string(61, 'a') + euro},
  };
  for (const auto& c : cases) EXPECT_EQ(zr::journal::intent_reason(c.in), c.out);
  // The same limit has to hold for a reason that arrives through the command, not only for a
  // direct call.
  call("record_shutdown_intent", {{"reason", std::string(1000, 'z')}}, "main");
  EXPECT_EQ(records().at(0)["reason"], std::string(64, 'z'));
}

TEST_F(Lifecycle, PrepareUpdaterInstallWritesTheIntentBeforeStoppingTheReporterAndOnlyFromMain) {
  const Answer refused = call("prepare_updater_install", json::object(), "market::::1");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "Restricted to main window");
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(stopped_after_.empty());
  // Success without effect: this window is told "null", yet no line is written and the reporter
  // keeps running. The market window above is refused with an error instead.
  const Answer stats = call("prepare_updater_install", json::object(), "radar-1");
  EXPECT_TRUE(stats.ok);
  EXPECT_EQ(stats.text, "null");
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(stopped_after_.empty());

  const Answer a = call("prepare_updater_install", json::object(), "main");
  EXPECT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "null");
  const auto r = records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["reason"], "updater-install");
  // A single entry of value 1: the reporter was stopped once, with one line in the file.
  EXPECT_EQ(stopped_after_, std::vector<std::size_t>{1});  // the line was already in the file
}

TEST_F(Lifecycle, TheExitRecordIsWrittenOnceCleanOnlyAfterARequestAndAfterTheSlotsAreSaved) {
  using zr::journal::RunEvent;
  struct Case {
    std::vector<RunEvent> events;
    std::vector<std::string> reasons;
    int flushes;
    int exit_flush;  // the flush of the first exit, -1 without one
  };
  // Each ExitRequested and each Exit saves the slots, repeats included, while Other does not. In
  // the third case the two requests are flushes 0 and 1 and the first exit is flush 2. The second
  // exit saves a fourth time but adds no record.
  const std::vector<Case> cases = {
      {{RunEvent::ExitRequested, RunEvent::Exit}, {"clean"}, 2, 1},
      {{RunEvent::Exit}, {"session-end"}, 1, 0},
      {{RunEvent::ExitRequested, RunEvent::ExitRequested, RunEvent::Exit, RunEvent::Exit}, {"clean"}, 4, 2},
      {{RunEvent::Other, RunEvent::ExitRequested}, {}, 1, -1},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    std::filesystem::remove(journal_);
    // New for each case, because the flags carry the earlier request and the exit already written
    // from one event to the next.
    zr::journal::RunFlags flags;
    int flushes = 0;
    std::vector<std::size_t> lines_at_flush;
    const zr::journal::FlushSlots flush = [&] {
      ++flushes;
      // The number of lines at each save; 0 at the first exit's save shows that its record came
      // later.
      lines_at_flush.push_back(records().size());
      return true;
    };
    for (RunEvent e : cases[i].events) zr::journal::on_run_event(e, flush, flags);
    EXPECT_EQ(flushes, cases[i].flushes);
    std::vector<std::string> reasons;
    for (const auto& r : records()) {
      EXPECT_EQ(r["k"], "exit");
      reasons.push_back(r["reason"]);
    }
    EXPECT_EQ(reasons, cases[i].reasons);
    if (cases[i].exit_flush >= 0) {
      // The slots are saved before the exit record is written.
      EXPECT_EQ(lines_at_flush.at(static_cast<std::size_t>(cases[i].exit_flush)), 0u);
    }
  }
}

TEST_F(Lifecycle, TheNoWindowRecordGoesStraightToTheFileOnlyWhenSetupHasNotRunBy12Seconds) {
  auto queue = std::make_shared<zr::journal::Queue>();
  // Published for the whole process, so a record sent through the queue instead of the file would
  // turn up here.
  zr::journal::publish_journal_sender(queue);  // the program's only sender: nothing may reach it
  for (bool setup_ran : {true, false}) {
    SCOPED_TRACE(setup_ran);
    std::filesystem::remove(journal_);
    std::atomic<bool> ran{false};
    std::chrono::milliseconds slept{0};
    zr::journal::no_window_watchdog(
        [&](std::chrono::milliseconds d) {
          slept += d;
          // Set during the sleep, so the watchdog has to read the flag after waiting. A value read
          // beforehand would give a false record when setup ran in time.
          ran = setup_ran;  // setup may run while the watchdog sleeps
        },
        ran);
    // The sum of all sleeps, so it holds for one long wait as well as for several short ones.
    EXPECT_EQ(slept, std::chrono::milliseconds(12000));
    const auto r = records();
    if (setup_ran) {
      EXPECT_TRUE(r.empty());
      continue;
    }
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["k"], "nowindow");
    EXPECT_EQ(r[0]["after"], 12);
    EXPECT_TRUE(r[0].contains("t") && r[0].contains("sid"));
  }
  // The deadline is now, so this only looks whether a record is waiting and does not block.
  EXPECT_FALSE(queue->receive_until(std::chrono::steady_clock::now()));
}

}  // namespace
