// A program that sets up the native crash writer the way the journal thread
// does, then dies in the way its first argument names. The tests read the
// journal it leaves.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "app_state/process_state.h"
#include "crash_report/environment.h"
#include "crash_report/native.h"

extern "C" void zr_crash_target_write_null(volatile int* where);

namespace {

const char* g_marker = nullptr;

void mark(const char* text) {
  if (!g_marker) return;
  FILE* f = std::fopen(g_marker, "a");  // the test's own handler, not the writer under test
  if (!f) return;
  std::fputs(text, f);
  std::fclose(f);
}

void back_to_default(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
}

// A handler in place before ours: it runs after the line, then lets the fault
// repeat with the default action.
void previous_handler(int sig, siginfo_t*, void*) {
  mark("previous\n");
  back_to_default(sig);
}

// A handler in place before ours that calls whatever handler is current (ours),
// as a careless chainer would: ours must return at once.
void reentering_handler(int sig, siginfo_t* info, void* context) {
  mark("previous\n");
  struct sigaction current {};
  ::sigaction(sig, nullptr, &current);
  if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction) current.sa_sigaction(sig, info, context);
  mark("back\n");
  back_to_default(sig);
}

// The crash-note hook as a test sees it: what it was told, written with one
// raw write, as a hook must.
void note_hook(const zr::journal::native::CrashNote& note) {
  char text[96];
  const int n = std::snprintf(text, sizeof text, "note %d %u %s\n", note.signal, note.code,
                              note.module_index >= 0 ? "module" : "none");
  if (!g_marker || n <= 0) return;
  const int fd = ::open(g_marker, O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t w = ::write(fd, text, static_cast<std::size_t>(n));
  ::close(fd);
}

void install_previous(void (*fn)(int, siginfo_t*, void*)) {
  struct sigaction a {};
  a.sa_sigaction = fn;
  a.sa_flags = SA_SIGINFO;
  ::sigaction(SIGSEGV, &a, nullptr);
}

[[noreturn]] void fault_in_library() {
  zr_crash_target_write_null(nullptr);
  std::abort();
}

// Recurses until the stack runs out; the check on `depth` only keeps the
// compiler from calling it endless.
__attribute__((noinline)) int overflow(int depth) {
  volatile char pad[1024];
  pad[0] = static_cast<char>(depth);
  if (depth < 0) return 0;
  return overflow(depth + 1) + pad[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string_view mode = argv[1];
  const char* journal = argv[2];
  if (argc > 3) g_marker = argv[3];

  zr::app::PROCESS_START().set(std::chrono::steady_clock::now());
  zr::app::MAIN_THREAD_ID().store(zr::app::current_os_thread_id());
  if (mode == "previous") install_previous(previous_handler);
  if (mode == "reentry") install_previous(reentering_handler);
  zr::journal::native::publish_module_table(zr::journal::loaded_module_images());
  if (!zr::journal::native::prepare_native_target(journal, "4242-17")) return 3;
  zr::journal::native::install_crash_handlers();
  zr::journal::native::ensure_alt_stack();

  if (mode == "note") {
    zr::journal::native::set_crash_note_hook(note_hook);
    fault_in_library();
  }
  if (mode == "segv-main" || mode == "previous" || mode == "reentry") fault_in_library();
  if (mode == "segv-thread") {
    std::thread([] { fault_in_library(); }).join();
  }
  if (mode == "heap-jump") {
    // Code address in writable memory no module holds: the jump faults there.
    void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    std::memset(page, 0xC3, 4096);
    auto fn = reinterpret_cast<void (*)()>(page);
    fn();
  }
  if (mode == "abort") std::abort();
  if (mode == "double-free") {
    char* volatile p = static_cast<char*>(std::malloc(32));
    std::free(p);
    std::free(p);
  }
  if (mode == "corrupt-heap") {
    // A block written past its end over the allocator's own bookkeeping: the
    // next request finds the heap corrupt and aborts inside the allocator.
    char* volatile p = static_cast<char*>(std::malloc(2000));
    std::memset(p, 0xFF, 2000 + 16);
    std::free(std::malloc(200000 - 1));
  }
  if (mode == "two-threads") {
    std::atomic<int> ready{0};
    auto body = [&ready] {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      fault_in_library();
    };
    std::thread a(body), b(body);
    a.join();
    b.join();
  }
  if (mode == "overflow") return overflow(0);
  return 4;  // not a mode: no crash
}
