#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/plugins/builtins.h"

namespace zr::plugins {

namespace {

std::atomic<bool> restart_flag{false};

std::mutex restart_path_mu;
// Empty: the running file, whatever its path now names.
std::filesystem::path restart_path;

// Runs at process exit, after main returned: the same program with the same
// arguments takes the process over.
void reexec_self() {
  std::string cmdline;
  const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) cmdline.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  std::vector<char*> argv;
  for (std::size_t i = 0; i < cmdline.size(); i += std::string(cmdline.c_str() + i).size() + 1)
    argv.push_back(cmdline.data() + i);
  if (argv.empty()) return;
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

Result<json::Value> process_call(std::string_view command, const json::Value& args, PluginHost& host) {
  if (command == "exit") {
    int code = 0;
    if (auto it = args.find("code"); it != args.end() && !it->is_null()) {
      if (!it->is_number_integer()) return fail("invalid args `code` for command `exit`: expected a whole number");
      code = it->get<int>();
    }
    host.exit(code);
    return json::Value(nullptr);
  }
  if (command == "restart") {
    if (!restart_flag.exchange(true)) std::atexit(reexec_self);
    host.exit(0);
    return json::Value(nullptr);
  }
  return fail(std::string(kUnknownCommand));
}

}  // namespace zr::plugins
