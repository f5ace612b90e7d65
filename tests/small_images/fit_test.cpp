/*
 * Checks the two steps of making a small picture: fit_size, which picks the target size, and
 * box_shrink, which averages blocks of source pixels down to a given size. Both tests run tables
 * of cases whose results can be worked out by hand; tiny() and samples_of() turn sample lists into
 * images and back.
 */
#include "small_images/image.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zr::small_images {
namespace {

TEST(FitSize, ShrinksIntoNByTwoNAndNeverEnlarges) {
  struct Case {
    std::uint32_t w, h, n;
    Size want;
  };
  // The box is n wide and 2n high, and the tighter side sets the scale. For 300x2000 at 128 the
  // height goes to 256 and the width to 300 * 256 / 2000 = 38.4, so 38. For 30x16000 at 64 the
  // width would be 0.24 and is raised to 1.
  const Case cases[] = {
      {1000, 500, 64, {64, 32}},
      {300, 2000, 128, {38, 256}},
      {1920, 1080, 480, {480, 270}},
      {481, 960, 480, {480, 958}},
      {30, 16000, 64, {1, 128}},
      {480, 960, 480, {480, 960}},
      {400, 400, 480, {400, 400}},
      {16384, 1, 64, {64, 1}},
      // 2n past the 32-bit range saturates rather than wrapping to a tiny box.
      {100, 100, 0x80000000u, {100, 100}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_size(c.w, c.h, c.n), c.want) << c.w << "x" << c.h << " at " << c.n;
  }
}

// A tiny 8-bit or 16-bit image from its samples, row after row.
Image tiny(Budget& budget, std::uint32_t w, std::uint32_t h, Layout layout, unsigned depth,
           const std::vector<std::uint16_t>& samples) {
  auto img = make_image(budget, w, h, layout, depth);
  EXPECT_TRUE(img.has_value());
  // The samples are written one after another without a bounds check, so the list must hold no
  // more than width * height * channels values.
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (depth == 8) {
      img->pixels.data()[i] = static_cast<std::uint8_t>(samples[i]);
    } else {
      // Copied in the machine's own byte order. memcpy is used because the buffer is addressed as
      // bytes.
      std::memcpy(img->pixels.data() + 2 * i, &samples[i], 2);
    }
  }
  return std::move(*img);
}

std::vector<std::uint16_t> samples_of(const Image& img) {
  std::vector<std::uint16_t> out;
  for (std::uint32_t y = 0; y < img.height; ++y)
    for (std::uint32_t x = 0; x < img.width; ++x)
      for (unsigned c = 0; c < img.channels(); ++c) out.push_back(img.sample(x, y, c));
  return out;
}

TEST(BoxShrink, BlockMeansRoundedToNearestChannelByChannel) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    Layout layout;
    unsigned depth;
    std::vector<std::uint16_t> in;
    Size to;
    std::vector<std::uint16_t> want;
  };
  // With 3 columns into 2, the first block takes two columns and the second one: (10 + 20) / 2 =
  // 15, then 90. Halves round up: rows 10 and 21 give 15.5, so 16; alphas 255 and 0 give 127.5, so
  // 128; and 65535 with 0 gives 32768.
  const Case cases[] = {
      // Sums 3, 1, 5 and 2 over four pixels: 0.75 and 0.5 round up, 0.25 and 1.25 down.
      {"2x2 blocks", 8, 2, Layout::grey, 8, {0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 1, 1, 2, 0, 1}, {4, 1}, {1, 0, 1, 1}},
      // Premultiplying would give red 255 over a block whose other pixel is clear.
      {"alpha not premultiplied", 2, 1, Layout::rgba, 8, {255, 0, 0, 255, 0, 0, 255, 0}, {1, 1}, {128, 0, 128, 128}},
      {"3 columns into 2", 3, 1, Layout::grey, 8, {10, 20, 90}, {2, 1}, {15, 90}},
      {"3 rows into 2, grey and alpha", 1, 3, Layout::grey_alpha, 8, {10, 255, 21, 0, 90, 7}, {1, 2}, {16, 128, 90, 7}},
      {"16-bit samples stay 16-bit", 2, 1, Layout::grey, 16, {65535, 0}, {1, 1}, {32768}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Budget budget;
    const Image src = tiny(budget, c.w, c.h, c.layout, c.depth, c.in);
    auto out = box_shrink(src, c.to, budget);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->width, c.to.width);
    EXPECT_EQ(out->height, c.to.height);
    EXPECT_EQ(out->layout, c.layout);
    EXPECT_EQ(out->depth, c.depth);
    EXPECT_EQ(samples_of(*out), c.want);
  }
}

}  // namespace
}  // namespace zr::small_images
