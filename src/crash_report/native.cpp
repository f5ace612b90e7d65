/*
 * Writes one crash line to the journal from inside a signal handler, using static storage that
 * ordinary code fills in beforehand. prepare_native_target copies the path and sid, and
 * publish_module_table supplies the address ranges; install_crash_handlers does nothing until the
 * target is published. On a fault, crash_signal_handler builds and appends the line, tells the
 * hook, then passes the signal to the action it replaced. The handler can take no lock, so buffers
 * are filled first and then made visible through an atomic flag or index.
 */
#include "crash_report/native.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "app_state/process_state.h"
#include "common/utf8.h"
#include "crash_report/environment.h"

namespace zr::journal::native {
namespace {

constexpr std::array<int, 6> kSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
constexpr std::size_t kStoredName = 255;  // NAME_MAX: more than the 192 bytes a line can show

// ---- the line ------------------------------------------------------------

class LineWriter {
 public:
  explicit LineWriter(char (&out)[kLineCap]) : out_(out) {}
  // Appends all of `s` or nothing; once one append fails every later one does.
  bool put(std::string_view s) {
    // The failure sticks, so a later short piece cannot slip in after a missing one: at 510 bytes
    // a 3-byte piece fails, and so does a 1-byte piece after it.
    if (!ok_ || len_ + s.size() > kLineCap) return ok_ = false;
    std::memcpy(out_ + len_, s.data(), s.size());
    len_ += s.size();
    return true;
  }
  // A gate of the line's layout: the append that follows needs it.
  void require(bool holds) {
    if (!holds) ok_ = false;
  }
  std::size_t len() const { return len_; }
  bool ok() const { return ok_; }

