#pragma once
// Small pictures made on the fly with the same libraries the module reads,
// and header-only files written byte by byte.

#include <cstdint>
#include <functional>
#include <vector>

namespace zr::small_images::fixtures {

using Bytes = std::vector<std::uint8_t>;
// Sample c of pixel (x, y), in the file's own range (0..255, 0..65535, or a
// palette index).
using SampleFn = std::function<std::uint16_t(std::uint32_t x, std::uint32_t y, unsigned c)>;

// Every pixel the same colour.
SampleFn solid(std::vector<std::uint16_t> colour);

struct PngOptions {
  std::vector<std::uint8_t> palette_rgb;  // for palette files: 3 bytes an entry
  std::vector<std::uint8_t> trns;         // palette alphas, or one grey/RGB value (16-bit each)
  bool interlaced = false;
};
// colour_type and bit_depth as libpng names them.
Bytes png(std::uint32_t w, std::uint32_t h, int colour_type, int bit_depth, const SampleFn& px,
          const PngOptions& options = {});

enum class JpegSpace { grey, rgb, cmyk };
Bytes jpeg(std::uint32_t w, std::uint32_t h, JpegSpace space, const SampleFn& px, bool progressive = false);

struct GifFrame {
  std::uint16_t left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  int transparent = -1;  // palette index, or -1 for none
  std::function<std::uint8_t(std::uint32_t x, std::uint32_t y)> index;
};
// `palette` holds 3 bytes an entry and is padded to a power of two.
Bytes gif(std::uint16_t screen_w, std::uint16_t screen_h, std::vector<std::uint8_t> palette,
          const std::vector<GifFrame>& frames);

enum class WebpKind { lossy, lossy_alpha, lossless_alpha };
Bytes webp(std::uint32_t w, std::uint32_t h, WebpKind kind, const SampleFn& rgba);
// One solid RGBA colour a frame.
Bytes webp_animation(std::uint32_t w, std::uint32_t h, const std::vector<std::vector<std::uint16_t>>& colours);

// Headers that declare a size and hold no picture.
Bytes png_header_only(std::uint32_t w, std::uint32_t h, std::uint8_t colour_type, std::uint8_t bit_depth);
Bytes jpeg_header_only(std::uint16_t w, std::uint16_t h, std::uint8_t components);
Bytes gif_header_only(std::uint16_t w, std::uint16_t h);
Bytes webp_vp8x_only(std::uint32_t w, std::uint32_t h);

}  // namespace zr::small_images::fixtures
