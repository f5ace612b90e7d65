#pragma once
// The decoded picture and the steps between fetched bytes and thumbnail. The
// public entry is transcode.h; this header is for the steps' own files and
// their tests.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/result.h"
#include "small_images/budget.h"

namespace zr::small_images {

enum class Format { png, jpeg, gif, webp };
enum class Layout { grey, grey_alpha, rgb, rgba };

constexpr unsigned channels_of(Layout l) noexcept {
  switch (l) {
    case Layout::grey:
      return 1;
    case Layout::grey_alpha:
      return 2;
    case Layout::rgb:
      return 3;
    case Layout::rgba:
      return 4;
  }
  return 0;
}
constexpr bool has_alpha(Layout l) noexcept { return l == Layout::grey_alpha || l == Layout::rgba; }

// Why a step gave nothing. Never leaves the module: the caller only learns
// that there is no image.
enum class Failure { unrecognised, over_limit, corrupt, unsupported, encoder };

// Memory drawn from a Budget, freed back into it.
class PixelBuffer {
 public:
  PixelBuffer() = default;
  PixelBuffer(Budget* budget, std::uint8_t* data) noexcept : budget_(budget), data_(data) {}
  PixelBuffer(PixelBuffer&& o) noexcept
      : budget_(std::exchange(o.budget_, nullptr)), data_(std::exchange(o.data_, nullptr)) {}
  PixelBuffer& operator=(PixelBuffer&& o) noexcept {
    if (this != &o) {
      reset();
      budget_ = std::exchange(o.budget_, nullptr);
      data_ = std::exchange(o.data_, nullptr);
    }
    return *this;
  }
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;
  ~PixelBuffer() { reset(); }

  static std::optional<PixelBuffer> allocate(Budget& budget, std::uint64_t bytes) noexcept {
    void* p = budget.allocate(bytes);
    if (p == nullptr) return std::nullopt;
    return PixelBuffer(&budget, static_cast<std::uint8_t*>(p));
  }

  std::uint8_t* data() const noexcept { return data_; }

 private:
  void reset() noexcept {
    if (budget_ != nullptr) budget_->deallocate(data_);
    budget_ = nullptr;
    data_ = nullptr;
  }
  Budget* budget_ = nullptr;
  std::uint8_t* data_ = nullptr;
};

// Rows top to bottom, no padding; 16-bit samples in the machine's own order.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Layout layout = Layout::rgb;
  unsigned depth = 8;  // bits per sample: 8 or 16
  PixelBuffer pixels;

  unsigned channels() const noexcept { return channels_of(layout); }
  unsigned sample_bytes() const noexcept { return depth / 8; }
  std::size_t row_bytes() const noexcept { return std::size_t{width} * channels() * sample_bytes(); }
  std::size_t byte_size() const noexcept { return row_bytes() * height; }
  std::uint8_t* row(std::uint32_t y) const noexcept { return pixels.data() + row_bytes() * y; }
  // Sample c of pixel (x, y) widened to 16 bits of range 0..255 or 0..65535.
  std::uint16_t sample(std::uint32_t x, std::uint32_t y, unsigned c) const noexcept;
};

// An image of the given shape with its buffer drawn from `budget`.
std::optional<Image> make_image(Budget& budget, std::uint32_t w, std::uint32_t h, Layout layout, unsigned depth);

// The result of a decode job that longjmps: the job keeps its buffer in a
// plain pointer until it has returned, then the Image takes it over (or, on
// failure, the budget gets it back).
Result<Image, Failure> adopt_or_free(Budget& budget, bool ok, Failure failure, std::uint8_t* pixels, std::uint32_t w,
                                     std::uint32_t h, Layout layout, unsigned depth);
// Likewise for an encoder's malloc'd output: copied out when the job
// succeeded, freed either way.
Result<std::vector<std::uint8_t>, Failure> take_output(bool ok, std::uint8_t* out, std::size_t size);

// 16 bits to 8 by the one rounding rule used everywhere: v x 255 / 65535, to nearest.
constexpr std::uint8_t to8(std::uint16_t v) noexcept {
  return static_cast<std::uint8_t>((std::uint32_t{v} * 255 + 32767) / 65535);
}

std::optional<Format> sniff(std::span<const std::uint8_t> bytes) noexcept;

Result<Image, Failure> decode_png(std::span<const std::uint8_t> bytes, Budget& budget);
Result<Image, Failure> decode_jpeg(std::span<const std::uint8_t> bytes, Budget& budget);
Result<Image, Failure> decode_gif(std::span<const std::uint8_t> bytes, Budget& budget);
Result<Image, Failure> decode_webp(std::span<const std::uint8_t> bytes, Budget& budget);
// Sniffs, then runs the matching decoder.
Result<Image, Failure> decode_any(std::span<const std::uint8_t> bytes, Budget& budget);

struct Size {
  std::uint32_t width;
  std::uint32_t height;
  bool operator==(const Size&) const = default;
};
// The size that fits w x h inside n x 2n, never larger than w x h.
Size fit_size(std::uint32_t w, std::uint32_t h, std::uint32_t n) noexcept;
// Area average of `src` onto `to`, channel by channel, alpha not premultiplied.
Result<Image, Failure> box_shrink(const Image& src, Size to, Budget& budget);

// Whether some pixel's alpha, read at 8 bits, is below 255.
bool has_translucency(const Image& img) noexcept;

Result<std::vector<std::uint8_t>, Failure> encode_png(const Image& img);
Result<std::vector<std::uint8_t>, Failure> encode_jpeg(const Image& img);

// The whole pipeline against a caller's budget, so its peak can be read.
Result<std::vector<std::uint8_t>, Failure> transcode_with(std::span<const std::uint8_t> bytes, std::uint32_t n,
                                                          Budget& budget);

}  // namespace zr::small_images
