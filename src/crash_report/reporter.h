#pragma once
// The out-of-process reporter: a child copy of our own executable, started
// with "--crash-reporter-server=<fd>" and one end of a socket pair. The
// parent forwards its release, its breadcrumbs and, on a fatal signal, one
// fixed-size crash note; the child turns a note into one event and sends it.
//
// The child is known only from the record its spawn wrote (pid, a pidfd of
// it, our socket end): nothing walks the process list, so a reused pid or an
// unrelated copy of the executable is never taken for the reporter.

#include <chrono>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zr::crash {

inline constexpr std::string_view kReporterSwitch = "--crash-reporter-server";

// How long start-up waits for the child to say its run has begun; a child
// that has not by then is killed and the reporter counts as not started.
inline constexpr std::chrono::milliseconds kReporterReadyWait{2000};

// Spawns the reporter from `exe` (our own executable unless a test says
// otherwise) and fills the crash-note hook. Once per process.
Status start_native_crash_reporter(const char* exe = "/proc/self/exe",
                                   std::chrono::milliseconds ready_wait = kReporterReadyWait);

// The child's run: serves the parent behind `arg` (the whole switch
// argument) and returns the exit code, 0 in every case.
int run_crash_reporter_server(std::string_view arg);

// Remembers the recorded child in REPORTER_CHILD_PID when it is still ours.
void find_crash_reporter_child();
// Takes REPORTER_CHILD_PID, kills that child, waits for it at most 5 s.
void terminate_crash_reporter_child();

}  // namespace zr::crash
