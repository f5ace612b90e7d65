/*
 * Decodes small pictures built in memory by the fixtures and checks the layout, depth and chosen
 * pixels that come out. Most cases go through decoded(), which lets decode_any work out the format
 * from the bytes, and then through expect_pixels. Lossless inputs are compared exactly, and lossy
 * JPEG and WebP within a small tolerance.
 */
#include "small_images/image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>

#include "small_images/fixtures.h"

namespace zr::small_images {
namespace {

namespace fx = fixtures;

// The samples stand in channel order, as many as the decoded image should have channels.
struct Pixel {
  std::uint32_t x, y;
  std::vector<std::uint16_t> samples;
};

void expect_pixels(const Image& img, const std::vector<Pixel>& pixels) {
  for (const Pixel& p : pixels) {
    // Collects as many samples as the image has channels, so comparing whole vectors also fails on
    // a wrong channel count.
    std::vector<std::uint16_t> got;
    for (unsigned c = 0; c < img.channels(); ++c) got.push_back(img.sample(p.x, p.y, c));
    EXPECT_EQ(got, p.samples) << "at " << p.x << "," << p.y;
  }
}

Image decoded(const fx::Bytes& bytes) {
  static Budget budget;  // each test's images are freed before the next
  auto img = decode_any(bytes, budget);
  EXPECT_TRUE(img.ok());
  // A failure has been recorded by now; value() must not be reached without an image, so an empty
  // one is returned.
  if (!img) return {};
  return std::move(img).value();
}

struct PngCase {
  std::string name;
  fx::Bytes file;
  Layout layout;
  unsigned depth;
  std::vector<Pixel> pixels;
};

// Palette index, grey level or RGB, varying with x so placement is checked.
std::uint16_t by_x(std::uint32_t x, std::uint32_t, unsigned) { return static_cast<std::uint16_t>(x % 2); }

TEST(DecodePng, KeepsOrWidensTheLayoutAndDepth) {
  // Two palette entries, 0 red and 1 blue. by_x gives index x % 2, so pixel 0 is red and pixel 1
  // blue.
  const std::vector<std::uint8_t> red_blue{255, 0, 0, 0, 0, 255};
  // In a palette file tRNS holds one alpha per entry, so blue gets 40; in a grey file it names one
  // grey level, so the 7s come out with alpha 0. A 1-bit sample of 1 widens to 255. PNG stores
  // 16-bit samples high byte first, and 0x1234 must read back as that number. In the interlaced
  // case pixel (8, 3) has red 8 * 20 + 3 = 163.
  const PngCase cases[] = {
      {"palette",
       fx::png(2, 1, PNG_COLOR_TYPE_PALETTE, 8, by_x, {red_blue, {}, false}),
       Layout::rgb,
       8,
       {{0, 0, {255, 0, 0}}, {1, 0, {0, 0, 255}}}},
      {"palette with tRNS",
       fx::png(2, 1, PNG_COLOR_TYPE_PALETTE, 8, by_x, {red_blue, {255, 40}, false}),
       Layout::rgba,
       8,
       {{0, 0, {255, 0, 0, 255}}, {1, 0, {0, 0, 255, 40}}}},
      {"1-bit grey", fx::png(3, 1, PNG_COLOR_TYPE_GRAY, 1, by_x), Layout::grey, 8, {{0, 0, {0}}, {1, 0, {255}}}},
      {"grey with tRNS",
       fx::png(2, 1, PNG_COLOR_TYPE_GRAY, 8, fx::solid({7}), {{}, {7}, false}),
       Layout::grey_alpha,
       8,
       {{1, 0, {7, 0}}}},
      {"16-bit grey",
       fx::png(1, 1, PNG_COLOR_TYPE_GRAY, 16, fx::solid({0x1234})),
       Layout::grey,
       16,
       {{0, 0, {0x1234}}}},
      {"16-bit RGBA",
       fx::png(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, fx::solid({0xFFFE, 1, 0x8000, 0x0102})),
       Layout::rgba,
       16,
       {{0, 0, {0xFFFE, 1, 0x8000, 0x0102}}}},
      {"interlaced RGB",
       fx::png(9, 9, PNG_COLOR_TYPE_RGB, 8,
               [](std::uint32_t x, std::uint32_t y, unsigned c) { return static_cast<std::uint16_t>(x * 20 + y + c); },
               {{}, {}, true}),
       Layout::rgb,
       8,
       {{0, 0, {0, 1, 2}}, {8, 3, {163, 164, 165}}, {5, 8, {108, 109, 110}}}},
  };
  for (const PngCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Image img = decoded(c.file);
    EXPECT_EQ(img.layout, c.layout);
    EXPECT_EQ(img.depth, c.depth);
    expect_pixels(img, c.pixels);
  }
}

TEST(DecodeJpeg, GreyStaysGreyColourBecomesRgbCmykIsRefused) {
  const Image grey = decoded(fx::jpeg(8, 8, fx::JpegSpace::grey, fx::solid({100})));
  EXPECT_EQ(grey.layout, Layout::grey);
  EXPECT_NEAR(grey.sample(3, 3, 0), 100, 2);

  const Image rgb = decoded(fx::jpeg(16, 16, fx::JpegSpace::rgb, fx::solid({200, 30, 60}), true));
  EXPECT_EQ(rgb.layout, Layout::rgb);
  // JPEG is lossy, so a flat colour comes back only approximately.
  EXPECT_NEAR(rgb.sample(5, 9, 0), 200, 4);
  EXPECT_NEAR(rgb.sample(5, 9, 2), 60, 4);

  Budget budget;
  // Calls decode_jpeg directly because decoded() treats any failure as a test failure, and here
  // the failure is the expected result.
  auto cmyk = decode_jpeg(fx::jpeg(8, 8, fx::JpegSpace::cmyk, fx::solid({0, 0, 0, 0})), budget);
  ASSERT_FALSE(cmyk.ok());
  EXPECT_EQ(cmyk.error(), Failure::unsupported);
}

TEST(DecodeGif, FirstImageOnTheLogicalScreen) {
  // Palette: 0 red, 1 green, 2 blue, 3 the transparent one.
  const std::vector<std::uint8_t> palette{255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
  // Neighbouring rows differ in colour, so a row put in the wrong place shows: row 4 is index 1,
  // green, and row 5 is index 2, blue.
  const auto rows_by_y = [](std::uint32_t, std::uint32_t y) { return static_cast<std::uint8_t>(y % 3); };
  struct Case {
    std::string name;
    fx::Bytes file;
    std::vector<Pixel> pixels;
  };
  // Pixel functions get coordinates within the frame, while the expected pixels are on the screen.
  // The first frame starts at (2, 1), so its transparent column x == 1 lands on screen column 3.
  // In the clipped case screen pixel (3, 3) is frame row 1, hence green.
  const Case cases[] = {
      {"placed frame with a transparent index",
       fx::gif(6, 4, palette, {{2, 1, 3, 2, false, 3, [](std::uint32_t x, std::uint32_t) { return x == 1 ? 3 : 1; }}}),
       {{0, 0, {0, 0, 0, 0}},
        {2, 1, {0, 255, 0, 255}},
        {3, 1, {0, 0, 0, 0}},
        {4, 2, {0, 255, 0, 255}},
        {5, 3, {0, 0, 0, 0}}}},
      {"interlaced rows in their places",
       fx::gif(2, 11, palette, {{0, 0, 2, 11, true, -1, rows_by_y}}),
       {{0, 0, {255, 0, 0, 255}}, {1, 4, {0, 255, 0, 255}}, {0, 5, {0, 0, 255, 255}}, {1, 10, {0, 255, 0, 255}}}},
      {"frame past the screen is clipped",
       fx::gif(4, 4, palette, {{2, 2, 5, 5, false, -1, rows_by_y}}),
       {{1, 1, {0, 0, 0, 0}}, {2, 2, {255, 0, 0, 255}}, {3, 3, {0, 255, 0, 255}}}},
      {"only the first of two frames",
       fx::gif(2, 2, palette,
               {{0, 0, 2, 2, false, -1, [](std::uint32_t, std::uint32_t) { return std::uint8_t{0}; }},
                {0, 0, 2, 2, false, -1, [](std::uint32_t, std::uint32_t) { return std::uint8_t{2}; }}}),
       {{1, 1, {255, 0, 0, 255}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image img = decoded(c.file);
    // The layout is rgba even where an opaque frame fills the whole screen, as in the interlaced
    // case.
    EXPECT_EQ(img.layout, Layout::rgba);
    expect_pixels(img, c.pixels);
  }
}

TEST(DecodeWebp, LayoutFollowsAlphaAndAnimationGivesTheFirstFrame) {
  // The alpha of 255 is not stored by this kind of fixture, so the decoder sees a file without
  // alpha.
  const Image lossy = decoded(fx::webp(16, 16, fx::WebpKind::lossy, fx::solid({10, 200, 10, 255})));
  EXPECT_EQ(lossy.layout, Layout::rgb);
  EXPECT_NEAR(lossy.sample(8, 8, 1), 200, 6);

  const Image alpha = decoded(fx::webp(4, 4, fx::WebpKind::lossless_alpha, fx::solid({1, 2, 3, 77})));
  EXPECT_EQ(alpha.layout, Layout::rgba);
  expect_pixels(alpha, {{2, 2, {1, 2, 3, 77}}});

  const Image anim = decoded(fx::webp_animation(8, 8, {{250, 0, 0, 255}, {0, 0, 250, 255}}));
  EXPECT_EQ(anim.width, 8u);
  // Three samples are expected, so the opaque animation must decode to RGB. The match is exact
  // because the fixture encodes its frames losslessly.
  expect_pixels(anim, {{4, 4, {250, 0, 0}}});
}

}  // namespace
}  // namespace zr::small_images
