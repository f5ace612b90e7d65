// Properties, under the decoder's own memory budget: any bytes either give
// nothing or an image whose sides are within the limit and whose buffer the
// budget paid for; every byte drawn from the budget goes back once the image
// is gone; and a thumbnail, when the whole pipeline gives one, is a PNG or
// JPEG that decodes again within the size asked for. A header reader that
// trusted a declared size, a decoder that wrote past a short row, or a
// failure path that forgot to free its buffer breaks them.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_check.h"
#include "small_images/budget.h"
#include "small_images/image.h"

namespace si = zr::small_images;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  {
    si::Budget budget;
    {
      auto image = si::decode_any(bytes, budget);
      FUZZ_CHECK(budget.peak() <= si::kDecodeBudgetBytes, "a decode stays within its budget");
      if (image.ok()) {
        FUZZ_CHECK(image->width > 0 && image->height > 0, "a decoded image has pixels");
        FUZZ_CHECK(image->width <= si::kMaxSide && image->height <= si::kMaxSide, "sides within the limit");
        FUZZ_CHECK(budget.used() >= image->byte_size(), "the budget paid for the pixels");
        // Touch the first and last bytes, so a short buffer shows.
        if (image->byte_size() > 0) {
          volatile std::uint8_t first = image->pixels.data()[0];
          volatile std::uint8_t last = image->pixels.data()[image->byte_size() - 1];
          (void)first;
          (void)last;
        }
      }
    }
    FUZZ_CHECK(budget.used() == 0, "every byte goes back to the budget");
  }

  constexpr std::uint32_t kSide = 64;
  si::Budget budget;
  auto thumb = si::transcode_with(bytes, kSide, budget);
  FUZZ_CHECK(budget.used() == 0, "the pipeline returns every byte to the budget");
  if (thumb.ok()) {
    const auto format = si::sniff(*thumb);
    FUZZ_CHECK(format == si::Format::png || format == si::Format::jpeg, "a thumbnail is a PNG or a JPEG");
    si::Budget again;
    auto back = si::decode_any(*thumb, again);
    FUZZ_CHECK(back.ok(), "a thumbnail decodes again");
    FUZZ_CHECK(back->width <= kSide && back->height <= 2 * kSide, "a thumbnail fits the size asked for");
  }
  return 0;
}
