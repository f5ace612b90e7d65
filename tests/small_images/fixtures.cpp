/*
 * Builds the picture files the image tests decode, entirely in memory. The full encoders ask a
 * sample function for each pixel and feed libpng, libjpeg, giflib or libwebp, whose output is
 * gathered into a Bytes. The header-only builders write the bytes by hand and can state any size
 * without pixel data behind it. Library buffers are copied into the result before they are
 * released.
 */
#include "small_images/fixtures.h"

#include <gif_lib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

namespace zr::small_images::fixtures {
namespace {

// Highest byte first, as PNG wants it: 0x01020304 is stored as 01 02 03 04.
void put_be32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
// Keeps only the low 16 bits of v; put_le24 and put_le32 rely on that when they pass the full
// value and then add the upper part.
void put_le16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_le24(Bytes& b, std::uint32_t v) {
  put_le16(b, v);
  b.push_back(static_cast<std::uint8_t>(v >> 16));
}
void put_le32(Bytes& b, std::uint32_t v) {
  put_le16(b, v);
  put_le16(b, v >> 16);
}
void put(Bytes& b, const char* s, std::size_t n) { b.insert(b.end(), s, s + n); }
// Built by the constructor: GCC 12 at -O2 mistakes an insert into an empty
// vector for an overflow.
Bytes bytes_of(const char* s, std::size_t n) { return Bytes(s, s + n); }

// Writes length, type, data and checksum. The length counts the data alone, while the CRC covers
// type and data, which is why start is taken after the length has been written.
void png_chunk(Bytes& b, const char* type, const Bytes& data) {
  put_be32(b, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = b.size();
  put(b, type, 4);
  b.insert(b.end(), data.begin(), data.end());
  put_be32(b, static_cast<std::uint32_t>(crc32(0, b.data() + start, static_cast<uInt>(b.size() - start))));
}

void png_append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// libpng needs a flush function of its own here: given null, it would use its default, which
// treats the io pointer as a FILE.
void png_noop_flush(png_structp) {}

int png_channels(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;  // palette index
  }
}

}  // namespace

// at() throws when a caller asks for more channels than the colour has, so a colour that is too
// short does not pass unnoticed.
SampleFn solid(std::vector<std::uint16_t> colour) {
  return [colour = std::move(colour)](std::uint32_t, std::uint32_t, unsigned c) { return colour.at(c); };
}

// A fixture that cannot be made fails loudly: giflib and libwebp errors throw
// (gtest reports them), a libpng or libjpeg error ends the test program.
Bytes png(std::uint32_t w, std::uint32_t h, int colour_type, int bit_depth, const SampleFn& px,
          const PngOptions& options) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, png_append, png_noop_flush);
  png_set_IHDR(png, info, w, h, bit_depth, colour_type, options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    // The bound i + 2 leaves out an incomplete triple at the end.
    for (std::size_t i = 0; i + 2 < options.palette_rgb.size(); i += 3)
      palette.push_back({options.palette_rgb[i], options.palette_rgb[i + 1], options.palette_rgb[i + 2]});
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!options.trns.empty())
      png_set_tRNS(png, info, options.trns.data(), static_cast<int>(options.trns.size()), nullptr);
  } else if (!options.trns.empty()) {
    // Outside palette images tRNS names a single colour that counts as transparent. Grey and red
    // both take the first value, and libpng writes the field that suits the colour type.
    png_color_16 value{};
    value.gray = options.trns[0];
    value.red = options.trns[0];
    value.green = options.trns.size() > 1 ? options.trns[1] : 0;
    value.blue = options.trns.size() > 2 ? options.trns[2] : 0;
    png_set_tRNS(png, info, nullptr, 0, &value);
  }
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  const int channels = png_channels(colour_type);
  // Rounded up to whole bytes: three 1-bit grey pixels need (3 + 7) / 8 = 1 byte.
  const std::size_t row_bytes = (std::size_t{w} * channels * bit_depth + 7) / 8;
  // Rows start at zero because samples below 8 bits are ORed into them.
  std::vector<std::vector<png_byte>> rows(h, std::vector<png_byte>(row_bytes, 0));
  for (std::uint32_t y = 0; y < h; ++y) {
    png_byte* row = rows[y].data();
    for (std::uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        const std::uint16_t v = px(x, y, static_cast<unsigned>(c));
        const std::size_t i = std::size_t{x} * channels + static_cast<std::size_t>(c);
        if (bit_depth == 16) {
          // PNG stores 16-bit samples high byte first, whatever the machine's order.
          row[2 * i] = static_cast<png_byte>(v >> 8);
          row[2 * i + 1] = static_cast<png_byte>(v);
        } else if (bit_depth == 8) {
          row[i] = static_cast<png_byte>(v);
        } else {
          const std::size_t bit = i * static_cast<std::size_t>(bit_depth);
          // Packs from the high end of the byte: at 1 bit, sample 2 is shifted by 8 - 1 - 2 = 5.
          // The value must fit the bit depth, or it would spill into its neighbours.
          row[bit / 8] = static_cast<png_byte>(row[bit / 8] | (v << (8 - bit_depth - bit % 8)));
        }
      }
  }
  // All rows are handed over together because png_write_image goes over them several times when
  // the file is interlaced.
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes jpeg(std::uint32_t w, std::uint32_t h, JpegSpace space, const SampleFn& px, bool progressive) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  // The error handler must be set before jpeg_create_compress, which may already report through
  // it.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer, libjpeg allocates the output and grows it as needed; this
  // function has to free it.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  const int channels = space == JpegSpace::grey ? 1 : space == JpegSpace::rgb ? 3 : 4;
  cinfo.input_components = channels;
  cinfo.in_color_space = space == JpegSpace::grey ? JCS_GRAYSCALE : space == JpegSpace::rgb ? JCS_RGB : JCS_CMYK;
  // The defaults depend on in_color_space, so that is set before. Quality and progression come
  // after, since this call would overwrite them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(std::size_t{w} * static_cast<std::size_t>(channels));
  // jpeg_write_scanlines advances next_scanline, which serves as both the loop counter and the row
  // number given to px.
  while (cinfo.next_scanline < h) {
    for (std::uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        row[std::size_t{x} * channels + static_cast<std::size_t>(c)] =
            static_cast<JSAMPLE>(px(x, cinfo.next_scanline, static_cast<unsigned>(c)));
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  // buffer and size hold their final values only after this call.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

namespace {
// giflib takes any return value other than n as a failed write.
int gif_append(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}
}  // namespace

Bytes gif(std::uint16_t screen_w, std::uint16_t screen_h, std::vector<std::uint8_t> palette,
          const std::vector<GifFrame>& frames) {
  // A GIF colour map has a power of two entries, at least 2. Twelve palette bytes are four
  // colours, so entries goes from 2 to 4; five colours would give 8, with the last three filled
  // with black.
  int entries = 2;
  while (static_cast<std::size_t>(entries) * 3 < palette.size()) entries *= 2;
  palette.resize(static_cast<std::size_t>(entries) * 3, 0);
  ColorMapObject* map = GifMakeMapObject(entries, nullptr);
  for (int i = 0; i < entries; ++i) {
    const std::size_t p = static_cast<std::size_t>(i) * 3;
    map->Colors[i] = {palette[p], palette[p + 1], palette[p + 2]};
  }
  Bytes out;
  int err = 0;
  GifFileType* g = EGifOpen(&out, gif_append, &err);
  check(g != nullptr, "EGifOpen");
  // Selects GIF89a, the version that has the graphics control extension written below.
  EGifSetGifVersion(g, true);
  check(EGifPutScreenDesc(g, screen_w, screen_h, 8, 0, map) == GIF_OK, "screen");
  for (const GifFrame& f : frames) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.DelayTime = 10;
    // A negative index means that the frame has no transparent colour.
    gcb.TransparentColor = f.transparent < 0 ? NO_TRANSPARENT_COLOR : f.transparent;
    GifByteType ext[4];
    const size_t len = EGifGCBToExtension(&gcb, ext);
    // The graphics control block applies to the image that follows it, so it goes before the image
    // descriptor.
    check(EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) == GIF_OK, "gce");
    check(EGifPutImageDesc(g, f.left, f.top, f.width, f.height, f.interlaced, nullptr) == GIF_OK, "desc");
    std::vector<GifPixelType> line(f.width);
    const auto put_row = [&](std::uint32_t y) {
      // x and y count from the frame's own corner, not the screen's.
      for (std::uint32_t x = 0; x < f.width; ++x) line[x] = f.index(x, y);
      check(EGifPutLine(g, line.data(), f.width) == GIF_OK, "line");
    };
    if (!f.interlaced) {
      for (std::uint32_t y = 0; y < f.height; ++y) put_row(y);
    } else {
      // An interlaced GIF stores its rows in four passes. With 11 rows the order is 0, 8, then 4,
      // then 2, 6, 10, then 1, 3, 5, 7, 9. giflib writes lines in the order given, so the
      // reordering has to happen here.
      const std::uint32_t start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (std::uint32_t y = start[pass]; y < f.height; y += step[pass]) put_row(y);
    }
  }
  check(EGifCloseFile(g, &err) == GIF_OK, "close");
  GifFreeMapObject(map);
  return out;
}

