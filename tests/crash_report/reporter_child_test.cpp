/*
 * Runs a helper program as a separate process and judges the crash reporter by what is left
 * behind: the program's exit status, the key=value lines it printed, the reporter's own exit code
 * and the events that reached a local collector. Each test picks one mode through the first
 * argument. The fixture's run() returns once the output pipe is closed by all its holders, after
 * which a test may reap the reporter by the pid printed as "remembered".
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "collector.h"
#include "crash_report/sanitized.h"

namespace {

using namespace std::chrono_literals;
using zr::test::Collector;

// The status is the raw waitpid value, to be read through the WIF macros; out maps each printed
// key to its last value.
struct ProgramRun {
  int status = 0;
  std::map<std::string, std::string> out;
};

class ReporterChild : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reporter outlives the program in some cases; as the subreaper we
    // inherit it and can read how it ended.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    dir_ = std::filesystem::temp_directory_path() / ("zr-reporter-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Without a collector the variables are removed, not just left alone, because an earlier run in
  // this process may have set them. They are set before the fork so that the program inherits
  // them.
  ProgramRun run(const std::vector<std::string>& args, const Collector* collector) {
    if (collector) {
      const auto ca = dir_ / "ca.pem";
      // The temporary stream closes at the end of this statement, so the certificate is complete
      // before the program opens it.
      std::ofstream(ca) << collector->ca_pem();
      ::setenv("ZR_TEST_COLLECTOR", collector->address().c_str(), 1);
      ::setenv("ZR_TEST_COLLECTOR_CA", ca.c_str(), 1);
    } else {
      ::unsetenv("ZR_TEST_COLLECTOR");
      ::unsetenv("ZR_TEST_COLLECTOR_CA");
    }
    int pipefd[2];
    // Close-on-exec drops both original descriptors in the program, while the copy that dup2 puts
    // on descriptor 1 does not carry the flag. The parent must close its own write end as well, or
    // the read loop below would never see the end.
    EXPECT_EQ(::pipe2(pipefd, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(pipefd[1], 1);
      std::vector<char*> argv{const_cast<char*>(ZR_REPORTER_PROGRAM)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(ZR_REPORTER_PROGRAM, argv.data());
      ::_exit(127);
    }
    ::close(pipefd[1]);
    std::string text;
    char buf[512];
    // The reporter holds the same output until it ends, so this reads to its end too.
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    ProgramRun r;
    ::waitpid(pid, &r.status, 0);
    std::istringstream lines(text);
    // Splits at the first '=', so a value may hold more of them: "remembered=4242" gives
    // out["remembered"] == "4242". Lines without one are dropped.
    for (std::string line; std::getline(lines, line);)
      if (auto eq = line.find('='); eq != std::string::npos) r.out[line.substr(0, eq)] = line.substr(eq + 1);
    return r;
  }

  // How a reporter that we inherited ended: its exit code, -1 otherwise.
  static int reporter_exit(const std::string& pid_text) {
    // Callers rule out "0" first, because waitpid takes 0 to mean any child in the caller's
    // process group.
    const pid_t pid = static_cast<pid_t>(std::stoi(pid_text));
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::filesystem::path dir_;
};

TEST_F(ReporterChild, ACrashReachesTheCollectorAsOneEventWithTheForwardedBreadcrumbs) {
#if defined(ZR_SANITIZED)
  GTEST_SKIP() << "the sanitizer runtime owns the fault signals in this build";
#endif
  Collector collector;
  const auto r = run({"crash", (dir_ / "journal.jsonl").string()}, &collector);
  ASSERT_TRUE(WIFSIGNALED(r.status));
  EXPECT_EQ(WTERMSIG(r.status), SIGSEGV);
  ASSERT_NE(r.out.at("remembered"), "0");
  EXPECT_EQ(reporter_exit(r.out.at("remembered")), 0);

  ASSERT_TRUE(collector.wait_for(1, 10s));
  // One event is expected, so the wait for a second has to time out.
  EXPECT_FALSE(collector.wait_for(2, 300ms));
  const auto event = nlohmann::json::parse(collector.bodies().at(0));
  EXPECT_EQ(event["release"], "zentavrill-ridivedaza@2.0.51");
  const auto& ex = event["exception"]["values"].at(0);
  EXPECT_EQ(ex["type"], "native");
  const std::string value = ex["value"];
  // On Linux SIGSEGV is 11, which is 0x0000000B in hex, so both fields show the same number.
  EXPECT_NE(value.find("signal 11 code 0x0000000B"), std::string::npos) << value;
  EXPECT_NE(value.find("reporter_child_program"), std::string::npos) << value;
  const auto& crumbs = event["breadcrumbs"]["values"];
  ASSERT_EQ(crumbs.size(), 2u);
  EXPECT_EQ(crumbs[0]["message"], "before the fault");
  EXPECT_EQ(crumbs[0]["data"]["kind"], "tick");
  EXPECT_EQ(crumbs[1]["level"], "warning");
}

TEST_F(ReporterChild, ANormalExitEndsTheChildWithZeroAndNoEvent) {
  Collector collector;
  const auto r = run({"exit"}, &collector);
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  ASSERT_NE(r.out.at("remembered"), "0");
  EXPECT_EQ(reporter_exit(r.out.at("remembered")), 0);
  EXPECT_FALSE(collector.wait_for(1, 300ms));
}

TEST_F(ReporterChild, FindAndTerminateActOnlyOnTheRecordedChild) {
  const auto r = run({"find-terminate"}, nullptr);
  ASSERT_TRUE(WIFEXITED(r.status));
  const auto& out = r.out;
  ASSERT_NE(out.at("remembered"), "0");
  EXPECT_EQ(out.at("found_again"), out.at("remembered"));
  // The other process is the same executable started with a reporter switch, so neither its path
  // nor that prefix can tell them apart.
  EXPECT_NE(out.at("found_again"), out.at("other"));
  EXPECT_EQ(out.at("after_terminate"), "0");
  EXPECT_EQ(out.at("child_gone"), "1");
  EXPECT_LT(std::stoi(out.at("second_terminate_ms")), 1000);  // one-shot: nothing left to wait for
  EXPECT_EQ(out.at("found_after"), "0");
  EXPECT_EQ(out.at("other_alive"), "1");
}

TEST_F(ReporterChild, WithoutARecordAnUnrelatedCopyIsNeverFoundNorTouched) {
  const auto r = run({"no-record"}, nullptr);
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(r.out.at("remembered"), "0");
  EXPECT_EQ(r.out.at("other_alive"), "1");
}

TEST_F(ReporterChild, AFailedSpawnLeavesNoChild) {
  const auto r = run({"bad-spawn"}, nullptr);
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(r.out.at("ok"), "0");
  EXPECT_FALSE(r.out.at("error").empty());
  EXPECT_EQ(r.out.at("remembered"), "0");
  EXPECT_EQ(r.out.at("no_child"), "1");
}

}  // namespace
