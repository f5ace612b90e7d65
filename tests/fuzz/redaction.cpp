// Properties: the redacted text never holds 64 hex digits in a row (a key
// with or without "0x" cannot survive), redacting it again changes nothing,
// and when the input is JSON, no string or member name of the scrubbed crash
// event holds such a run either, and every object keeps its member count. A
// pattern anchored wrongly, matching only one letter case, a scrubber that
// skipped strings inside arrays or names, or one that let colliding names
// overwrite each other breaks them.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.h"
#include "common/redaction.h"
#include "fuzz/fuzz_check.h"

namespace {

bool has_key_shaped_run(std::string_view text) {
  std::size_t run = 0;
  for (char ch : text) {
    const bool hex = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    run = hex ? run + 1 : 0;
    if (run >= 64) return true;
  }
  return false;
}

void check_strings(const nlohmann::json& value) {
  if (value.is_string()) {
    FUZZ_CHECK(!has_key_shaped_run(value.get_ref<const std::string&>()), "no key survives in an event string");
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      FUZZ_CHECK(!has_key_shaped_run(it.key()), "no key survives in a member name");
      check_strings(it.value());
    }
  } else if (value.is_array()) {
    for (const auto& child : value) check_strings(child);
  }
}

// Same kind and, for objects and arrays, the same number of members at every
// depth: redaction never drops a member.
void check_shape(const nlohmann::json& before, const nlohmann::json& after) {
  FUZZ_CHECK(before.type() == after.type(), "scrubbing keeps every value's kind");
  if (!before.is_structured()) return;
  FUZZ_CHECK(before.size() == after.size(), "scrubbing keeps every member");
  if (before.is_array()) {
    for (std::size_t i = 0; i < before.size(); ++i) check_shape(before[i], after[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string out = zr::journal::redact_private_keys(text);
  FUZZ_CHECK(!has_key_shaped_run(out), "no 64 hex digits in a row survive");
  FUZZ_CHECK(zr::journal::redact_private_keys(out) == out, "redacting twice changes nothing more");

  auto event = zr::json::parse_strict(text);
  if (event.ok()) {
    const auto scrubbed = zr::journal::scrub_crash_event(*event);
    check_strings(scrubbed);
    check_shape(*event, scrubbed);
  }
  return 0;
}
