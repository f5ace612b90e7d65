/*
 * Drives the start-up sequence against a host that only writes down what it is asked to do, so
 * step order, warnings and exit codes can be compared without a real window, thread or crash
 * reporter. A test picks the steps that fail, calls run(), then reads the recorded lists. The
 * tests at the end call the wall-clock conversion and the fatal-error path directly, without the
 * host.
 */
#include "main/startup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_state/fatal.h"
#include "app_state/process_state.h"

namespace {

using zr::Status;
using zr::app::CrashReporting;
using zr::app::StartupHost;

// Thrown by the host's fatal(), which must not return: the exception unwinds out of run_startup
// and carries the message to the test.
struct FatalCalled : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Records every step; any step can be made to fail.
class RecordingHost final : public StartupHost, public CrashReporting {
 public:
  std::vector<std::string> steps;
  std::vector<std::string> warnings;
  // Compared with the whole recorded name, so "reporter:normal" leaves server mode working. An
  // entry has an effect only on steps that go through step().
  std::vector<std::string> failing;  // step names that fail
  std::size_t stack_seen = 0;
  bool thread_fails = false;

  bool fails(const std::string& step) const {
    for (const auto& f : failing)
      if (f == step) return true;
    return false;
  }
  // The name is recorded before the failure is decided, so a failed step still shows in `steps`.
  // The error text, e.g. "reporter:normal failed", is what the warning tests look for.
  Status step(const std::string& name) {
    steps.push_back(name);
    if (fails(name)) return zr::fail(name + " failed");
    return {};
  }

