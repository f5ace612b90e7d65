/*
 * Replaces key-shaped text with a marker, in plain strings and in the string values of a JSON
 * tree, which it walks recursively and edits in place.
 */
#include "crash_report/redaction.h"

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace zr::journal {
namespace {

const RE2& pk_regex() {
  // Compiled once, then only read by every thread.
  static const RE2* const re = [] {
    // The prefix belongs to the match, so "0x" plus 64 digits becomes just the marker.
    auto* r = new RE2("((?:0[xX])?[0-9a-fA-F]{64})");
    if (!r->ok()) {
      std::fputs("fatal: PK regex must compile\n", stderr);
      std::abort();
    }
    return r;
  }();
  return *re;
}

}  // namespace

std::string redact_private_keys(std::string_view text) {
  std::string out(text);
  RE2::GlobalReplace(&out, pk_regex(), std::string(kRedactedMarker));
  return out;
}

bool redact_json_strings(nlohmann::json& value) {
  bool changed = false;
  if (value.is_string()) {
    auto& s = value.get_ref<std::string&>();
    if (RE2::PartialMatch(s, pk_regex())) {
      s = redact_private_keys(s);
      changed = true;
    }
  } else if (value.is_array() || value.is_object()) {
    // The recursive call stands left of ||; the other way round, children after the first change
    // would be skipped.
    for (auto& child : value) changed = redact_json_strings(child) || changed;
  }
  return changed;
}

nlohmann::json scrub_crash_event(nlohmann::json event) {
  redact_json_strings(event);
  return event;
}

}  // namespace zr::journal
