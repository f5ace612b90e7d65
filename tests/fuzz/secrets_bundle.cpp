// Property: the bundle reader never crashes, and a text it accepts gives a
// bundle the writer turns into a text the reader accepts again, as the same
// bundle. A reader that keeps an escape it cannot write back, or a writer
// that drops a member the reader filled in, breaks it; either would lose a
// key on the next save.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "secrets_bundle/secrets_bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto bundle = zr::secrets::read_bundle_json(text);
  if (!bundle) return 0;
  auto written = zr::secrets::write_bundle_json(*bundle);
  FUZZ_CHECK(written.ok(), "an accepted bundle can be written");
  auto back = zr::secrets::read_bundle_json(written->view());
  FUZZ_CHECK(back.ok(), "the written bundle reads back");
  FUZZ_CHECK(*back == *bundle, "the written bundle reads back as the same bundle");
  return 0;
}