Bytes webp(std::uint32_t w, std::uint32_t h, WebpKind kind, const SampleFn& rgba) {
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (unsigned c = 0; c < 4; ++c)
        pixels[(std::size_t{y} * w + x) * 4 + c] = static_cast<std::uint8_t>(rgba(x, y, c));
  std::uint8_t* out = nullptr;
  std::size_t size = 0;
  const int iw = static_cast<int>(w), ih = static_cast<int>(h);
  if (kind == WebpKind::lossless_alpha) {
    size = WebPEncodeLosslessRGBA(pixels.data(), iw, ih, iw * 4, &out);
  } else if (kind == WebpKind::lossy_alpha) {
    size = WebPEncodeRGBA(pixels.data(), iw, ih, iw * 4, 90, &out);
  } else {
    std::vector<std::uint8_t> rgb;
    // Drops every fourth byte, the alpha, so the plain lossy file is encoded from RGB alone.
    for (std::size_t i = 0; i < pixels.size(); i += 4) rgb.insert(rgb.end(), &pixels[i], &pixels[i] + 3);
    size = WebPEncodeRGB(rgb.data(), iw, ih, iw * 3, 90, &out);
  }
  // The WebP encoders report failure as size 0, which has to be caught before out is copied.
  check(size > 0, "WebPEncode");
  Bytes result(out, out + size);
  // The buffer belongs to libwebp's allocator, so it is released with WebPFree and not with
  // std::free as in jpeg().
  WebPFree(out);
  return result;
}

