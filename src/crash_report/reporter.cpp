/*
 * Starts a child process that outlives a crash of its parent long enough to report it, and
 * contains that child's own loop. The parent sends tagged packets over a socket pair: release,
 * breadcrumbs, fatal events and, from the signal handler, a crash note. The child keeps the
 * release and recent breadcrumbs so it can build the note's event without the parent.
 * find_crash_reporter_child has to run after the start and before terminate_crash_reporter_child,
 * which acts only on a pid that find has published.
 */
#include "crash_report/reporter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "app_state/process_state.h"
#include "crash_report/client.h"
#include "crash_report/native.h"

extern char** environ;

namespace zr::crash {
namespace {

// Packets on the SOCK_SEQPACKET pair: a tag byte, then the payload.
constexpr char kRelease = 'R';
constexpr char kCrumb = 'B';
constexpr char kFatal = 'F';
constexpr char kNote = 'N';
constexpr char kReady = 'K';  // child to parent, once its run has begun
// Counts the tag, so a payload can have 61439 bytes. The child's buffer has this size too, so no
// packet sent here is cut on receipt.
constexpr std::size_t kMaxPacket = 60 * 1024;
constexpr int kChildFd = 3;

// Sent as raw bytes with a fixed size, so the signal handler needs no formatting; the child
// accepts a note only if its length is exactly this struct's.
struct NotePacket {
  char tag;
  std::int32_t signal;
  std::uint32_t code;
  std::uint64_t offset;
  std::uint32_t name_len;  // 0: no module, or its name is not known
  std::int32_t module;     // -1: no module
  char name[256];
};

struct StartRecord {
  pid_t pid = 0;
  int pidfd = -1;
  int sock = -1;
};
std::mutex g_record_mu;
StartRecord g_record;  // written once by the spawn
// Copy of the socket outside the mutex, because crash_note runs in a signal handler and cannot
// lock. -1 means no child to send to.
std::atomic<int> g_sock{-1};

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void send_packet(char tag, std::string_view payload) {
  const int fd = g_sock.load();
  if (fd < 0 || payload.size() + 1 > kMaxPacket) return;
  std::string packet;
  packet.reserve(payload.size() + 1);
  packet += tag;
  packet += payload;
  // Non-blocking: a full buffer or a child gone drops the packet.
  (void)::send(fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void forward_crumb(const Breadcrumb& crumb) {
  // The replace handler swaps invalid UTF-8 for U+FFFD, where the default would throw.
  send_packet(kCrumb, breadcrumb_json(crumb).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// True means the socket took the whole packet, not that the child has sent the event on.
bool forward_fatal(const nlohmann::json& event) {
  const int fd = g_sock.load();
  if (fd < 0) return false;
  const std::string body = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (body.size() + 1 > kMaxPacket) return false;
  std::string packet = kFatal + body;
  return ::send(fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size());
}

// Inside the signal handler: one write, no heap, no locks.
void crash_note(const journal::native::CrashNote& note) {
  const int fd = g_sock.load();
  if (fd < 0) return;
  NotePacket p{};
  p.tag = kNote;
  p.signal = note.signal;
  p.code = note.code;
  p.offset = note.offset;
  p.module = note.module_index;
  p.name_len = static_cast<std::uint32_t>(journal::native::crash_module_name(note.module_index, p.name, sizeof p.name));
  (void)::send(fd, &p, sizeof p, MSG_DONTWAIT | MSG_NOSIGNAL);
}

std::string read_link(const std::string& path) {
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
  // readlink does not report truncation, so a completely filled buffer counts as failure and gives
  // an empty string.
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
  return {buf.data(), static_cast<std::size_t>(n)};
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

pid_t parent_of(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // "pid (comm) state ppid ...": the name may hold anything, so read after its last ')'.
  const auto close = stat.rfind(')');
  // For "12 (a) b) S 7 1" the last ')' is at index 8, and index 12 is the 7.
  if (close == std::string::npos || close + 4 >= stat.size()) return -1;
  const char* p = stat.data() + close + 4;  // past ") S "
  pid_t ppid = -1;
  std::from_chars(p, stat.data() + stat.size(), ppid);
  return ppid;
}

// Pads with zeros on the left: hex(11, 8) gives "0000000B".
std::string hex(std::uint64_t v, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = kHex[v & 0xF];
  return s;
}

nlohmann::json note_event(const NotePacket& p, const std::vector<Breadcrumb>& crumbs, const std::string& release) {
  std::string value = "signal " + std::to_string(p.signal) + " code 0x" + hex(p.code, 8);
  if (p.module >= 0) {
    // The length arrived in a packet, so it is held to the array's size before the name is read.
    const std::size_t n = p.name_len <= sizeof p.name ? p.name_len : sizeof p.name;
    value += " in " + (n ? std::string(p.name, n) : std::string("?")) + " +0x" + hex(p.offset, 1);
  }
  return make_event("native crash", {{"native", value}}, crumbs, release);
}

}  // namespace

Status start_native_crash_reporter(const char* exe, std::chrono::milliseconds ready_wait) {
  {
    std::lock_guard lock(g_record_mu);
    // The pid stays in the record even after the child is terminated, so one process starts the
    // reporter at most once.
    if (g_record.pid != 0) return fail("the reporter was already started");
  }
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return fail(std::strerror(errno));
  // The child's end goes to descriptor 3 in the child, every other one closes.
  const int spare = ::fcntl(sv[1], F_DUPFD_CLOEXEC, kChildFd + 1);
  ::close(sv[1]);
  if (spare < 0) {
    // Kept now, since close may overwrite errno.
    const int e = errno;
    ::close(sv[0]);
    return fail(std::strerror(e));
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // `spare` is at least 4, so this is a real copy, and dup2 makes it without close-on-exec;
  // descriptor 3 therefore survives the exec.
  posix_spawn_file_actions_adddup2(&fa, spare, kChildFd);
  posix_spawn_file_actions_addclosefrom_np(&fa, kChildFd + 1);
  const std::string own = read_link("/proc/self/exe");
  std::string arg0 = own.empty() ? std::string(exe) : own;
  std::string arg1 = std::string(kReporterSwitch) + "=" + std::to_string(kChildFd);
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, exe, &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(spare);
  if (rc != 0) {
    ::close(sv[0]);
    return fail(std::strerror(rc));
  }
  // The child has not been waited for yet, so its pid cannot have passed to another process before
  // the pidfd pins it.
  const int pidfd = pidfd_open(pid);
  if (pidfd < 0) {
    const int e = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(sv[0]);
    return fail(std::strerror(e));
  }
  // The child says when its run has begun, so its exec has finished and
  // its command line can be checked by find.
  pollfd ready{sv[0], POLLIN, 0};
  char tag = 0;
  // Covers a timeout, a child that exited (recv gives 0) and a wrong first byte; each ends with
  // the child killed and reaped.
  if (::poll(&ready, 1, static_cast<int>(ready_wait.count())) != 1 || ::recv(sv[0], &tag, 1, MSG_DONTWAIT) != 1 ||
      tag != kReady) {
    (void)::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    ::waitpid(pid, nullptr, 0);
    ::close(pidfd);
    ::close(sv[0]);
    return fail("the reporter did not start");
  }
  {
    std::lock_guard lock(g_record_mu);
    g_record = StartRecord{pid, pidfd, sv[0]};
  }
  // Set before the sends below, which read it. The release and earlier breadcrumbs go ahead of the
  // hooks, so the child holds them before a crash note can arrive.
  g_sock.store(sv[0]);
  send_packet(kRelease, current_release());
  for (const auto& crumb : breadcrumbs()) forward_crumb(crumb);
  set_breadcrumb_forwarder(forward_crumb);
  set_fatal_forwarder(forward_fatal);
  journal::native::set_crash_note_hook(crash_note);
  return {};
}

int run_crash_reporter_server(std::string_view arg) {
  int fd = -1;
  // The size test guards the index after it and demands at least one character past '='.
  if (arg.size() <= kReporterSwitch.size() + 1 || arg[kReporterSwitch.size()] != '=') return 0;
  const auto digits = arg.substr(kReporterSwitch.size() + 1);
  // The number must use up the whole rest: "3" passes, "3x" does not.
  if (auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
      ec != std::errc() || p != digits.data() + digits.size() || fd < 0)
    return 0;
  const int parent = pidfd_open(::getppid());
  if (parent < 0 || ::getppid() == 1) return 0;  // the parent is already gone
  // Sent once the parent's pidfd is held, so a parent that reads it is already being watched.
  if (::send(fd, &kReady, 1, MSG_NOSIGNAL) != 1) return 0;

  std::string release = current_release();
  std::vector<Breadcrumb> crumbs;
  std::vector<char> buf(kMaxPacket);
  for (;;) {
    // A pidfd turns readable when its process exits, which wakes the poll even if no packet comes.
    pollfd fds[2] = {{fd, POLLIN, 0}, {parent, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    // Packets first: a note sent just before the parent died is still read.
    if (fds[0].revents & POLLIN) {
      const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
      if (n <= 0) return 0;  // the parent's end closed without a note
      const char tag = buf[0];
      const std::string_view body(buf.data() + 1, static_cast<std::size_t>(n - 1));
      if (tag == kRelease) {
        release = body;
      } else if (tag == kCrumb) {
        auto j = nlohmann::json::parse(body, nullptr, false);
        if (!j.is_discarded()) {
          crumbs.push_back(breadcrumb_of_json(j));
          // The oldest goes first, leaving the latest kBreadcrumbCap.
          if (crumbs.size() > kBreadcrumbCap) crumbs.erase(crumbs.begin());
        }
      } else if (tag == kFatal) {
        auto j = nlohmann::json::parse(body, nullptr, false);
        if (j.is_object()) send_event(std::move(j), std::chrono::milliseconds(10000));
      } else if (tag == kNote && static_cast<std::size_t>(n) == sizeof(NotePacket)) {
        NotePacket p;
        // Copied out because the byte buffer promises no alignment for the struct.
        std::memcpy(&p, buf.data(), sizeof p);
        send_event(note_event(p, crumbs, release), std::chrono::milliseconds(10000));
        // A note means the parent is dying, so the run ends here; after a fatal event the loop
        // goes on, as a note may still follow.
        return 0;
      }
      // Back to the poll before looking at hang-up or parent exit, so queued packets are drained
      // first.
      continue;
    }
    if (fds[0].revents & (POLLHUP | POLLERR)) return 0;
    if (fds[1].revents) return 0;
  }
}

void find_crash_reporter_child() {
  StartRecord r;
  {
    std::lock_guard lock(g_record_mu);
    r = g_record;
  }
  if (r.pid <= 0 || r.pidfd < 0) return;
  const std::string proc = "/proc/" + std::to_string(r.pid);
  const std::string own = read_link("/proc/self/exe");
  // The pid is published only if the process runs this same executable, has the reporter switch as
  // first argument and is our child.
  if (own.empty() || read_link(proc + "/exe") != own) return;
  const std::string cmdline = read_file(proc + "/cmdline");
  const auto first_end = cmdline.find('\0');
  // Arguments in cmdline are separated by NUL, so the first argument starts just after the first
  // one.
  if (first_end == std::string::npos || cmdline.compare(first_end + 1, kReporterSwitch.size(), kReporterSwitch) != 0)
    return;
  if (parent_of(r.pid) != ::getpid()) return;
  app::REPORTER_CHILD_PID().exchange(static_cast<std::uint32_t>(r.pid));
}

void terminate_crash_reporter_child() {
  // The exchange lets one caller through; a second, or one made before find has published a pid,
  // gets 0 and returns.
  const std::uint32_t taken = app::REPORTER_CHILD_PID().exchange(0);
  if (taken == 0) return;
  int pidfd = -1;
  {
    std::lock_guard lock(g_record_mu);
    // Only the recorded child is ever signalled: its pidfd cannot name another process.
    if (static_cast<std::uint32_t>(g_record.pid) != taken) return;
    pidfd = std::exchange(g_record.pidfd, -1);
  }
  if (pidfd < 0) return;
  // Withdrawn but not closed: a sender that has already loaded the number still uses this socket,
  // not an unrelated descriptor that reused it.
  g_sock.store(-1);
  (void)::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
  // Waits up to 5 s for the killed child to exit, so that the waitpid after it, which does not
  // block, can reap it.
  pollfd p{pidfd, POLLIN, 0};
  (void)::poll(&p, 1, 5000);
  (void)::waitpid(static_cast<pid_t>(taken), nullptr, WNOHANG);
  ::close(pidfd);
}

}  // namespace zr::crash