 private:
  char* out_;
  std::size_t len_ = 0;
  bool ok_ = true;
};

constexpr char kHex[] = "0123456789ABCDEF";

// The escaped name, cut before the first character that would take it past
// 192 bytes. A byte that begins no well-formed character stands for U+FFFD.
void put_escaped_name(LineWriter& w, std::string_view name) {
  // Counts escaped bytes, not input bytes: a quote costs 2 and a control character 6. With 190
  // used, a 3-byte character would give 193, so the name ends there with no partial character or
  // escape.
  std::size_t used = 0;
  while (!name.empty()) {
    std::uint32_t cp = 0;
    std::size_t take = utf8_char_at(name, cp);
    char esc[6];
    std::string_view piece;
    if (take == 0) {
      take = 1;
      piece = "\xEF\xBF\xBD";
    } else if (cp == '"') {
      piece = "\\\"";
    } else if (cp == '\\') {
      piece = "\\\\";
    } else if (cp < 0x20) {
      esc[0] = '\\';
      esc[1] = 'u';
      esc[2] = '0';
      esc[3] = '0';
      esc[4] = kHex[cp >> 4];
      esc[5] = kHex[cp & 0xF];
      piece = std::string_view(esc, 6);
    } else {
      piece = name.substr(0, take);
    }
    if (used + piece.size() > kNameCap) return;
    w.put(piece);
    used += piece.size();
    name.remove_prefix(take);
  }
}

// Fills the buffer from its end, so the view returned points into the caller's `buf` and lives as
// long as it. The do-while makes 0 come out as "0"; 0x1A2B gives "1A2B", and 64 bits need at most
// 16 digits.
std::string_view hex_digits(std::uint64_t v, char (&buf)[16]) {
  std::size_t i = sizeof buf;
  do {
    buf[--i] = kHex[v & 0xF];
    v >>= 4;
  } while (v != 0);
  return {buf + i, sizeof buf - i};
}

// Works like hex_digits; 20 characters hold the largest 64-bit value.
std::string_view decimal_digits(std::uint64_t v, char (&buf)[20]) {
  std::size_t i = sizeof buf;
  do {
    buf[--i] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return {buf + i, sizeof buf - i};
}

// ---- state the journal thread prepares -------------------------------------

struct Target {
  char path[kPathCap];
  char sid[kSidCap];
  std::size_t sid_len;
};
Target g_target;
std::atomic<bool> g_target_published{false};
// Claimed is set before the copying and published after it, so a second caller is turned away
// while the first is still writing g_target.
std::atomic<bool> g_target_claimed{false};
std::atomic<std::int64_t> g_start_ns{-1};

struct TableEntry {
  std::uintptr_t start;
  std::uintptr_t end;
  std::uintptr_t base;
  std::size_t name_len;
  bool name_known;
  char name[kStoredName];
};
struct Table {
  std::size_t count;
  TableEntry entries[kMaxModules];
};
// Two halves: readers use the one g_current_table names while the other is refilled. -1 means no
// table yet.
Table g_tables[2];
std::atomic<int> g_current_table{-1};

// Indexed by signal number; install_crash_handlers fills the entries for kSignals and
// chain_previous reads them.
struct sigaction g_previous[NSIG];
std::atomic<bool> g_installed{false};

std::atomic<bool> g_line_begun{false};
std::atomic<bool> g_line_done{false};
// Thread that is now inside chain_previous, or 0 for none; no Linux thread has id 0.
std::atomic<std::uint32_t> g_reentry_thread{0};
std::atomic<CrashNoteHook> g_note_hook{nullptr};

std::uint32_t raw_tid() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

std::int64_t monotonic_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// 0 means unknown, for a null context or another architecture; find_module then reports no module
// and the line carries nulls.
std::uintptr_t program_counter(void* context) {
  if (!context) return 0;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

// Ranges are half open: with start 0x1000 and end 0x2000, a pc of 0x1FFF matches and 0x2000 does
// not.
int find_module(std::uintptr_t pc) {
  const int current = g_current_table.load(std::memory_order_acquire);
  if (current < 0 || pc == 0) return -1;
  const Table& t = g_tables[current];
  for (std::size_t i = 0; i < t.count; ++i)
    if (pc >= t.entries[i].start && pc < t.entries[i].end) return static_cast<int>(i);
  return -1;
}

struct LineOutcome {
  bool owned = false;  // this call wrote the line (or gave it up)
  int index = -1;      // the module the line named, -1 for none
  std::uint64_t offset = 0;
};

// The first caller in the process owns the line. Others wait for it, because chaining at once
// could end the process before the line is written.
LineOutcome write_native_crash_line(int sig, std::uintptr_t pc) {
  LineOutcome outcome;
  if (g_line_begun.exchange(true)) {
    if (g_line_done.load()) return outcome;
    const std::int64_t since = monotonic_ns();
    for (;;) {
      // The wait stops after 50 ms, since the owner may itself be stuck or be the very thread this
      // handler interrupted.
      if (monotonic_ns() - since >= 50'000'000) return outcome;
      ::sched_yield();
      if (g_line_done.load()) return outcome;
    }
  }
  outcome.owned = true;
  if (!g_target_published.load(std::memory_order_acquire)) {
    // Marked done although nothing was written, so that waiting threads leave at once.
    g_line_done.store(true);
    return outcome;
  }
  LineInputs in;
  in.code = static_cast<std::uint32_t>(sig);
  const int index = find_module(pc);
  if (index >= 0) {
    const TableEntry& e = g_tables[g_current_table.load(std::memory_order_acquire)].entries[index];
    in.module = true;
    in.name_known = e.name_known;
    in.name = std::string_view(e.name, e.name_len);
    // Subtracts the load base, not the start of the matched range: pc 0x401A2B with base 0x400000
    // gives 0x1A2B.
    in.offset = outcome.offset = pc - e.base;
    outcome.index = index;
  }
  in.main_thread = raw_tid() == app::MAIN_THREAD_ID().load();
  // g_start_ns stays -1 when no start instant was known, and "t" is then 0. Otherwise whole
  // milliseconds are kept: 2,500,900,000 ns gives 2500.
  if (const std::int64_t start = g_start_ns.load(); start >= 0) {
    const std::int64_t d = monotonic_ns() - start;
    in.t_ms = d > 0 ? static_cast<std::uint64_t>(d / 1000000) : 0;
  }
  in.sid = std::string_view(g_target.sid, g_target.sid_len);
  // Static to spare the signal stack 512 bytes; g_line_begun lets a single call get this far, so
  // it is not shared.
  static char line[kLineCap];
  if (const std::size_t len = build_native_crash_line(in, line); len > 0) {
    // O_APPEND with a single write puts the whole line at the file's end even when others append
    // to the same file.
    const int fd = ::open(g_target.path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      [[maybe_unused]] const ssize_t n = ::write(fd, line, len);
      ::close(fd);
    }
  }
  g_line_done.store(true);
  return outcome;
}

// The kernel gives its own faults a positive si_code, while kill and raise give zero or less.
// SIGABRT is excluded because it comes from a call and would not repeat on return.
bool is_kernel_fault(int sig, const siginfo_t* info) { return info && info->si_code > 0 && sig != SIGABRT; }

void chain_previous(int sig, siginfo_t* info, void* context) {
  const struct sigaction& prev = g_previous[sig];
  // SA_SIGINFO tells which handler member is valid, so it is tested before either one is read.
  if (prev.sa_flags & SA_SIGINFO) {
    if (prev.sa_sigaction) prev.sa_sigaction(sig, info, context);
    return;
  }
  if (prev.sa_handler == SIG_IGN) {
    // The kernel does not let a fault it raised be ignored: without us the
    // process would die of it, so it dies of it when the fault repeats.
    if (is_kernel_fault(sig, info)) {
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      ::sigaction(sig, &dfl, nullptr);
    }
    return;
  }
  if (prev.sa_handler == SIG_DFL) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
    // Pending while this handler runs; delivered with the default action
    // (the end of the process) as it returns.
    ::raise(sig);
    return;
  }
  prev.sa_handler(sig);
}

bool is_ours(const struct sigaction& a) { return (a.sa_flags & SA_SIGINFO) && a.sa_sigaction == &crash_signal_handler; }

// Compares the kind and the function, not the mask or the other flags.
bool same_action(const struct sigaction& a, const struct sigaction& b) {
  if ((a.sa_flags & SA_SIGINFO) != (b.sa_flags & SA_SIGINFO)) return false;
  if (a.sa_flags & SA_SIGINFO) return a.sa_sigaction == b.sa_sigaction;
  return a.sa_handler == b.sa_handler;
}

struct sigaction our_action() {
  struct sigaction a {};
  a.sa_sigaction = &crash_signal_handler;
  // Without SA_ONSTACK the stack from ensure_alt_stack would go unused. SA_NODEFER is absent, so
  // the signal being handled stays blocked until the handler returns, which chain_previous relies
  // on when it raises it again.
  a.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&a.sa_mask);
  return a;
}

struct AltStack {
  void* base = nullptr;
  std::size_t size = 0;
  ~AltStack() {
    if (!base) return;
    stack_t off{};
    // Disabled before the unmapping, or the kernel would still hold the address of memory that is
    // gone.
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(base, size);
  }
};

}  // namespace

std::size_t build_native_crash_line(const LineInputs& in, char (&out)[kLineCap]) {
  LineWriter w(out);
  w.put(R"({"k":"native","code":"0x)");
  char code[8];
  // Takes four bits at a time from the top: for 11, the first seven digits are 0 and the last,
  // with shift 0, is B.
  for (int i = 0; i < 8; ++i) code[i] = kHex[(in.code >> (28 - 4 * i)) & 0xF];
  w.put(std::string_view(code, 8));
  if (in.module) {
    w.put(R"(","mod":")");
    if (in.name_known)
      put_escaped_name(w, in.name);
    else
      w.put("?");
    // Each gate leaves exact room for the fixed text after it: this one is 11 bytes, and 501 + 11
    // = 512. Likewise below, 507 + 5, 504 + 8 and 509 + 3. Changing a literal means changing its
    // gate.
    w.require(w.len() < 502);
    w.put(R"(","off":"0x)");
    char digits[16];
    w.put(hex_digits(in.offset, digits));
    w.put("\"");
  } else {
    w.put(R"(","mod":null,"off":null)");
  }
  w.put(in.main_thread ? R"(,"mt":true)" : R"(,"mt":false)");
  w.require(w.len() <= 507);
  w.put(R"(,"t":)");
  char ms[20];
  w.put(decimal_digits(in.t_ms, ms));
  w.require(w.len() <= 504);
  w.put(R"(,"sid":")");
  // Copied as given, without the escaping the name gets, so the sid has to be valid inside a JSON
  // string already.
  w.put(in.sid);
  w.require(w.len() <= 509);
  w.put("\"}\n");
  return w.ok() ? w.len() : 0;
}

bool prepare_native_target(std::string_view journal_path, std::string_view sid) {
  // The path needs one byte for its NUL, so 4095 bytes is the longest accepted. These checks come
  // before the claim, so a rejected call leaves the target open for another try.
  if (journal_path.empty() || journal_path.size() >= kPathCap || sid.size() > kSidCap) return false;
  // open would stop at an embedded NUL and use a shorter path.
  if (journal_path.find('\0') != std::string_view::npos) return false;
  if (g_target_claimed.exchange(true)) return false;
  std::memcpy(g_target.path, journal_path.data(), journal_path.size());
  g_target.path[journal_path.size()] = '\0';
  std::memcpy(g_target.sid, sid.data(), sid.size());
  g_target.sid_len = sid.size();
  if (auto start = app::PROCESS_START().get())
    // The steady clock is CLOCK_MONOTONIC, the clock the handler reads.
    g_start_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(start->time_since_epoch()).count());
  // Stored last with release order: a handler that sees true through its acquire load also sees
  // the complete path and sid.
  g_target_published.store(true, std::memory_order_release);
  return true;
}