  Status remove_env(const char* name) override { return step(std::string("remove_env:") + name); }
  // The host is its own crash reporting, so the reporter's steps land in the same list and their
  // order against the other steps can be checked.
  CrashReporting& crash_reporting() override { return *this; }
  void set_up_client() override { steps.push_back("client"); }
  Status start_reporter(bool server) override { return step(server ? "reporter:server" : "reporter:normal"); }
  void find_reporter_child() override { steps.push_back("find_child"); }
  void end_reporter_child() override { steps.push_back("end_child"); }
  void set_clocks() override { steps.push_back("clocks"); }
  void open_journal() override { steps.push_back("journal"); }
  Status keep_awake() override { return step("keep_awake"); }
  Status raise_priority() override { return step("priority"); }
  Status opt_out_of_throttling() override { return step("throttling"); }
  Status start_no_window_watchdog() override { return step("watchdog"); }
  void register_schemes() override { steps.push_back("schemes"); }
  void register_plugins() override { steps.push_back("plugins"); }
  void register_states() override { steps.push_back("states"); }
  void register_handlers() override { steps.push_back("handlers"); }
  // The body runs on the calling thread: the lists need no lock, and a FatalCalled thrown inside
  // reaches the test. With thread_fails set, neither "thread" nor the body's steps are recorded.
  Status run_on_thread_with_stack(std::size_t stack, const std::function<void()>& body) override {
    stack_seen = stack;
    if (thread_fails) return zr::fail("no thread");
    steps.push_back("thread");
    body();
    return {};
  }
  Status build_context() override { return step("context"); }
  // An exit code unlike the 0 of server mode and the 101 of a failed context, so a 7 from run()
  // can only have come through the loop.
  int run_event_loop() override {
    steps.push_back("loop");
    return 7;
  }
  void warn(std::string_view line) override { warnings.emplace_back(line); }
  [[noreturn]] void fatal(std::string message) override { throw FatalCalled(message); }
};

// The default arguments hold the program name alone, which selects normal mode.
int run(RecordingHost& host, std::vector<const char*> args = {"zentavrill-ridivedaza"}) {
  return zr::app::run_startup(args, host);
}

// The steps of a normal run whose reporter starts. "end_child" is absent because it follows only a
// failed reporter start.
const std::vector<std::string> kFullOrder = {"remove_env:WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
                                             "client",
                                             "reporter:normal",
                                             "find_child",
                                             "clocks",
                                             "journal",
                                             "keep_awake",
                                             "priority",
                                             "throttling",
                                             "watchdog",
                                             "schemes",
                                             "plugins",
                                             "states",
                                             "handlers",
                                             "thread",
                                             "context",
                                             "loop"};

TEST(StartupMode, SwitchMatchesOnlyItsWholeTwentyThreeBytesAsText) {
  struct Case {
    std::string arg;
    bool server;
  };
  // The match is a byte-exact prefix test, so anything may follow the switch, but the argument as
  // a whole must be valid UTF-8: a trailing \xff turns a match into a refusal, while "=\xc3\xa9",
  // a well-formed two-byte character, does not.
  const Case cases[] = {
      {"--crash-reporter-server", true},
      {"--crash-reporter-server=x", true},
      {"--crash-reporter-server-anything at all", true},
      {"--crash-reporter-serve", false},  // 22 bytes
      {"-crash-reporter-server", false},
      {" --crash-reporter-server", false},
      {"--Crash-reporter-server", false},
      {"--crash-reporter-server\xff", false},      // not text
      {"--crash-reporter-server\xc0\xaf", false},  // overlong form is not text either
      {"--crash-reporter-server=\xc3\xa9", true},
  };
  for (const auto& c : cases) EXPECT_EQ(zr::app::is_crash_reporter_server_arg(c.arg), c.server) << c.arg;

  // The program's own path counts as an argument too.
  const char* own_path[] = {"--crash-reporter-server"};
  EXPECT_TRUE(zr::app::has_crash_reporter_server_arg(own_path));
}

TEST(StartupSequence, RunsEveryStepInOrderAndEndsWithTheLoop) {
  RecordingHost host;
  EXPECT_EQ(run(host), 7);
  EXPECT_EQ(host.steps, kFullOrder);
  EXPECT_EQ(host.stack_seen, 8u * 1024u * 1024u);
  EXPECT_TRUE(host.warnings.empty());
}

TEST(StartupSequence, ServerModeExitsZeroBeforeAnyWindowWhateverTheReporterDid) {
  for (bool reporter_fails : {false, true}) {
    RecordingHost host;
    if (reporter_fails) host.failing = {"reporter:server"};
    EXPECT_EQ(run(host, {"app", "--crash-reporter-server=42"}), 0);
    // After a failure, server mode stops at the reporter step and does not look for a child,
    // unlike normal mode, which finds the child and ends it.
    EXPECT_EQ(host.steps.back(), reporter_fails ? "reporter:server" : "find_child");
    for (const auto& s : host.steps) EXPECT_NE(s, "loop");
    EXPECT_EQ(host.warnings.size(), reporter_fails ? 1u : 0u);
  }
}

TEST(StartupSequence, AReporterFailureEndsTheHalfStartedChildAndGoesOn) {
  RecordingHost host;
  host.failing = {"reporter:normal"};
  EXPECT_EQ(run(host), 7);
  ASSERT_EQ(host.warnings.size(), 1u);
  EXPECT_EQ(host.warnings[0], "[WARN] native crash reporter unavailable: reporter:normal failed");
  // "remove_env" and "client" take indexes 0 and 1, so the range from 2 up to 5 holds the
  // reporter's start and the two steps that follow its failure.
  EXPECT_EQ(std::vector<std::string>(host.steps.begin() + 2, host.steps.begin() + 5),
            (std::vector<std::string>{"reporter:normal", "find_child", "end_child"}));
}

TEST(StartupSequence, PowerAndPriorityFailuresOnlyWarn) {
  RecordingHost host;
  host.failing = {"keep_awake", "priority", "throttling"};
  EXPECT_EQ(run(host), 7);
  // The warnings come in the order of the steps, one for each failure. The step list still equals
  // the full order, since failed steps are recorded and none after them is skipped.
  EXPECT_EQ(host.warnings, (std::vector<std::string>{
                               "[WARN] SetThreadExecutionState failed",
                               "[WARN] SetPriorityClass failed",
                               "[WARN] SetProcessInformation (PowerThrottling) failed - not critical, maybe Win7/8",
                           }));
  EXPECT_EQ(host.steps, kFullOrder);
}

TEST(StartupSequence, FatalSteps) {
  struct Case {
    const char* failing;
    bool thread_fails;
    const char* message_start;
  };
  const Case cases[] = {
      {"remove_env:WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", false,
       "cannot remove WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"},
      {"watchdog", false, "cannot start the no-window watchdog"},
      {"", true, "unable to create thread with 8MiB stack"},
  };
  for (const auto& c : cases) {
    RecordingHost host;
    host.failing = {c.failing};
    host.thread_fails = c.thread_fails;
    try {
      run(host);
      // Reached only if run() returns, which means that the failure did not go through fatal().
      ADD_FAILURE() << "no fatal error for " << c.failing;
    } catch (const FatalCalled& e) {
      // rfind with position 0 can match only at the start, so this is a prefix test that leaves
      // the rest of the message open.
      EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0u) << e.what();
    }
    for (const auto& s : host.steps) EXPECT_NE(s, "loop");
  }
}

