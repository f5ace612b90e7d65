#pragma once
// The journal's record of a fatal internal error, written on the failing
// thread before the error goes on to the handler installed before.

#include <nlohmann/json_fwd.hpp>

#include "app_state/fatal.h"

namespace zr::journal {

// {"at": "<file>:<line>", "k": "panic", "msg": <text or null>}, unstamped.
nlohmann::json panic_record(const app::FatalInfo& info);

// Stamps and appends the record synchronously. A fatal error raised while
// this thread is already writing one is only passed on, so it cannot loop.
void record_panic(const app::FatalInfo& info);

}  // namespace zr::journal
