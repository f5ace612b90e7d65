#pragma once

// Set in builds whose sanitizer runtime installs its own fault-signal
// handlers: a fault there ends the process through the sanitizer's report,
// never through ours, so the tests of our crash path cannot run.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZR_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZR_SANITIZED 1
#endif
#endif
