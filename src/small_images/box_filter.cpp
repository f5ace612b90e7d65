/*
 * Shrinks an image by averaging blocks of source samples. fit_size picks the target size;
 * box_shrink allocates the output from the budget and runs shrink_into for the sample width.
 * axis_taps works out once per axis which source indices feed each output index, and shrink_into
 * combines the two lists for every output pixel.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "small_images/image.h"

namespace zr::small_images {

Size fit_size(std::uint32_t w, std::uint32_t h, std::uint32_t n) noexcept {
  const std::uint64_t two_n64 = std::uint64_t{n} * 2;
  const std::uint32_t two_n = two_n64 > std::numeric_limits<std::uint32_t>::max()
                                  ? std::numeric_limits<std::uint32_t>::max()
                                  : static_cast<std::uint32_t>(two_n64);
  if (w <= n && h <= two_n) return {w, h};
  // The smaller ratio satisfies both limits, width n and height 2n. For 400 by 1000 with n 100,
  // the ratios are 0.25 and 0.2, giving 80 by 200.
  const double r = std::min(double(n) / w, double(two_n) / h);
  // The minimum of 1 keeps a thin image from vanishing: 4000 by 1 with n 100 gives a height of
  // 0.025, which would round to 0.
  const auto side = [r](std::uint32_t s) {
    // llround rounds halves away from zero; r < 1 here, so the result fits.
    return static_cast<std::uint32_t>(std::max<long long>(1, std::llround(s * r)));
  };
  return {side(w), side(h)};
}

namespace {

// Source samples feeding one output column (or row): indices [begin, end),
// the first weighted `first`, the others `rest`. A normal block weighs every
// index 1; a block that rounding left empty blends its two neighbours.
struct Taps {
  std::uint32_t begin;
  std::uint32_t end;
  std::uint64_t first;
  std::uint64_t rest;
  std::uint64_t total() const noexcept { return first + rest * (end - begin - 1); }
  std::uint64_t weight(std::uint32_t i) const noexcept { return i == begin ? first : rest; }
};

constexpr std::uint64_t kBlendOne = 1 << 16;

// With src 5 and dst 2 the ratio is 2.5 and the edges 0, 2.5 and 5 round up to 0, 3 and 5, so the
// blocks are [0, 3) and [3, 5).
std::vector<Taps> axis_taps(std::uint32_t src, std::uint32_t dst) {
  const float ratio = std::max(1.0f, static_cast<float>(src) / static_cast<float>(dst));
  std::vector<Taps> taps;
  taps.reserve(dst);
  for (std::uint32_t i = 0; i < dst; ++i) {
    const float e0 = static_cast<float>(i) * ratio;
    const float e1 = static_cast<float>(i + 1) * ratio;
    const auto c0 = static_cast<std::uint32_t>(std::ceil(e0));
    const auto c1 = static_cast<std::uint32_t>(std::ceil(e1));
    const std::uint32_t b0 = std::min(c0, src - 1);
    const std::uint32_t b1 = std::clamp(c1, b0, src);
    if (b1 > b0) {
      taps.push_back({b0, b1, 1, 1});
      continue;
    }
    // Reached when float rounding gives both edges the same ceiling. The fraction of e0 sets the
    // blend: 0.25 gives weights 49152 and 16384, which add up to kBlendOne.
    const float fl = std::floor(e0);
    const std::uint32_t left = std::min(static_cast<std::uint32_t>(fl), src - 1);
    const std::uint32_t right = std::min(left + 1, src - 1);
    if (left == right) {
      taps.push_back({left, left + 1, kBlendOne, 0});
      continue;
    }
    const auto w_right = static_cast<std::uint64_t>(std::lround((e0 - fl) * kBlendOne));
    taps.push_back({left, right + 1, kBlendOne - w_right, w_right});
  }
  return taps;
}

template <class T>
void shrink_into(const Image& src, Image& dst) {
  const unsigned ch = src.channels();
  const auto cols = axis_taps(src.width, dst.width);
  const auto rows = axis_taps(src.height, dst.height);
  // Room for four channels, so ch must not exceed 4.
  std::uint64_t sums[4];
  for (std::uint32_t oy = 0; oy < dst.height; ++oy) {
    const Taps& ty = rows[oy];
    T* out = reinterpret_cast<T*>(dst.row(oy));
    for (std::uint32_t ox = 0; ox < dst.width; ++ox) {
      const Taps& tx = cols[ox];
      std::fill(sums, sums + ch, 0);
      for (std::uint32_t y = ty.begin; y < ty.end; ++y) {
        const std::uint64_t wy = ty.weight(y);
        const T* in = reinterpret_cast<const T*>(src.row(y)) + std::size_t{tx.begin} * ch;
        for (std::uint32_t x = tx.begin; x < tx.end; ++x, in += ch) {
          const std::uint64_t w = wy * tx.weight(x);
          for (unsigned c = 0; c < ch; ++c) sums[c] += w * in[c];
        }
      }
      const std::uint64_t count = ty.total() * tx.total();
      // Adding half the divisor rounds to nearest: samples 3 and 4 give (7 + 1) / 2 = 4.
      for (unsigned c = 0; c < ch; ++c) *out++ = static_cast<T>((sums[c] + count / 2) / count);
    }
  }
}

}  // namespace

Result<Image, Failure> box_shrink(const Image& src, Size to, Budget& budget) {
  auto dst = make_image(budget, to.width, to.height, src.layout, src.depth);
  if (!dst) return fail(Failure::over_limit);
  // Any depth other than 16 is handled as one byte per sample.
  if (src.depth == 16)
    shrink_into<std::uint16_t>(src, *dst);
  else
    shrink_into<std::uint8_t>(src, *dst);
  return std::move(*dst);
}

}  // namespace zr::small_images
