// Property: whatever the strict reader accepts, the canonical writer turns
// into a text the reader accepts again, as the same value, and writing that
// value again gives the same bytes. A writer that mis-escapes a control
// character or a quote, loses digits of a number, or depends on the input's
// key order breaks it.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = zr::json::parse_strict(text);
  if (!value) return 0;
  const std::string written = zr::json::canonical(*value);
  auto back = zr::json::parse_strict(written);
  FUZZ_CHECK(back.ok(), "the canonical text reads back");
  FUZZ_CHECK(*back == *value, "the canonical text reads back as the same value");
  FUZZ_CHECK(zr::json::canonical(*back) == written, "writing again gives the same bytes");
  return 0;
}
