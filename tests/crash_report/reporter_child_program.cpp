// A program that starts the reporter the way start-up does, then faults,
// exits, or drives find/terminate, printing what it saw as key=value lines.
// Its reporter child is another copy of this program in server mode.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "app_state/process_state.h"
#include "common/redaction.h"
#include "crash_report/client.h"
#include "crash_report/environment.h"
#include "crash_report/native.h"
#include "crash_report/reporter.h"

extern char** environ;

namespace {

void init_client() {
  const char* address = std::getenv("ZR_TEST_COLLECTOR");
  const char* ca_file = std::getenv("ZR_TEST_COLLECTOR_CA");
  zr::crash::ClientOptions options;
  if (ca_file) {
    std::ifstream in(ca_file);
    options.ca_pem.assign(std::istreambuf_iterator<char>(in), {});
  }
  zr::crash::init(address ? address : "", "zentavrill-ridivedaza@2.0.51", zr::journal::scrub_crash_event, options);
}

// A child of ours running this same executable with the reporter's switch,
// which is not the reporter.
pid_t spawn_unrelated() {
  std::string self = "/proc/self/exe";
  std::string arg = "--crash-reporter-server=idle";
  char* argv[] = {self.data(), arg.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

bool alive(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

__attribute__((noinline)) void fault() {
  volatile int* p = nullptr;
  *p = 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string_view mode = argv[1];
  init_client();
  if (mode.starts_with(zr::crash::kReporterSwitch)) {
    if (mode == "--crash-reporter-server=idle") {
      ::pause();
      return 0;
    }
    return zr::crash::run_crash_reporter_server(mode);
  }

  auto& remembered = zr::app::REPORTER_CHILD_PID();
  if (mode == "bad-spawn") {
    auto st = zr::crash::start_native_crash_reporter("/nonexistent/zr-reporter");
    std::printf("ok=%d\nerror=%s\n", st ? 1 : 0, st ? "" : st.error().c_str());
    zr::crash::find_crash_reporter_child();
    zr::crash::terminate_crash_reporter_child();
    errno = 0;
    const bool no_child = ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
    std::printf("remembered=%u\nno_child=%d\n", remembered.load(), no_child ? 1 : 0);
    return 0;
  }
  if (mode == "no-record") {
    const pid_t other = spawn_unrelated();
    zr::crash::find_crash_reporter_child();
    std::printf("remembered=%u\n", remembered.load());
    zr::crash::terminate_crash_reporter_child();
    std::printf("other_alive=%d\n", alive(other) ? 1 : 0);
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    return 0;
  }

  if (mode == "crash") {
    zr::app::PROCESS_START().set(std::chrono::steady_clock::now());
    zr::journal::native::publish_module_table(zr::journal::loaded_module_images());
    if (argc < 3 || !zr::journal::native::prepare_native_target(argv[2], "4242-17")) return 3;
    zr::journal::native::install_crash_handlers();
  }
  // A sanitized child on a loaded machine can take seconds to start; the wait
  // is only reached when it never does.
  if (auto st = zr::crash::start_native_crash_reporter("/proc/self/exe", std::chrono::seconds(10)); !st) {
    std::printf("error=%s\n", st.error().c_str());
    return 4;
  }
  zr::crash::find_crash_reporter_child();
  std::printf("remembered=%u\n", remembered.load());
  std::fflush(stdout);

  if (mode == "crash") {
    zr::crash::add_breadcrumb({1700000001, "default", "health", "info", "before the fault", {{"kind", "tick"}}});
    zr::crash::add_breadcrumb({1700000002, "default", "health", "warning", "last words", {}});
    ::usleep(100 * 1000);  // the breadcrumbs reach the child before the fault
    fault();
  }
  if (mode == "exit") {
    zr::crash::add_breadcrumb({1700000001, "default", "health", "info", "a normal day", {}});
    return 0;
  }
  if (mode == "find-terminate") {
    const pid_t other = spawn_unrelated();
    const pid_t child = static_cast<pid_t>(remembered.load());
    zr::crash::find_crash_reporter_child();  // the other copy is never taken for ours
    std::printf("found_again=%u\nother=%d\n", remembered.load(), other);
    zr::crash::terminate_crash_reporter_child();
    std::printf("after_terminate=%u\nchild_gone=%d\n", remembered.load(), ::kill(child, 0) != 0 ? 1 : 0);
    const auto before = std::chrono::steady_clock::now();
    zr::crash::terminate_crash_reporter_child();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count();
    zr::crash::find_crash_reporter_child();  // the record's child is gone: nothing to remember
    std::printf("second_terminate_ms=%lld\nfound_after=%u\nother_alive=%d\n", static_cast<long long>(ms),
                remembered.load(), alive(other) ? 1 : 0);
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    return 0;
  }
  return 0;
}
