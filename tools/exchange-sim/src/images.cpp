/*
 * Builds small test pictures in memory with the PNG, JPEG, GIF and WebP encoders and answers HTTP
 * requests for them. make_image_pictures runs the encoders once and stores the bytes by path;
 * image_storage_answer then looks a request up in that map and keeps no state of its own. Paths
 * that are not in the map lead to redirects, error answers, an HTML page or bodies sized around
 * kImageLimitBytes. PNG, JPEG and WebP share the samples of pattern, while the GIF computes the
 * same stripes as palette indices.
 */
#include "images.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstring>
#include <functional>

namespace zr::sim {
namespace {

// RGBA samples of a w x h picture: a diagonal two-colour pattern, so a
// thumbnail is not one flat colour; `alpha` for every pixel.
std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h, std::uint8_t alpha) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Stripes are 25 pixels wide along x + y: sums 0 to 24 take the first colour, 25 to 49 the
      // second, 50 to 74 the first again.
      const bool stripe = ((x + y) / 25) % 2 == 0;
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = stripe ? 30 : 220;
      p[1] = stripe ? 110 : 180;
      p[2] = stripe ? 200 : 40;
      p[3] = alpha;
    }
  return rgba;
}

// Encodes in two passes: the first has no buffer and only reports the size needed, the second
// writes into a string of that size. A failure in either gives an empty string.
std::string png_of(std::uint32_t w, std::uint32_t h, std::uint8_t alpha) {
  const auto rgba = pattern(w, h, alpha);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
  // The second call sets size to the bytes really written, so the string is cut to match.
  out.resize(size);
  return out;
}

std::string jpeg_of(std::uint32_t w, std::uint32_t h) {
  const auto rgba = pattern(w, h, 255);
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(w) * h * 3);
  // JPEG has no alpha channel, so the first three of each four bytes are kept and the rows below
  // are w * 3 bytes long.
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error handler must be in place before jpeg_create_compress, which already reports through
  // it. The standard handler ends the process on a fatal error, so no return codes are checked
  // here.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the buffer and may replace it as the output grows; buffer and size are final
  // only after jpeg_finish_compress.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  jpeg_start_compress(&c, TRUE);
  // jpeg_write_scanlines advances next_scanline itself, which is what ends this loop.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = &rgb[static_cast<std::size_t>(c.next_scanline) * w * 3];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  // jpeg_destroy_compress leaves the memory destination's buffer to the caller, so it is freed
  // here once its bytes are copied.
  std::free(buffer);
  return out;
}

// Two colours and, when asked, a transparent third: index = stripe, or 2 in
// the top-left quarter.
std::string gif_of(std::uint16_t w, std::uint16_t h, bool transparent) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* data, int n) {
        // UserData is the &out given to EGifOpen. Returning n tells giflib that the whole block
        // was written; a smaller count would count as a write error.
        static_cast<std::string*>(g->UserData)
            ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
        return n;
      },
      &error);
  if (!gif) return {};
  // Entries 0 and 1 are the two colours of pattern. A GIF colour map needs a power of two entries,
  // so the third index brings a fourth, unused one.
  GifColorType colours[4] = {{30, 110, 200}, {220, 180, 40}, {0, 0, 0}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  // Selects GIF89a, the version that defines the graphics control extension used for transparency.
  EGifSetGifVersion(gif, true);
  bool ok = EGifPutScreenDesc(gif, w, h, 2, 0, map) == GIF_OK;
  if (ok && transparent) {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = 2;
    GifByteType ext[4];
    const std::size_t n = EGifGCBToExtension(&gcb, ext);
    // The extension applies to the image that follows it, so it has to be written before the image
    // descriptor.
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK;
  }
  // No local colour map is given, so the pixels index the screen's map.
  ok = ok && EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
  std::vector<GifPixelType> row(w);
  for (std::uint16_t y = 0; ok && y < h; ++y) {
    for (std::uint16_t x = 0; x < w; ++x)
      row[x] = (transparent && x < w / 2 && y < h / 2) ? 2 : static_cast<GifPixelType>(((x + y) / 25) % 2);
    ok = EGifPutLine(gif, row.data(), w) == GIF_OK;
  }
  // Closing writes the GIF trailer into out, so it must come before out is returned; it also runs
  // when an earlier step failed, to release the encoder.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return ok ? out : std::string();
}

