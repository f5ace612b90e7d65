/*
 * Reports unrecoverable errors through a process-wide chain of handlers, then ends the process or
 * unwinds the calling thread. Both fatal and the terminate hook go through report_fatal, so
 * handlers see either kind of failure in the same form.
 */
#include "main/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "main/process_state.h"

namespace zr::app {
namespace {

std::mutex& chain_mu() {
  static std::mutex mu;
  return mu;
}

std::vector<FatalHandler>& chain() {
  static std::vector<FatalHandler> handlers;
  return handlers;
}

// An id of 0 means none has been recorded yet; such an early failure counts as the main thread's
// and ends the process.
bool on_main_thread() {
  const auto main_id = MAIN_THREAD_ID().load();
  return main_id == 0 || main_id == current_os_thread_id();
}

}  // namespace

void install_fatal_handler(FatalHandler handler) {
  std::lock_guard lock(chain_mu());
  chain().push_back(std::move(handler));
}

void report_fatal(const FatalInfo& info) {
  std::vector<FatalHandler> handlers;
  {
    // The chain is copied so that handlers run unlocked: one that installs another handler would
    // otherwise deadlock on this mutex.
    std::lock_guard lock(chain_mu());
    handlers = chain();
  }
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
    try {
      (*it)(info);
    } catch (...) {
      // A failing handler must not stop the ones installed before it.
    }
  }
  std::fprintf(stderr, "fatal: %s (%s:%u)\n", info.message.c_str(), info.file.c_str(), info.line);
  std::fflush(stderr);
}

void fatal(std::string message, std::source_location where) {
  FatalInfo info{std::move(message), where.file_name(), static_cast<unsigned>(where.line())};
  report_fatal(info);
  // _Exit skips destructors and atexit functions. Other threads throw instead, so their callers
  // can still unwind.
  if (on_main_thread()) std::_Exit(kFatalExitCode);
  throw FatalError(info.message);
}

void install_terminate_hook() {
  std::set_terminate([] {
    std::string message = "terminate called without an active exception";
    if (auto e = std::current_exception()) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        message = std::string("uncaught exception: ") + ex.what();
      } catch (...) {
        message = "uncaught exception of an unknown type";
      }
    }
    report_fatal({message, "", 0});
    // The process state is unknown once terminate runs: no thread can carry on.
    std::_Exit(kFatalExitCode);
  });
}

}  // namespace zr::app
