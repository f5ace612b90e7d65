#include "common/redaction.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace zr::journal {
namespace {

const RE2& pk_regex() {
  // Compiled once, then only read by every thread.
  static const RE2* const re = [] {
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

std::string shown_name(std::string_view name, std::size_t longest, bool (*is_name_byte)(char) noexcept) {
  if (name.size() <= longest && std::all_of(name.begin(), name.end(), is_name_byte)) return std::string(name);
  constexpr std::size_t kShownCharacters = 64;
  const std::string redacted = redact_private_keys(name);
  // Counted in characters: a cut never splits one.
  std::size_t end = 0;
  for (std::size_t chars = 0; end < redacted.size() && chars < kShownCharacters; ++chars) {
    ++end;
    while (end < redacted.size() && (static_cast<unsigned char>(redacted[end]) & 0xC0) == 0x80) ++end;
  }
  return redacted.substr(0, end) + "\u2026";
}

namespace {

// A redacted member name already taken in the object gets "#2", "#3", ...
// so that two keys that differed only in their key-shaped runs both stay.
std::string free_member_name(const nlohmann::json& object, const std::string& name) {
  if (!object.contains(name)) return name;
  for (std::size_t n = 2;; ++n) {
    std::string candidate = name + "#" + std::to_string(n);
    if (!object.contains(candidate)) return candidate;
  }
}

}  // namespace

bool redact_json_strings(nlohmann::json& value) {
  bool changed = false;
  if (value.is_string()) {
    auto& s = value.get_ref<std::string&>();
    if (RE2::PartialMatch(s, pk_regex())) {
      s = redact_private_keys(s);
      changed = true;
    }
  } else if (value.is_object()) {
    bool names_hold_keys = false;
    for (auto it = value.begin(); it != value.end(); ++it) {
      changed = redact_json_strings(it.value()) || changed;
      names_hold_keys = names_hold_keys || RE2::PartialMatch(it.key(), pk_regex());
    }
    if (names_hold_keys) {
      // Rebuilt in the members' order, so names that become equal keep it.
      nlohmann::json out = nlohmann::json::object();
      for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string name = RE2::PartialMatch(it.key(), pk_regex()) ? redact_private_keys(it.key()) : it.key();
        out[free_member_name(out, name)] = std::move(it.value());
      }
      value = std::move(out);
      changed = true;
    }
  } else if (value.is_array()) {
    for (auto& child : value) changed = redact_json_strings(child) || changed;
  }
  return changed;
}

nlohmann::json scrub_crash_event(nlohmann::json event) {
  redact_json_strings(event);
  return event;
}

}  // namespace zr::journal