bool native_target_published() { return g_target_published.load(std::memory_order_acquire); }

void publish_module_table(const std::vector<ModuleImage>& images) {
  const int current = g_current_table.load(std::memory_order_acquire);
  // The first call finds -1 and fills half 0, then calls alternate 1, 0, 1. The half just replaced
  // keeps its contents until the next call. Two calls at once would write the same half, hence the
  // single thread.
  const int spare = current == 0 ? 1 : 0;
  Table& t = g_tables[spare];
  std::size_t n = 0;
  for (const auto& image : images) {
    if (n == kMaxModules) break;
    // Empty or inverted ranges could match no address and would waste one of the kMaxModules
    // places.
    if (image.end <= image.start) continue;
    TableEntry& e = t.entries[n++];
    e.start = image.start;
    e.end = image.end;
    e.base = image.base;
    const std::string name = module_name(image.path);
    e.name_known = !name.empty();
    e.name_len = name.size() < kStoredName ? name.size() : kStoredName;
    std::memcpy(e.name, name.data(), e.name_len);
  }
  t.count = n;
  g_current_table.store(spare, std::memory_order_release);
}

void install_crash_handlers() {
  // The target is tested first, so a call made too early does not set g_installed and a later one
  // can still install.
  if (!native_target_published() || g_installed.exchange(true)) return;
  const struct sigaction ours = our_action();
  for (int sig : kSignals) ::sigaction(sig, &ours, &g_previous[sig]);
}

