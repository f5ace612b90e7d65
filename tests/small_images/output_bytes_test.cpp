/*
 * Checks the bytes transcode_image writes by walking the JPEG and PNG containers by hand, so that
 * details a decoder would hide are seen. For JPEG, jpeg_segments splits the header into marker and
 * body pairs, from which the test gathers the quantisation and Huffman tables and compares them
 * with the standard's, the former scaled and put back in row order by zigzag_to_natural. For PNG,
 * the test steps from chunk to chunk and looks at the image header, the start of the compressed
 * data and the chunk names. Both walks read lengths through be16 and be32, as both formats store
 * them high byte first.
 */
#include "small_images/transcode.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <map>
#include <string>

#include "small_images/fixtures.h"

namespace zr::small_images {
namespace {

namespace fx = fixtures;
using fx::Bytes;

// at() throws beyond the end, so output that is cut short fails the test instead of being read out
// of bounds. The bytes 0x78 0x01 give 0x7801.
std::uint32_t be16(const Bytes& b, std::size_t at) { return (std::uint32_t{b.at(at)} << 8) | b.at(at + 1); }
std::uint32_t be32(const Bytes& b, std::size_t at) { return (be16(b, at) << 16) | be16(b, at + 2); }

// Marker code and segment body (without the length) of every segment up to SOS.
std::vector<std::pair<std::uint8_t, Bytes>> jpeg_segments(const Bytes& jpeg) {
  std::vector<std::pair<std::uint8_t, Bytes>> out;
  // The start marker has no length field, which is why the walk over segments begins at offset 2.
  EXPECT_EQ(be16(jpeg, 0), 0xFFD8u);
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const std::uint8_t code = jpeg[at + 1];
    // A segment's length counts its own two bytes but not the marker. With a length of 16 at
    // offset 2, the body is the 14 bytes from offset 6 and the next marker stands at 20.
    const std::size_t len = be16(jpeg, at + 2);
    const auto body = jpeg.begin() + static_cast<std::ptrdiff_t>(at + 4);
    out.emplace_back(code, Bytes(body, body + static_cast<std::ptrdiff_t>(len - 2)));
    // Compressed scan data follows this segment and has no lengths to step by. The break comes
    // after the segment is stored, so it is still in the result.
    if (code == 0xDA) break;
    at += 2 + len;
  }
  return out;
}

// Position in row order of each zigzag index, walked diagonal by diagonal.
std::array<int, 64> zigzag_to_natural() {
  std::array<int, 64> order{};
  int k = 0;
  // s is row plus column, the same along a diagonal, and an 8x8 block has 15 of them. lo and hi
  // bound the rows that lie inside the block: for s = 9 they are 2 and 7.
  for (int s = 0; s < 15; ++s) {
    const int lo = s < 8 ? 0 : s - 7, hi = s < 8 ? s : 7;
    for (int i = 0; i <= hi - lo; ++i) {
      // Odd diagonals run downwards and even ones upwards. s = 1 gives positions 1 and 8, then s =
      // 2 gives 16, 9 and 2.
      const int row = s % 2 == 1 ? lo + i : hi - i;
      order[static_cast<std::size_t>(k++)] = row * 8 + (s - row);
    }
  }
  return order;
}

// The example tables of the JPEG standard's Annex K, in row order.
constexpr std::array<int, 64> kLuminanceBase = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChrominanceBase = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                                  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Class and id (0x00 DC luminance ... 0x11 AC chrominance) to counts then values.
const std::map<std::uint8_t, Bytes>& annex_k_huffman() {
  static const std::map<std::uint8_t, Bytes> tables = [] {
    std::map<std::uint8_t, Bytes> t;
    const Bytes dc_values{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // The sixteen counts tell how many codes there are of each length from 1 to 16 bits, so they
    // must add up to the number of values: here 1 + 5 + 6 ones = 12, the size of dc_values.
    t[0x00] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    t[0x00].insert(t[0x00].end(), dc_values.begin(), dc_values.end());
    t[0x01] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
    t[0x01].insert(t[0x01].end(), dc_values.begin(), dc_values.end());
    // Counts and values share one list in the two AC tables; the first sixteen bytes are the
    // counts, and their sum must stay equal to the number of bytes after them.
    t[0x10] = {0,    2,    1,    3,    3,    2,    4,    3,    5,    5,    4,    4,    0,    0,    1,    0x7d, 0x01,
               0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
               0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62,
               0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35,
               0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56,
               0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77,
               0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
               0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
               0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5,
               0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2,
               0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
    t[0x11] = {0,    2,    1,    2,    4,    4,    3,    4,    7,    5,    4,    4,    0,    1,    2,    0x77, 0x00,
               0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
               0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72,
               0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a,
               0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55,
               0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76,
               0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95,
               0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
               0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
               0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2,
               0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
    return t;
  }();
  return tables;
}

TEST(JpegBytes, BaselineJfifWithScaledStandardTablesAndNothingElse) {
  // Grey input too: it must still come out as three components.
  const Bytes inputs[] = {
      fx::png(33, 17, PNG_COLOR_TYPE_RGB, 8, fx::solid({200, 100, 50})),
      fx::jpeg(20, 10, fx::JpegSpace::grey, fx::solid({90})),
  };
  for (const Bytes& in : inputs) {
    const auto out = transcode_image(in, 64);
    ASSERT_TRUE(out.has_value());
    const auto order = zigzag_to_natural();
    std::map<int, std::array<int, 64>> quant;  // table id to entries in row order
    std::map<std::uint8_t, Bytes> huffman;
    int sof0 = 0;
    for (const auto& [code, body] : jpeg_segments(*out)) {
      EXPECT_FALSE(code >= 0xE1 && code <= 0xEF) << "APP" << (code - 0xE0);
      EXPECT_NE(code, 0xDD) << "DRI";
      EXPECT_NE(code, 0xFE) << "COM";
      // Three codes in this range are not frame headers: 0xC4 holds Huffman tables, 0xC8 is
      // reserved and 0xCC is for arithmetic coding.
      EXPECT_FALSE(code >= 0xC1 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC)
          << "non-baseline frame " << int{code};
      if (code == 0xE0) {
        // After the name come version 1.02, no density unit, a 1:1 pixel ratio and a thumbnail of
        // 0 by 0.
        const Bytes jfif{'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0};
        EXPECT_EQ(body, jfif);
      } else if (code == 0xDB) {
        // One segment may carry several tables, each a byte of precision and id and then 64
        // entries. The step of 65 holds only for 8-bit entries, hence the check on the high half
        // of the first byte.
        for (std::size_t at = 0; at + 65 <= body.size(); at += 65) {
          EXPECT_EQ(body[at] >> 4, 0) << "8-bit entries";
          auto& table = quant[body[at] & 0x0F];
          // The file stores entries in zigzag order and the base tables are in row order; entry k
          // = 2, for example, belongs at position 8, the start of the second row.
          for (std::size_t k = 0; k < 64; ++k) table[static_cast<std::size_t>(order[k])] = body[at + 1 + k];
        }
      } else if (code == 0xC0) {
        ++sof0;
        // Six bytes of precision, height, width and component count, then three bytes for each of
        // three components.
        ASSERT_EQ(body.size(), 15u);
        EXPECT_EQ(body[0], 8);
        EXPECT_EQ(body[5], 3);
        // The middle byte of a component holds its sampling factors. 0x11 for all three means that
        // colour is kept at full resolution.
        for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(body[6 + 3 * c + 1], 0x11) << "component " << c;
      } else if (code == 0xC4) {
        std::size_t at = 0;
        while (at + 17 <= body.size()) {
          std::size_t count = 0;
          for (std::size_t i = 1; i <= 16; ++i) count += body[at + i];
          const auto first = body.begin() + static_cast<std::ptrdiff_t>(at + 1);
          // The copy starts at the counts and leaves out the id byte, which is the key, to match
          // the layout of annex_k_huffman. A table with 12 values is 29 bytes long in the segment.
          huffman[body[at]] = Bytes(first, first + static_cast<std::ptrdiff_t>(16 + count));
          at += 17 + count;
        }
      }
    }
    EXPECT_EQ(sof0, 1);
    // With two tables under other ids, the lookups below would insert a table of zeros, which
    // cannot match because the expected entries are at least 1.
    ASSERT_EQ(quant.size(), 2u);
    const std::array<int, 8> first_row{6, 4, 4, 6, 9, 14, 18, 22};
    EXPECT_TRUE(std::equal(first_row.begin(), first_row.end(), quant[0].begin()));
    for (std::size_t i = 0; i < 64; ++i) {
      // The base entry is scaled to 36 percent and rounded: 16 gives 626 / 100 = 6, and 61 gives
      // 2246 / 100 = 22, the ends of first_row.
      EXPECT_EQ(quant[0][i], std::clamp((kLuminanceBase[i] * 36 + 50) / 100, 1, 255)) << i;
      EXPECT_EQ(quant[1][i], std::clamp((kChrominanceBase[i] * 36 + 50) / 100, 1, 255)) << i;
      if (kChrominanceBase[i] == 99) {
        EXPECT_EQ(quant[1][i], 36);
      }
    }
    // Comparing whole maps also fails on a missing or an extra table.
    EXPECT_EQ(huffman, annex_k_huffman());
  }
}

TEST(PngBytes, SourceLayoutFastestDeflateAndNoMetadata) {
  // A single clear pixel at the origin is enough to keep the output from becoming a JPEG.
  // alpha_channel is the index of the last channel: 1 for grey and alpha, 3 for RGBA.
  const auto clear_corner = [](unsigned alpha_channel, std::uint16_t opaque) {
    return [=](std::uint32_t x, std::uint32_t y, unsigned c) -> std::uint16_t {
      if (c != alpha_channel) return static_cast<std::uint16_t>(x * 3 + y);
      return x == 0 && y == 0 ? 0 : opaque;
    };
  };
  struct Case {
    std::string name;
    Bytes in;
    std::uint8_t colour_type;
    std::uint8_t depth;
    // Set for the picture whose raw rows outgrow a 32 KiB window: 128 rows of 64 * 4 + 1 filter
    // byte make 32896 bytes, more than 32768.
    bool full_window = false;
  };
  const Case cases[] = {
      {"grey and alpha", fx::png(20, 10, PNG_COLOR_TYPE_GRAY_ALPHA, 8, clear_corner(1, 255)), PNG_COLOR_TYPE_GRAY_ALPHA,
       8},
      {"RGBA", fx::png(20, 10, PNG_COLOR_TYPE_RGB_ALPHA, 8, clear_corner(3, 255)), PNG_COLOR_TYPE_RGB_ALPHA, 8},
      {"16-bit RGBA", fx::png(20, 10, PNG_COLOR_TYPE_RGB_ALPHA, 16, clear_corner(3, 65535)), PNG_COLOR_TYPE_RGB_ALPHA,
       16},
      {"RGBA past 32 KiB", fx::png(64, 128, PNG_COLOR_TYPE_RGB_ALPHA, 8, clear_corner(3, 255)),
       PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = transcode_image(c.in, 64);
    ASSERT_TRUE(out.has_value());
    const Bytes& png = *out;
    ASSERT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    std::vector<std::string> chunks;
    bool first_idat = true;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, so 12 bytes come
    // on top of the length and the data starts at at + 8.
    for (std::size_t at = 8; at + 12 <= png.size();) {
      const std::size_t len = be32(png, at);
      const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                             png.begin() + static_cast<std::ptrdiff_t>(at + 8));
      chunks.push_back(type);
      if (type == "IHDR") {
        // No picture here is scaled: 64 x 128 just fits the box for 64, and 20 x 10 is not
        // enlarged.
        EXPECT_EQ(be32(png, at + 8), c.full_window ? 64u : 20u);
        EXPECT_EQ(be32(png, at + 12), c.full_window ? 128u : 10u);
        EXPECT_EQ(png[at + 16], c.depth);
        EXPECT_EQ(png[at + 17], c.colour_type);
      }
      // The compressed stream runs on through all IDAT chunks, so only the first one begins with
      // the two header bytes.
      if (type == "IDAT" && first_idat) {
        first_idat = false;
        // FLEVEL 0 marks the fastest level. libpng narrows the window of a
        // small image, which changes only the first byte.
        const std::uint32_t header = be16(png, at + 8);
        EXPECT_EQ(header >> 6 & 3, 0u) << "FLEVEL";
        EXPECT_EQ(header >> 8 & 0x0F, 8u) << "deflate";
        if (c.full_window) {
          EXPECT_EQ(header, 0x7801u);
        }
      }
      at += 12 + len;
    }
    for (const char* banned : {"iCCP", "eXIf", "tEXt", "zTXt", "iTXt"})
      EXPECT_EQ(std::count(chunks.begin(), chunks.end(), banned), 0) << banned;
    EXPECT_EQ(chunks.front(), "IHDR");
    EXPECT_EQ(chunks.back(), "IEND");
  }
}

}  // namespace
}  // namespace zr::small_images
