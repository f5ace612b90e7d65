/*
 * Builds, reads and hands over the pixel memory that the decoders and encoders share. Buffers
 * drawn from a Budget end up owned by an Image or go back to that budget, while encoder output is
 * malloc'd and leaves as a vector.
 */
#include <cstdlib>
#include <cstring>

#include "small_images/image.h"

namespace zr::small_images {

std::uint16_t Image::sample(std::uint32_t x, std::uint32_t y, unsigned c) const noexcept {
  // For RGB at 16 bits, channel 1 of pixel 2 starts at byte (2 x 3 + 1) x 2 = 14 of its row.
  const std::size_t i = (std::size_t{x} * channels() + c) * sample_bytes();
  const std::uint8_t* p = row(y) + i;
  if (depth == 8) return *p;
  std::uint16_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::optional<Image> make_image(Budget& budget, std::uint32_t w, std::uint32_t h, Layout layout, unsigned depth) {
  // Zero or oversized sides are refused before the byte count is worked out.
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return std::nullopt;
  auto buffer = PixelBuffer::allocate(budget, image_bytes(w, h, channels_of(layout), depth / 8));
  if (!buffer) return std::nullopt;
  Image img;
  img.width = w;
  img.height = h;
  img.layout = layout;
  img.depth = depth;
  img.pixels = std::move(*buffer);
  return img;
}

Result<Image, Failure> adopt_or_free(Budget& budget, bool ok, Failure failure, std::uint8_t* pixels, std::uint32_t w,
                                     std::uint32_t h, Layout layout, unsigned depth) {
  if (!ok) {
    budget.deallocate(pixels);
    return fail(failure);
  }
  Image img;
  img.width = w;
  img.height = h;
  img.layout = layout;
  img.depth = depth;
  img.pixels = PixelBuffer(&budget, pixels);
  return img;
}

Result<std::vector<std::uint8_t>, Failure> take_output(bool ok, std::uint8_t* out, std::size_t size) {
  std::vector<std::uint8_t> bytes;
  // Copied before the block is freed, and only on success, as a failed job's output may be
  // partial.
  if (ok) bytes.assign(out, out + size);
  std::free(out);
  if (!ok) return fail(Failure::encoder);
  return bytes;
}

bool has_translucency(const Image& img) noexcept {
  if (!has_alpha(img.layout)) return false;
  const unsigned a = img.channels() - 1;
  for (std::uint32_t y = 0; y < img.height; ++y)
    for (std::uint32_t x = 0; x < img.width; ++x) {
      const std::uint16_t v = img.sample(x, y, a);
      // At 16 bits, an alpha of 65407 rounds to 255 and counts as opaque; 65406 gives 254 and does
      // not.
      if ((img.depth == 8 ? v : to8(v)) < 255) return true;
    }
  return false;
}

}  // namespace zr::small_images