void keep_crash_handlers() {
  if (!g_installed.load()) return;
  const struct sigaction ours = our_action();
  for (int sig : kSignals) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0 || is_ours(current)) continue;
    // Ours returns only where the action kept in g_previous is back. Taking over from any other
    // handler would lose it, since g_previous is not updated here.
    if (same_action(current, g_previous[sig])) ::sigaction(sig, &ours, nullptr);
  }
}

void ensure_alt_stack() {
  thread_local AltStack stack;
  if (stack.base) return;
  const std::size_t size = 64 * 1024;
  void* mem = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  // On either failure `base` stays null, so the thread's next call tries again.
  if (mem == MAP_FAILED) return;
  stack_t ss{};
  ss.ss_sp = mem;
  ss.ss_size = size;
  if (::sigaltstack(&ss, nullptr) != 0) {
    ::munmap(mem, size);
    return;
  }
  stack.base = mem;
  stack.size = size;
}

void crash_signal_handler(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const std::uint32_t tid = raw_tid();
  // The previous handler led back here on the same thread: nothing more.
  if (g_reentry_thread.load() == tid) return;
  const LineOutcome line = write_native_crash_line(sig, program_counter(context));
  // Tied to owning the line, so the hook hears of one crash even if several threads fault
  // together.
  if (CrashNoteHook hook = g_note_hook.load(); hook && line.owned)
    hook(CrashNote{sig, static_cast<std::uint32_t>(sig), line.index, line.offset});
  // Checked after the line, which can carry any number, but before chain_previous uses it as an
  // index into g_previous.
  if (sig <= 0 || sig >= NSIG) return;
  std::uint32_t expected = 0;
  // Fails when another thread is already chaining; `took` then keeps this thread from clearing the
  // other's mark.
  const bool took = g_reentry_thread.compare_exchange_strong(expected, tid);
  chain_previous(sig, info, context);
  if (took) g_reentry_thread.store(0);
  // The interrupted code may go on, for example after an ignored signal, and must find its errno
  // unchanged.
  errno = saved_errno;
}

void set_crash_note_hook(CrashNoteHook hook) { g_note_hook.store(hook); }

std::size_t crash_module_name(int index, char* out, std::size_t cap) {
  const int t = g_current_table.load();
  if (t < 0 || index < 0 || !out || cap == 0) return 0;
  const Table& table = g_tables[t];
  if (static_cast<std::size_t>(index) >= table.count) return 0;
  const TableEntry& e = table.entries[index];
  if (!e.name_known) return 0;
  // A longer name is cut to `cap` bytes, which can split a character.
  const std::size_t n = e.name_len < cap ? e.name_len : cap;
  for (std::size_t i = 0; i < n; ++i) out[i] = e.name[i];
  return n;
}

}  // namespace zr::journal::native
