/*
 * Runs generated pictures through transcode_image and judges the result by decoding it again with
 * reopen, which gives format, layout, depth and size. Further tests feed it pictures beyond the
 * decode limits, damaged or foreign data, and the same inputs from two threads at once. Refusals
 * come back as an empty optional; only the test of the limits calls transcode_with, which also
 * tells the kind of failure.
 */
#include "small_images/transcode.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <thread>

#include "small_images/fixtures.h"
#include "small_images/image.h"

namespace zr::small_images {
namespace {

namespace fx = fixtures;
using fx::Bytes;

// What came out, decoded again.
struct Output {
  Format format;
  Image image;
};

Output reopen(const Bytes& out) {
  static Budget budget;  // every image is freed before the next is read
  const auto format = sniff(out);
  EXPECT_TRUE(format == Format::png || format == Format::jpeg);
  auto img = decode_any(out, budget);
  EXPECT_TRUE(img.ok());
  // The failure is already recorded at this point. The empty image lets the caller carry on
  // without taking a value out of a failed result.
  if (!format || !img) return {Format::png, {}};
  return {*format, std::move(img).value()};
}

// Opaque everywhere but one 2x2 patch of alpha 0 at (10, 10), which still
// shows after a shrink by three.
std::uint16_t with_hole(std::uint32_t x, std::uint32_t y, unsigned c, unsigned alpha_channel, std::uint16_t opaque) {
  // Colours stay below 200, so they fit 8-bit samples as well as 16-bit ones. In a shrink by
  // three, columns and rows 9 to 11 belong to output pixel 3, so the whole patch falls into that
  // one pixel.
  if (c != alpha_channel) return static_cast<std::uint16_t>((x * 7 + y) % 200);
  return (x == 10 || x == 11) && (y == 10 || y == 11) ? 0 : opaque;
}

TEST(Transcode, ChoosesTheFormatAndKeepsTheLayout) {
  const std::vector<std::uint8_t> palette{200, 10, 10, 10, 10, 200, 0, 0, 0};
  struct Case {
    std::string name;
    Bytes in;
    std::uint32_t n;
    Format format;
    Layout layout;
    unsigned depth;
    Size size;
  };
  // The box is n wide and 2n high, and pictures are shrunk to fit but not enlarged: 200 x 100
  // becomes 64 x 32, while 40 x 20 and 480 x 960 (for n = 480) keep their size. Any transparency
  // left at 8 bits selects PNG with the source's layout; the alpha 65534 has the high byte 255, so
  // that picture counts as opaque and becomes an 8-bit JPEG.
  const Case cases[] = {
      {"opaque RGBA PNG",
       fx::png(40, 20, PNG_COLOR_TYPE_RGB_ALPHA, 8, fx::solid({9, 8, 7, 255})),
       64,
       Format::jpeg,
       Layout::rgb,
       8,
       {40, 20}},
      {"grey and alpha PNG with a hole",
       fx::png(192, 192, PNG_COLOR_TYPE_GRAY_ALPHA, 8,
               [](std::uint32_t x, std::uint32_t y, unsigned c) { return with_hole(x, y, c, 1, 255); }),
       64,
       Format::png,
       Layout::grey_alpha,
       8,
       {64, 64}},
      {"16-bit RGBA with a hole",
       fx::png(192, 96, PNG_COLOR_TYPE_RGB_ALPHA, 16,
               [](std::uint32_t x, std::uint32_t y, unsigned c) { return with_hole(x, y, c, 3, 65535); }),
       64,
       Format::png,
       Layout::rgba,
       16,
       {64, 32}},
      {"16-bit alpha that reads 255 at 8 bits",
       fx::png(4, 4, PNG_COLOR_TYPE_RGB_ALPHA, 16, fx::solid({1000, 2000, 3000, 65534})),
       64,
       Format::jpeg,
       Layout::rgb,
       8,
       {4, 4}},
      {"GIF with a transparent pixel",
       fx::gif(3, 3, palette,
               {{0, 0, 3, 3, false, 2, [](std::uint32_t x, std::uint32_t y) { return x == 1 && y == 1 ? 2 : 0; }}}),
       64,
       Format::png,
       Layout::rgba,
       8,
       {3, 3}},
      {"grey JPEG", fx::jpeg(16, 8, fx::JpegSpace::grey, fx::solid({77})), 64, Format::jpeg, Layout::rgb, 8, {16, 8}},
      {"lossy WebP",
       fx::webp(200, 100, fx::WebpKind::lossy, fx::solid({20, 120, 220, 255})),
       64,
       Format::jpeg,
       Layout::rgb,
       8,
       {64, 32}},
      {"WebP with alpha",
       fx::webp(20, 20, fx::WebpKind::lossy_alpha, fx::solid({20, 120, 220, 100})),
       64,
       Format::png,
       Layout::rgba,
       8,
       {20, 20}},
      {"exactly the box",
       fx::jpeg(480, 960, fx::JpegSpace::rgb, fx::solid({1, 2, 3})),
       480,
       Format::jpeg,
       Layout::rgb,
       8,
       {480, 960}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = transcode_image(c.in, c.n);
    ASSERT_TRUE(out.has_value());
    // Even a JPEG that already fits, such as the grey one or the one of exactly the box, must be
    // encoded anew and not passed through.
    EXPECT_NE(*out, c.in);
    const Output o = reopen(*out);
    EXPECT_EQ(o.format, c.format);
    EXPECT_EQ(o.image.layout, c.layout);
    EXPECT_EQ(o.image.depth, c.depth);
    EXPECT_EQ((Size{o.image.width, o.image.height}), c.size);
  }
}

TEST(Transcode, AnimationsGiveTheirFirstFrame) {
  // The two frames swap red and blue, so channels 0 and 2 at the centre show which frame was
  // taken. The tolerance of 8 allows for JPEG loss.
  const std::vector<std::uint8_t> palette{230, 20, 20, 20, 20, 230};
  const auto fill = [](std::uint8_t index) { return [index](std::uint32_t, std::uint32_t) { return index; }; };
  const Bytes inputs[] = {
      fx::gif(16, 16, palette, {{0, 0, 16, 16, false, -1, fill(0)}, {0, 0, 16, 16, false, -1, fill(1)}}),
      fx::webp_animation(16, 16, {{230, 20, 20, 255}, {20, 20, 230, 255}}),
  };
  for (const Bytes& in : inputs) {
    const auto out = transcode_image(in, 64);
    ASSERT_TRUE(out.has_value());
    const Output o = reopen(*out);
    EXPECT_EQ(o.format, Format::jpeg);
    EXPECT_NEAR(o.image.sample(8, 8, 0), 230, 8);
    EXPECT_NEAR(o.image.sample(8, 8, 2), 20, 8);
  }
}

TEST(Transcode, DecodeLimitsAreCheckedFromTheHeader) {
  struct Case {
    std::string name;
    Bytes in;
  };
  // The longest side allowed is 16384. Several rows stay within it and are refused for their total
  // size: 16384 x 16384 RGBA would take 1 GiB, and 10000 x 10000 RGB 300 million bytes. The
  // header-only inputs hold no pixels, so over_limit, and not a decoding error, shows that the
  // check comes first.
  const Case refused[] = {
      {"PNG 16385 wide", fx::png(16385, 1, PNG_COLOR_TYPE_GRAY, 8, fx::solid({0}))},
      {"PNG header 16385 x 1", fx::png_header_only(16385, 1, PNG_COLOR_TYPE_GRAY, 8)},
      {"PNG header 16385 x 16384", fx::png_header_only(16385, 16384, PNG_COLOR_TYPE_GRAY, 8)},
      {"PNG header 16384 x 16384 RGBA", fx::png_header_only(16384, 16384, PNG_COLOR_TYPE_RGB_ALPHA, 8)},
      {"JPEG header 10000 x 10000 RGB", fx::jpeg_header_only(10000, 10000, 3)},
      {"GIF screen 65535 x 65535", fx::gif_header_only(65535, 65535)},
      {"WebP canvas 16384 x 16384", fx::webp_vp8x_only(16384, 16384)},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    Budget budget;
    // transcode_image would only say that there is no result; this call gives the reason too. A
    // new budget for each row keeps the rows independent.
    auto out = transcode_with(c.in, 64, budget);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), Failure::over_limit);
  }

