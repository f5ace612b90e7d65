#pragma once
// The native crash line: one last journal line ("k" = "native") written from
// inside the signal handling of a process that dies of a fault, without the
// heap, locks, stdio or anything else that is not async-signal-safe.
//
// How the fault handling maps onto Linux:
// - the fatal exceptions are the signals SIGSEGV, SIGBUS, SIGILL, SIGFPE,
//   SIGTRAP and SIGABRT, caught with sigaction(SA_SIGINFO | SA_ONSTACK).
//   Heap corruption arrives as SIGABRT from the allocator's own check, so the
//   same handler covers it; there is no separate first-chance path.
// - "code" is the signal number as "0x" and 8 upper-case hex digits
//   (SIGSEGV 11 → "0x0000000B", SIGABRT 6 → "0x00000006").
// - the faulting instruction is the program counter of the signal's context,
//   looked up in a module table (start, end, load base, file name) that the
//   journal thread prepares from the dynamic linker's list; "off" is the
//   counter minus the module's load base. An image without a file name (the
//   kernel's vDSO) gives "mod":"?".
// - the line is appended with open(O_APPEND)/write/close on the journal path
//   prepared before the handlers were installed.
// - the action in place before ours is kept per signal and called after the
//   line: a handler is called, SIG_DFL is put back and the signal raised
//   again, SIG_IGN is left to the kernel (a fault the kernel raised itself
//   kills the process even when ignored, so then SIG_DFL is put back and the
//   fault repeats). The crash goes on as it would have without us.
// - every thread we start has an alternate signal stack, so a stack overflow
//   still gets its line. A thread started by someone else has none: a fault
//   there runs the handler on the thread's own stack when it has room, and a
//   stack overflow there loses the line.

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zr::journal {
struct ModuleImage;
}

namespace zr::journal::native {

inline constexpr std::size_t kLineCap = 512;
inline constexpr std::size_t kNameCap = 192;
inline constexpr std::size_t kPathCap = 4096;  // with its NUL
inline constexpr std::size_t kSidCap = 256;

// What one line says. Without `module`, "mod" and "off" are null; a module
// whose name is not known (`name_known` false) is written as "?".
struct LineInputs {
  std::uint32_t code = 0;
  bool module = false;
  bool name_known = false;
  std::string_view name;  // the file name's raw bytes
  std::uint64_t offset = 0;
  bool main_thread = false;
  std::uint64_t t_ms = 0;
  std::string_view sid;
};

// Builds the line into `out`; its length, or 0 when it would not be complete
// within 512 bytes (then nothing may be written). Safe inside a signal.
std::size_t build_native_crash_line(const LineInputs& in, char (&out)[kLineCap]);

// Publishes the journal path and the session id in static storage, once, and
// captures the start instant for "t". False when already published or when
// either does not fit.
bool prepare_native_target(std::string_view journal_path, std::string_view sid);
bool native_target_published();

// Copies the module list into the table's spare half, then makes it current.
// Journal thread only.
void publish_module_table(const std::vector<ModuleImage>& images);

// Installs the handlers once, after the target is published (a no-op before).
void install_crash_handlers();
// Puts ours back on every signal where the kept previous action came back;
// a handler another component installed since is left in place.
void keep_crash_handlers();

// Gives the calling thread an alternate signal stack (once per thread).
void ensure_alt_stack();

// The handler itself, for tests that call it as a chained handler would.
void crash_signal_handler(int sig, siginfo_t* info, void* context);

// Told, after the line and before the chaining, what the line said.
struct CrashNote {
  int signal = 0;
  std::uint32_t code = 0;
  int module_index = -1;  // index in the module table, -1 for none
  std::uint64_t offset = 0;
};
using CrashNoteHook = void (*)(const CrashNote&);
// The hook must be async-signal-safe. Null removes it.
void set_crash_note_hook(CrashNoteHook hook);

// Copies the file name of the current table's module `index` into `out` (at
// most `cap` bytes, no NUL); its length, 0 when unknown. Safe inside a signal.
std::size_t crash_module_name(int index, char* out, std::size_t cap);

}  // namespace zr::journal::native