// The lossless encoder keeps the alpha value exact. The stride is in bytes, four per pixel, and
// the buffer belongs to libwebp until WebPFree.
std::string webp_of(std::uint32_t w, std::uint32_t h, std::uint8_t alpha) {
  const auto rgba = pattern(w, h, alpha);
  std::uint8_t* data = nullptr;
  const std::size_t size =
      WebPEncodeLosslessRGBA(rgba.data(), static_cast<int>(w), static_cast<int>(h), static_cast<int>(w * 4), &data);
  std::string out(reinterpret_cast<const char*>(data), size);
  WebPFree(data);
  return out;
}

HttpAnswer redirect_to(const std::string& location) {
  HttpAnswer a;
  a.status = 302;
  a.headers = {{"Location", location}};
  return a;
}

}  // namespace

ImagePictures make_image_pictures() {
  ImagePictures p;
  p.files["/opaque.png"] = {"image/png", png_of(120, 80, 255)};
  // Alpha 128 makes each pixel half transparent, unlike the GIF, where a pixel is either opaque or
  // fully transparent.
  p.files["/transparent.png"] = {"image/png", png_of(120, 80, 128)};
  p.files["/wide.png"] = {"image/png", png_of(1000, 500, 255)};
  p.files["/photo.jpg"] = {"image/jpeg", jpeg_of(120, 80)};
  p.files["/opaque.gif"] = {"image/gif", gif_of(120, 80, false)};
  p.files["/transparent.gif"] = {"image/gif", gif_of(120, 80, true)};
  p.files["/opaque.webp"] = {"image/webp", webp_of(120, 80, 255)};
  p.files["/transparent.webp"] = {"image/webp", webp_of(120, 80, 128)};
  return p;
}

HttpAnswer image_storage_answer(const ImagePictures& pictures, const HttpRequest& r) {
  const std::string origin = std::string("https://") + kImageStorageHost;
  if (r.method != "GET") return error_answer(405, "GET only");
  // The account history's market and reward icons (account_history.cpp) are
  // the opaque picture.
  const bool icon =
      r.path == "/rewards.png" ||
      ((r.path.rfind("/markets/", 0) == 0 || r.path.rfind("/teams/", 0) == 0) && r.path.ends_with(".png"));
  // Stored pictures are matched first, by exact path; an icon path is swapped for the opaque PNG
  // before the lookup.
  if (auto it = pictures.files.find(icon ? std::string("/opaque.png") : r.path); it != pictures.files.end()) {
    HttpAnswer a;
    a.headers = {{"Content-Type", it->second.first}};
    a.body = it->second.second;
    return a;
  }
  // /redirect/N: N redirects on this host, then the opaque PNG.
  if (r.path.rfind("/redirect/", 0) == 0) {
    // 10 is the length of "/redirect/".
    const std::string rest = r.path.substr(10);
    // These two leave the storage's origin: one by its host, the other by dropping from https to
    // http.
    if (rest == "off-host") return redirect_to("https://elsewhere.zentavrill.test/opaque.png");
    if (rest == "http") return redirect_to(std::string("http://") + kImageStorageHost + "/opaque.png");
    if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '9') {
      // Counts down by one per hop: /redirect/3 leads to /redirect/2, then /redirect/1, then
      // /opaque.png, three redirects in all. Only a single digit from 1 to 9 is accepted;
      // /redirect/0 and /redirect/10 end in the 404.
      const int left = rest[0] - '1';
      return redirect_to(origin + (left == 0 ? std::string("/opaque.png") : "/redirect/" + std::to_string(left)));
    }
  }
  if (r.path == "/broken.png") return error_answer(500, "storage failure");
  if (r.path == "/page.html") {
    HttpAnswer a;
    a.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    a.body = "<!doctype html><html><body><p>Not a picture.</p></body></html>";
    return a;
  }
  if (r.path == "/declared-over-limit") {
    HttpAnswer a;
    // Announces one byte more than the limit while the body stays empty, so a client can refuse it
    // from the declared length alone.
    a.declared_only = kImageLimitBytes + 1;
    return a;
  }
  if (r.path == "/streamed-over-limit" || r.path == "/streamed-at-limit") {
    HttpAnswer a;
    a.chunked = true;
    // One path sends exactly kImageLimitBytes, the other one byte more, which tests both sides of
    // the boundary. The filler is not a picture.
    a.body.assign(r.path == "/streamed-at-limit" ? kImageLimitBytes : kImageLimitBytes + 1, 'x');
    return a;
  }
  return error_answer(404, "no such picture");
}

}  // namespace zr::sim