TEST(StartupSequence, AFailedContextBuildExits101WithOneLine) {
  RecordingHost host;
  host.failing = {"context"};
  // The same code as a fatal error on the main thread, but reached by returning: FatalCalled is
  // not thrown here, and the single warning is the only output.
  EXPECT_EQ(run(host), 101);
  ASSERT_EQ(host.warnings.size(), 1u);
  EXPECT_NE(host.warnings[0].find("application context failed during creation"), std::string::npos);
  EXPECT_NE(host.steps.back(), "loop");
}

TEST(ProcessClocks, WallStartOnlyAtOrAfterTheEpoch) {
  using std::chrono::system_clock;
  // A default time_point is the epoch itself, which counts as a valid start of 0 ms; one
  // millisecond earlier the result must test false.
  EXPECT_EQ(zr::app::wall_ms_since_epoch(system_clock::time_point{}), 0u);
  EXPECT_EQ(zr::app::wall_ms_since_epoch(system_clock::time_point{std::chrono::milliseconds(1234)}), 1234u);
  EXPECT_FALSE(zr::app::wall_ms_since_epoch(system_clock::time_point{} - std::chrono::milliseconds(1)));
}

TEST(FatalPath, ChainRunsNewestFirstAndEndsOnlyAThreadElsewhere) {
  std::vector<std::string> order;
  zr::app::install_fatal_handler([&](const zr::app::FatalInfo&) { order.push_back("older"); });
  // Installed last, so it runs first. It records its name before throwing, which lets the final
  // order show both that it ran and that the older handler still followed.
  zr::app::install_fatal_handler([&](const zr::app::FatalInfo&) {
    order.push_back("newer");
    throw std::runtime_error("a failing handler");  // must not stop the older one
  });
  // Pretend the main thread is another one, so fatal() ends only this thread.
  zr::app::MAIN_THREAD_ID().store(zr::app::current_os_thread_id() + 1);
  // With the stored id one above this thread's own, fatal() takes this for a secondary thread and
  // throws FatalError, which would end only that thread.
  EXPECT_THROW(zr::app::fatal("boom"), zr::app::FatalError);
  // Left in place, the pretend id would make a further fatal() on this thread throw instead of
  // ending the process.
  zr::app::MAIN_THREAD_ID().store(0);
  EXPECT_EQ(order, (std::vector<std::string>{"newer", "older"}));
}

// EXPECT_EXIT runs the call in a child process, so the exit does not end the test program, and
// matches the text against the child's stderr. GoogleTest runs suites whose names end in
// "DeathTest" before the others.
TEST(FatalPathDeathTest, OnTheMainThreadTheProcessEndsWith101) {
  EXPECT_EXIT(zr::app::fatal("start-up broke"), testing::ExitedWithCode(101), "fatal: start-up broke");
}

}  // namespace
