/*
 * Runs the simulator executable as a child process, either kept alive behind a SimProcess or run
 * to its end by run_sim. Both go through spawn, which connects stdin and stdout to pipes and
 * stderr to a file in a fresh temporary directory. SimProcess::start then waits for one JSON line
 * on stdout that names the ports, and the destructor stops the child and deletes the directory.
 * Timeouts bound the reads and waits, and pid_ is positive only while there is a child left to
 * reap.
 */
#include "launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/json.h"

namespace zr::sim {
namespace {

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string make_run_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "exchange-sim-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so tmpl holds the real directory name afterwards.
  if (!mkdtemp(tmpl.data())) return {};
  return tmpl;
}

// Starts the executable with stdin and stdout as pipes; stderr to a file.
int spawn(const std::string& binary, const std::vector<std::string>& args, const std::string& err_file, int& in_fd,
          int& out_fd) {
  int in_pipe[2], out_pipe[2];
  // Close-on-exec, so a later child does not hold this one's stdin open.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) return -1;
  const int pid = fork();
  if (pid == 0) {
    // The copies made by dup2 do not inherit close-on-exec, so descriptors 0 and 1 survive execv
    // while the original pipe ends close.
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) dup2(err, 2);
    close(in_pipe[1]);
    close(out_pipe[0]);
    std::vector<char*> argv;
    // execv wants mutable char pointers and a closing null, so the strings are copied and must
    // live until the call.
    std::string bin = binary;
    argv.push_back(bin.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
    // from the parent; 127 is the shell's code for a command not found.
    _exit(127);
  }
  // The parent drops the child's ends; if it kept the write end of stdout, reading would never
  // reach end of file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  in_fd = in_pipe[1];
  out_fd = out_pipe[0];
  return pid;
}

// Returns what has arrived by the deadline, end of file or an error, without saying which. With
// line_only the text may run past the newline, so the caller has to cut it.
std::string read_until_eof_or_line(int fd, int timeout_ms, bool line_only) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    // Recomputed on each round, so output arriving in small pieces cannot extend the total time.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (line_only && out.find('\n') != std::string::npos) break;
  }
  return out;
}

std::optional<int> wait_pid(int pid, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // A child ended by a signal is reported as 128 plus the signal number, as shells do: SIGKILL
    // gives 137.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

}  // namespace

std::unique_ptr<SimProcess> SimProcess::start(const std::string& binary, const Json& scenario, std::string* error,
                                              const std::vector<std::string>& extra_args) {
  auto p = std::unique_ptr<SimProcess>(new SimProcess());
  p->run_dir_ = make_run_dir();
  const std::string file = p->run_dir_ + "/scenario.json";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // child starts.
  std::ofstream(file) << scenario.dump();
  std::vector<std::string> args = {"--scenario", file, "--run-dir", p->run_dir_ + "/run", "--ports", "auto"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  int out_fd = -1;
  p->pid_ = spawn(binary, args, p->run_dir_ + "/stderr.txt", p->stdin_fd_, out_fd);
  const std::string line = read_until_eof_or_line(out_fd, 10000, true);
  close(out_fd);
  auto j = zr::json::parse_strict(line.substr(0, line.find('\n')));
  if (!j || !j->contains("ports")) {
    if (error) *error = "no ready line: " + line + " / " + p->stderr_text();
    // Dropping p here runs the destructor, which stops a child that is still running and removes
    // the directory; stderr therefore has to be read before this point.
    return nullptr;
  }
  const Json& ports = (*j)["ports"];
  // The values are positional, so their order must match ports_. The first four are required; a
  // port missing from the others becomes 0.
  p->ports_ = {ports["ws"].get<int>(),      ports["gamma"].get<int>(), ports["clob"].get<int>(),
               ports["control"].get<int>(), ports.value("data", 0),    ports.value("gateway", 0),
               ports.value("identity", 0),  ports.value("aux", 0),     ports.value("site", 0),
               ports.value("relayer", 0),   ports.value("rpc", 0),     ports.value("status", 0),
               ports.value("livedata", 0),  ports.value("live", 0),    ports.value("widgets", 0),
               ports.value("rpc2", 0),      ports.value("rpc3", 0)};
  return p;
}

SimProcess::~SimProcess() {
  if (pid_ > 0) {
    // End of input on stdin comes first, giving the child 3 seconds to leave by itself before
    // SIGKILL. The second wait reaps the killed process.
    close_stdin();
    if (!wait_exit(3000)) {
      kill(pid_, SIGKILL);
      wait_exit(3000);
    }
  }
  std::error_code ec;
  if (!run_dir_.empty()) std::filesystem::remove_all(run_dir_, ec);
}

std::string SimProcess::ca_pem() const { return read_file(run_dir_ + "/run/ca.pem"); }

void SimProcess::close_stdin() {
  if (stdin_fd_ >= 0) close(stdin_fd_);
  // The reset makes a second call harmless; otherwise it could close an unrelated descriptor that
  // had reused the number.
  stdin_fd_ = -1;
}

void SimProcess::terminate() {
  // Only sends the signal; wait_exit must still reap the child. The check matters because kill
  // with -1 would signal every process the user may reach.
  if (pid_ > 0) kill(pid_, SIGTERM);
}

std::optional<int> SimProcess::wait_exit(int timeout_ms) {
  if (pid_ <= 0) return std::nullopt;
  auto code = wait_pid(pid_, timeout_ms);
  // Once reaped, the pid may be reused by the system, so it is forgotten. The exit code is thus
  // reported once, and later calls return nullopt.
  if (code) pid_ = -1;
  return code;
}

std::string SimProcess::stderr_text() const { return read_file(run_dir_ + "/stderr.txt"); }

RunResult run_sim(const std::string& binary, const std::vector<std::string>& args, int timeout_ms) {
  RunResult r;
  const std::string dir = make_run_dir();
  int in_fd = -1, out_fd = -1;
  const int pid = spawn(binary, args, dir + "/stderr.txt", in_fd, out_fd);
  // Output is drained before waiting, since a child blocked on a full pipe could not exit. Its
  // stdin stays open during this read.
  r.out = read_until_eof_or_line(out_fd, timeout_ms, false);
  close(in_fd);
  close(out_fd);
  auto code = wait_pid(pid, timeout_ms);
  if (!code) {
    kill(pid, SIGKILL);
    code = wait_pid(pid, 2000);
  }
  // -1 means that no exit status was obtained, even after SIGKILL.
  r.exit_code = code.value_or(-1);
  r.err = read_file(dir + "/stderr.txt");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return r;
}

}  // namespace zr::sim
