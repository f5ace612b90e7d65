/*
 * Ends or restarts the program on a page's request. Both bodies ask the host to exit with a code;
 * a restart also registers an exit handler first, which replaces the ending process through execv.
 * That handler depends on a normal exit, since a process that is killed or aborts runs no atexit
 * handlers. The path to start is shared state behind a mutex, set by the updater after an install
 * and read at exit.
 */
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/plugins/builtins.h"
#include "shell/plugins/plugin_rows.h"

namespace zr::plugins {

namespace {

std::atomic<bool> restart_flag{false};

std::mutex restart_path_mu;
// Empty: the running file, whatever its path now names.
std::filesystem::path restart_path;

// Runs at process exit, after main returned: the same program with the same
// arguments takes the process over.
void reexec_self() {
  // The kernel gives the arguments as one block, a zero byte after each.
  std::string cmdline;
  const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) cmdline.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  std::vector<char*> argv;
  // Steps over one argument and its zero byte at a time: "zr\0-a\0" gives offsets 0 and 3 and ends
  // at 6. The pointers lead into cmdline, so it must not change or go away before execv.
  for (std::size_t i = 0; i < cmdline.size(); i += std::string(cmdline.c_str() + i).size() + 1)
    argv.push_back(cmdline.data() + i);
  if (argv.empty()) return;
  // execv finds the end of the list by this null pointer.
  argv.push_back(nullptr);
  const auto exe = restart_executable();
  ::execv(exe.c_str(), argv.data());
}

}  // namespace

bool restart_requested() noexcept { return restart_flag.load(); }

void set_restart_executable(const std::filesystem::path& path) {
  std::lock_guard lock(restart_path_mu);
  restart_path = path;
}

std::filesystem::path restart_executable() {
  std::lock_guard lock(restart_path_mu);
  return restart_path.empty() ? std::filesystem::path("/proc/self/exe") : restart_path;
}

namespace {

std::optional<std::string> whole_number(const json::Value& v) {
  if (!v.is_number_integer()) return std::string("not a whole number");
  return std::nullopt;
}

PluginAnswer exit_process(PluginParts& p, const PluginCall& c) {
  const json::Value& code = c.args.value("code");
  p.host.exit(code.is_null() ? 0 : code.get<int>());
  return json::Value(nullptr);
}

PluginAnswer restart(PluginParts& p, const PluginCall&) {
  // exchange returns the old value, so repeated restart calls register the handler once and the
  // program is started a single time.
  if (!restart_flag.exchange(true)) std::atexit(reexec_self);
  p.host.exit(0);
  return json::Value(nullptr);
}

}  // namespace

std::vector<PluginRow> process_rows() {
  return {
      {.plugin = "process",
       .command = "exit",
       .args =
           {{.key = "code", .type = cmd::ArgType::OptionalValue, .check = whole_number, .error = kExpectedWholeNumber}},
       .body = exit_process},
      {.plugin = "process", .command = "restart", .args = {}, .body = restart},
  };
}

}  // namespace zr::plugins
