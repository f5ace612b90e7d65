// Properties: the redacted text never holds 64 hex digits in a row (a key
// with or without "0x" cannot survive), redacting it again changes nothing,
// and when the input is JSON, no string of the scrubbed crash event holds
// such a run either. A pattern anchored wrongly, matching only one letter
// case, or a scrubber that skipped strings inside arrays breaks them.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.h"
#include "crash_report/redaction.h"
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
  } else if (value.is_structured()) {
    for (const auto& child : value) check_strings(child);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string out = zr::journal::redact_private_keys(text);
  FUZZ_CHECK(!has_key_shaped_run(out), "no 64 hex digits in a row survive");
  FUZZ_CHECK(zr::journal::redact_private_keys(out) == out, "redacting twice changes nothing more");

  auto event = zr::json::parse_strict(text);
  if (event.ok()) check_strings(zr::journal::scrub_crash_event(std::move(*event)));
  return 0;
}