Bytes webp_animation(std::uint32_t w, std::uint32_t h, const std::vector<std::vector<std::uint16_t>>& colours) {
  WebPAnimEncoderOptions options;
  check(WebPAnimEncoderOptionsInit(&options) != 0, "anim options");
  const int iw = static_cast<int>(w), ih = static_cast<int>(h);
  WebPAnimEncoder* enc = WebPAnimEncoderNew(iw, ih, &options);
  check(enc != nullptr, "anim encoder");
  WebPConfig config;
  check(WebPConfigInit(&config) != 0, "config");
  config.lossless = 1;
  int timestamp = 0;
  for (const auto& colour : colours) {
    WebPPicture pic;
    check(WebPPictureInit(&pic) != 0, "picture");
    pic.width = iw;
    pic.height = ih;
    // Makes the import below fill the ARGB planes, which lossless encoding works from, instead of
    // converting to YUV.
    pic.use_argb = 1;
    std::vector<std::uint8_t> pixels;
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
      for (unsigned c = 0; c < 4; ++c) pixels.push_back(static_cast<std::uint8_t>(colour.at(c)));
    check(WebPPictureImportRGBA(&pic, pixels.data(), iw * 4) != 0, "import");
    check(WebPAnimEncoderAdd(enc, &pic, timestamp, &config) != 0, "add");
    WebPPictureFree(&pic);
    timestamp += 100;
  }
  // A null frame ends the animation, and its timestamp tells how long the last frame lasts. Two
  // colours start at 0 and 100 ms, and this call comes at 200.
  check(WebPAnimEncoderAdd(enc, nullptr, timestamp, nullptr) != 0, "flush");
  WebPData data;
  WebPDataInit(&data);
  check(WebPAnimEncoderAssemble(enc, &data) != 0, "assemble");
  Bytes result(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(enc);
  return result;
}

// Produces the signature, IHDR and IEND with no image data between them, so w and h can be huge at
// no cost.
Bytes png_header_only(std::uint32_t w, std::uint32_t h, std::uint8_t colour_type, std::uint8_t bit_depth) {
  Bytes b = bytes_of("\x89PNG\r\n\x1a\n", 8);
  Bytes ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  // After depth and colour type come the compression, filter and interlace methods, all 0, which
  // completes the 13 bytes of IHDR.
  ihdr.insert(ihdr.end(), {bit_depth, colour_type, 0, 0, 0});
  png_chunk(b, "IHDR", ihdr);
  png_chunk(b, "IEND", {});
  return b;
}

Bytes jpeg_header_only(std::uint16_t w, std::uint16_t h, std::uint8_t components) {
  Bytes b{0xFF, 0xD8};
  const auto be16 = [&b](std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
  };
  b.insert(b.end(), {0xFF, 0xC0});  // SOF0
  // The segment length counts its own two bytes but not the marker: three components give 8 + 9 =
  // 17.
  be16(8u + 3u * components);
  b.push_back(8);
  be16(h);
  be16(w);
  b.push_back(components);
  // For each component: its id, sampling factors 1x1 and quantisation table 0.
  for (std::uint8_t i = 1; i <= components; ++i) b.insert(b.end(), {i, 0x11, 0});
  b.insert(b.end(), {0xFF, 0xDA});  // SOS: the header ends here
  be16(6u + 2u * components);
  b.push_back(components);
  for (std::uint8_t i = 1; i <= components; ++i) b.insert(b.end(), {i, 0x00});
  // The scan covers coefficients 0 to 63 with no successive approximation, as a baseline file
  // requires.
  b.insert(b.end(), {0, 63, 0});
  return b;
}

Bytes gif_header_only(std::uint16_t w, std::uint16_t h) {
  Bytes b = bytes_of("GIF89a", 6);
  put_le16(b, w);
  put_le16(b, h);
  b.insert(b.end(), {0x00, 0x00, 0x00});  // no global colour map
  // The trailer byte that ends a GIF; no image comes before it.
  b.push_back(0x3B);
  return b;
}

Bytes webp_vp8x_only(std::uint32_t w, std::uint32_t h) {
  Bytes chunk = bytes_of("VP8X", 4);
  put_le32(chunk, 10);
  chunk.insert(chunk.end(), {0x12, 0, 0, 0});  // alpha and animation flags
  // The canvas is stored as size minus one in 24 bits, so w and h must be at least 1.
  put_le24(chunk, w - 1);
  put_le24(chunk, h - 1);
  Bytes b = bytes_of("RIFF", 4);
  // The RIFF size leaves out its own 8-byte header: 4 for "WEBP" and 18 for the VP8X chunk make
  // 22.
  put_le32(b, static_cast<std::uint32_t>(4 + chunk.size()));
  put(b, "WEBP", 4);
  b.insert(b.end(), chunk.begin(), chunk.end());
  return b;
}

}  // namespace zr::small_images::fixtures
