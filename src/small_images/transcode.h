#pragma once
// Turns a fetched picture into a small thumbnail for the image cache.

#include <cstdint>
#include <optional>
#include <vector>

namespace zr::small_images {

// Recognises PNG, JPEG, GIF or WebP by their leading bytes, decodes under fixed
// size and memory limits, shrinks the picture to fit `n` wide by 2n high and
// re-encodes it: PNG when some pixel is not fully opaque, otherwise JPEG.
// Absent when the input gives no usable image; no detail, no output on any
// stream. Pure and blocking: run it on the blocking pool.
std::optional<std::vector<std::uint8_t>> transcode_image(std::vector<std::uint8_t> bytes, std::uint32_t n);

}  // namespace zr::small_images
