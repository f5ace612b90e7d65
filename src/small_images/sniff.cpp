/*
 * Chooses a decoder by the leading bytes of a picture. sniff compares fixed signatures, and
 * decode_any passes the whole input and the caller's budget to the matching decoder.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "small_images/image.h"

namespace zr::small_images {
namespace {
bool starts_with(std::span<const std::uint8_t> b, std::size_t at, const char* magic) {
  const std::size_t len = std::strlen(magic);
  // Too short an input is a mismatch, not an error: 11 bytes cannot hold a 4-byte mark at offset
  // 8.
  if (b.size() < at + len) return false;
  return std::equal(magic, magic + len, b.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char m, std::uint8_t v) { return static_cast<std::uint8_t>(m) == v; });
}
}  // namespace

std::optional<Format> sniff(std::span<const std::uint8_t> b) noexcept {
  if (starts_with(b, 0, "\x89PNG\r\n\x1a\n")) return Format::png;
  if (starts_with(b, 0, "\xff\xd8\xff")) return Format::jpeg;
  if (starts_with(b, 0, "GIF87a") || starts_with(b, 0, "GIF89a")) return Format::gif;
  // WebP sits in a RIFF container, whose bytes 4 to 7 hold a length and are skipped. Other RIFF
  // files, such as WAV, fail the second test.
  if (starts_with(b, 0, "RIFF") && starts_with(b, 8, "WEBP")) return Format::webp;
  return std::nullopt;
}

Result<Image, Failure> decode_any(std::span<const std::uint8_t> bytes, Budget& budget) {
  const auto format = sniff(bytes);
  if (!format) return fail(Failure::unrecognised);
  switch (*format) {
    case Format::png:
      return decode_png(bytes, budget);
    case Format::jpeg:
      return decode_jpeg(bytes, budget);
    case Format::gif:
      return decode_gif(bytes, budget);
    case Format::webp:
      return decode_webp(bytes, budget);
  }
  return fail(Failure::unrecognised);
}

}  // namespace zr::small_images
