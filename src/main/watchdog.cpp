/*
 * Waits once, then reads the flag, so setup finishing during the sleep suppresses the record.
 */
#include "main/watchdog.h"

namespace zr::app {

void no_window_watchdog(const Sleeper& sleep, const std::atomic<bool>& setup_ran, const RecordSink& queue) {
  sleep(std::chrono::duration_cast<std::chrono::milliseconds>(kNoWindowAfter));
  if (!setup_ran.load()) queue(std::string(kNoWindowRecord));
}

}  // namespace zr::app
