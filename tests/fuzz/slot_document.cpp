// Properties: any bytes load without a crash, and whatever loads is written
// back in a form that loads to the same store: writing the reloaded store
// gives the same bytes again. A reader that kept a value its writer cannot
// express (or a writer whose numbers read back differently) would change the
// slots file on every save.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "window_slots/slot_document.h"

namespace ws = zr::window_slots;

namespace {

std::string written(const ws::SlotData& d) {
  return ws::slots_document_text(ws::SlotsSnapshot{d.slots, d.seen, d.imported});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto loaded = ws::load_window_slots(bytes);
  if (!loaded) return 0;
  for (const auto& entry : loaded->slots) {
    FUZZ_CHECK(entry.first >= 1 && entry.first <= 100, "slot number in 1..100");
    FUZZ_CHECK(!entry.second.empty() && entry.second.size() <= 6, "1 to 6 places per slot");
  }
  FUZZ_CHECK(loaded->seen.size() <= 8, "at most 8 seen sets");
  const std::string first = written(*loaded);
  const auto again = ws::load_window_slots(first);
  FUZZ_CHECK(again.has_value(), "the written form loads");
  FUZZ_CHECK(written(*again) == first, "the written form is stable");
  return 0;
}
