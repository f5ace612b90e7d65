#include "app_state/fatal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "app_state/process_state.h"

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
    std::lock_guard lock(chain_mu());
    handlers = chain();
  }
  // A fatal error raised inside a handler goes on only to the handlers
  // installed before that one, so the chain can never loop.
  thread_local std::size_t running_below = SIZE_MAX;
  const std::size_t top = std::min(handlers.size(), running_below);
  const std::size_t saved = running_below;
  for (std::size_t i = top; i-- > 0;) {
    running_below = i;
    try {
      handlers[i](info);
    } catch (...) {
      // A failing handler must not stop the ones installed before it.
    }
  }
  running_below = saved;
  std::fprintf(stderr, "fatal: %s (%s:%u)\n", info.message ? info.message->c_str() : "(no message)", info.file.c_str(),
               info.line);
  std::fflush(stderr);
}

void fatal(std::string message, std::source_location where) {
  FatalInfo info{std::move(message), where.file_name(), static_cast<unsigned>(where.line())};
  report_fatal(info);
  if (on_main_thread()) std::_Exit(kFatalExitCode);
  throw FatalError(*info.message);
}

void install_terminate_hook() {
  std::set_terminate([] {
    // The text of a standard exception is the message; anything else has none.
    std::optional<std::string> message;
    if (auto e = std::current_exception()) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        message = ex.what();
      } catch (...) {
      }
    }
    report_fatal({message, "", 0});
    // The process state is unknown once terminate runs: no thread can carry on.
    std::_Exit(kFatalExitCode);
  });
}

}  // namespace zr::app