  struct Accepted {
    std::string name;
    Bytes in;
    std::uint32_t n;
    Size size;
  };
  // These bound the limits from the other side: a side of exactly 16384 passes, and so do 48
  // million bytes of RGBA. The first row also shows that a height of 1, divided by 256, stays 1
  // and does not drop to 0.
  const Accepted accepted[] = {
      {"16384 x 1", fx::png(16384, 1, PNG_COLOR_TYPE_GRAY, 8, fx::solid({50})), 64, {64, 1}},
      {"4000 x 3000 RGBA",
       fx::png(4000, 3000, PNG_COLOR_TYPE_RGB_ALPHA, 8, fx::solid({1, 2, 3, 255})),
       480,
       {480, 360}},
  };
  for (const Accepted& c : accepted) {
    SCOPED_TRACE(c.name);
    const auto out = transcode_image(c.in, c.n);
    ASSERT_TRUE(out.has_value());
    const Output o = reopen(*out);
    EXPECT_EQ((Size{o.image.width, o.image.height}), c.size);
  }
}

Bytes half(Bytes b) {
  b.resize(b.size() / 2);
  return b;
}
// Overwrites bytes in place and does not grow the data, so at plus the patch length must lie
// within b. The parameter is a copy; the caller's picture stays intact for other cases.
Bytes with(Bytes b, std::size_t at, std::initializer_list<std::uint8_t> patch) {
  std::copy(patch.begin(), patch.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  return b;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Transcode, RefusesWhatIsNoUsableImageSilently) {
  // A varied pattern compresses poorly, so half a file really lacks picture data, and the middle
  // of the PNG lies in its compressed data.
  const fx::SampleFn noise = [](std::uint32_t x, std::uint32_t y, unsigned c) {
    return static_cast<std::uint16_t>((x * 31 + y * 17 + c * 5) % 256);
  };
  const Bytes png = fx::png(64, 64, PNG_COLOR_TYPE_RGB, 8, noise);
  const Bytes jpeg = fx::jpeg(64, 64, fx::JpegSpace::rgb, noise);
  const Bytes gif = fx::gif(64, 64, {0, 0, 0, 255, 255, 255, 9, 9, 9, 80, 80, 80},
                            {{0, 0, 64, 64, false, -1, [](std::uint32_t x, std::uint32_t y) {
                                return static_cast<std::uint8_t>((x ^ y) % 4);
                              }}});
  const Bytes webp = fx::webp(64, 64, fx::WebpKind::lossy, noise);
  const Bytes anim = fx::webp_animation(32, 32, {{1, 2, 3, 255}, {4, 5, 6, 255}});
  struct Case {
    std::string name;
    Bytes in;
  };
  // The patches hit chosen places. The JPEG gets a frame header whose length of 2 leaves no room
  // for any field, and offset 20 of the WebP is where the frame data begins, after the 12-byte
  // file header and the 8-byte chunk header.
  const Case cases[] = {
      {"TIFF", {0x49, 0x49, 0x2A, 0x00, 8, 0, 0, 0}},
      {"BMP", text("BM\x36\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00")},
      {"ICO", {0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 16, 16}},
      {"AVIF", with(text("....ftypavif...."), 0, {0, 0, 0, 0x18})},
      {"HTML page", text("<!DOCTYPE html><html><body>404 Not Found</body></html>")},
      {"empty body", {}},
      {"partial PNG signature", {0x89, 0x50, 0x4E, 0x47, 0x0D}},
      {"PNG cut in half", half(png)},
      {"JPEG cut in half", half(jpeg)},
      {"GIF cut in half", half(gif)},
      {"WebP cut in half", half(webp)},
      {"animated WebP cut in half", half(anim)},
      {"PNG with a bad IDAT", with(png, png.size() / 2, {0xDE, 0xAD, 0xBE, 0xEF})},
      {"JPEG with a bad frame header", with(jpeg, 0, {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02})},
      // Header 13, colour map 12, control extension 8, image descriptor 10: then
      // the LZW code size, which may not exceed 8 bits.
      {"GIF with a bad code size", with(gif, 43, {0x0F})},
      {"WebP with a bad frame", with(webp, 20, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Image libraries may print their own warnings; libjpeg does so by default. The capture has to
    // be read back before the next case, since only one can be open at a time.
    testing::internal::CaptureStderr();
    const auto out = transcode_image(c.in, 64);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(out.has_value());
  }
}

TEST(Transcode, TwoThreadsAtOnceGiveWhatOneGivesAlone) {
  const Bytes inputs[] = {
      fx::png(300, 300, PNG_COLOR_TYPE_RGB_ALPHA, 8,
              [](std::uint32_t x, std::uint32_t y, unsigned c) { return with_hole(x, y, c, 3, 255); }),
      fx::jpeg(300, 200, fx::JpegSpace::rgb, fx::solid({10, 90, 200})),
      half(fx::jpeg(300, 200, fx::JpegSpace::rgb, fx::solid({10, 90, 200}))),
      half(fx::png(100, 100, PNG_COLOR_TYPE_GRAY, 8, fx::solid({3}))),
      fx::png_header_only(16384, 16384, PNG_COLOR_TYPE_RGB_ALPHA, 8),
      fx::webp(100, 100, fx::WebpKind::lossy, fx::solid({5, 6, 7, 255})),
  };
  // The reference results come from a single thread before the others start. Inputs that are
  // refused are included, so that failing and succeeding calls overlap, and an empty result must
  // stay empty.
  std::vector<std::optional<Bytes>> alone;
  for (const Bytes& in : inputs) alone.push_back(transcode_image(in, 64));

  const auto run_all = [&](std::vector<std::optional<Bytes>>& got) {
    for (int round = 0; round < 4; ++round)
      for (const Bytes& in : inputs) got.push_back(transcode_image(in, 64));
  };
  std::vector<std::optional<Bytes>> a, b;
  // std::thread copies its arguments, so std::ref is needed for the results to reach a and b. Each
  // thread writes to its own vector, and both are read only after the joins.
  std::thread ta(run_all, std::ref(a));
  std::thread tb(run_all, std::ref(b));
  ta.join();
  tb.join();
  // Each vector holds four rounds of the six inputs, 24 results in order; result 13, for example,
  // belongs to input 13 % 6 = 1.
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i], alone[i % alone.size()]) << i;
    EXPECT_EQ(b[i], alone[i % alone.size()]) << i;
  }
}

}  // namespace
}  // namespace zr::small_images
