#pragma once
// Private keys never reach the journal or a crash report: anything shaped
// like one ("0x" optional, then 64 hex digits) becomes a marker.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace zr::journal {

inline constexpr std::string_view kRedactedMarker = "[REDACTED-PK]";

// Every leftmost, non-overlapping match replaced by the marker.
std::string redact_private_keys(std::string_view text);

// A name a page sent, as an error text shows it back. A name that could be a
// real one (at most `longest` bytes, each passing `is_name_byte`) is shown as
// it is. Any other is shown with every key-shaped run redacted, then cut to at
// most its first 64 characters and marked "…": the page may have put
// anything there, a pasted key or megabytes of text.
std::string shown_name(std::string_view name, std::size_t longest, bool (*is_name_byte)(char) noexcept);

// Redacts every string value and every object member name of a JSON value in
// place, at any depth; true when something changed. Unchanged strings keep
// their storage. Names that become equal both stay: a later one is suffixed
// "#2", "#3", ... so the record keeps its shape and its members' order.
bool redact_json_strings(nlohmann::json& value);

// The crash-report client's before-send hook: every string of the event is
// redacted, and the event is always kept.
nlohmann::json scrub_crash_event(nlohmann::json event);

}  // namespace zr::journal
