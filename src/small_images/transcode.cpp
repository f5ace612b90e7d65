/*
 * Decodes, shrinks and re-encodes one picture, stopping at the first failure; transcode_image
 * gives each call a fresh budget and drops the reason of a failure.
 */
#include "small_images/transcode.h"

#include "small_images/image.h"

namespace zr::small_images {

Result<std::vector<std::uint8_t>, Failure> transcode_with(std::span<const std::uint8_t> bytes, std::uint32_t n,
                                                          Budget& budget) {
  auto decoded = decode_any(bytes, budget);
  if (!decoded) return fail(decoded.error());
  Image img = std::move(decoded).value();

  const Size fitted = fit_size(img.width, img.height, n);
  // A picture that already has the fitted size is not shrunk, but it is still re-encoded.
  if (fitted != Size{img.width, img.height}) {
    auto shrunk = box_shrink(img, fitted, budget);
    if (!shrunk) return fail(shrunk.error());
    img = std::move(shrunk).value();
  }
  // JPEG has no alpha channel, so translucent pixels need PNG.
  return has_translucency(img) ? encode_png(img) : encode_jpeg(img);
}

std::optional<std::vector<std::uint8_t>> transcode_image(std::vector<std::uint8_t> bytes, std::uint32_t n) {
  Budget budget;
  auto out = transcode_with(bytes, n, budget);
  if (!out) return std::nullopt;
  return std::move(out).value();
}

}  // namespace zr::small_images
