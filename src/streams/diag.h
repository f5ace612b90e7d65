#pragma once
// What the stream code keeps for diagnostics: the per-frame update of a
// channel's ChannelDiag and the redacted forms of credentials.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "streams/registry.h"

namespace zr::streams {

inline constexpr std::size_t kPreviewBytes = 200;
inline constexpr std::string_view kTruncatedMark = "\u2026(truncated)";

// Milliseconds since 1970-01-01 UTC; 0 for a clock that reads earlier.
std::uint64_t unix_ms(std::chrono::system_clock::time_point now);

// The frame whole when it is at most 200 bytes long, else its longest prefix
// of at most 200 bytes that ends on a character boundary and the mark.
std::string frame_preview(std::string_view frame);

// Counts the frame on the scope's user record when `channel` is exactly
// "user", else on its market record; keeps a preview of the first and every
// hundredth frame. A scope that is not registered is left alone. Takes the
// registry's lock: never call it with that lock held.
void record_frame_stats(GuardedRegistry& registry, std::string_view scope, std::string_view channel,
                        std::string_view frame, std::chrono::system_clock::time_point now);

// "<empty>"; "<N chars>" up to 8 characters; longer ones show their first and
// last four characters and the byte length. For an API key: a secret or a
// passphrase goes through redact_secret, which shows no character of it.
std::string secret_preview(std::string_view text);

// "<empty>" or "<N chars>" at any length.
std::string redact_secret(std::string_view text);

}  // namespace zr::streams
