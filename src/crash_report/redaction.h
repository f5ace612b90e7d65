#pragma once
// Private keys never reach the journal or a crash report: anything shaped
// like one ("0x" optional, then 64 hex digits) becomes a marker.

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace zr::journal {

inline constexpr std::string_view kRedactedMarker = "[REDACTED-PK]";

// Every leftmost, non-overlapping match replaced by the marker.
std::string redact_private_keys(std::string_view text);

// Redacts every string value and every object member name of a JSON value in
// place, at any depth; true when something changed. Unchanged strings keep
// their storage. Names that become equal both stay: a later one is suffixed
// "#2", "#3", ... so the record keeps its shape and its members' order.
bool redact_json_strings(nlohmann::json& value);

// The crash-report client's before-send hook: every string of the event is
// redacted, and the event is always kept.
nlohmann::json scrub_crash_event(nlohmann::json event);

}  // namespace zr::journal
