/*
 * Decodes a WebP file into an Image whose pixels are drawn from the caller's Budget. The features
 * read from the header choose the path: an animation gives its first composed canvas, anything
 * else is decoded straight into the Image's own buffer. Both paths charge the budget for libwebp's
 * working memory, then draw the pixels, and only then start the decoder, so a picture that does
 * not fit is refused before that work begins.
 */
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "small_images/image.h"

namespace zr::small_images {
namespace {

struct AnimDecoder {
  WebPAnimDecoder* dec;
  ~AnimDecoder() { WebPAnimDecoderDelete(dec); }
};

// Memory libwebp allocates behind our back, counted for as long as the call
// that uses it runs.
class Charge {
 public:
  // A refused charge leaves ok_ false and the destructor then gives nothing back, which keeps the
  // budget's count balanced. A copy would release the same bytes twice, hence the deleted copies.
  Charge(Budget& budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes), ok_(budget.charge(bytes)) {}
  Charge(const Charge&) = delete;
  Charge& operator=(const Charge&) = delete;
  ~Charge() {
    if (ok_) budget_.release(bytes_);
  }
  explicit operator bool() const { return ok_; }

 private:
  Budget& budget_;
  std::uint64_t bytes_;
  bool ok_;
};

Result<Image, Failure> first_frame(std::span<const std::uint8_t> bytes, const WebPBitstreamFeatures& f,
                                   Budget& budget) {
  const auto w = static_cast<std::uint32_t>(f.width);
  const auto h = static_cast<std::uint32_t>(f.height);
  // The animation decoder keeps two RGBA canvases of its own.
  Charge canvases(budget, 2 * image_bytes(w, h, 4, 1));
  if (!canvases) return fail(Failure::over_limit);
  auto img = make_image(budget, w, h, f.has_alpha ? Layout::rgba : Layout::rgb, 8);
  if (!img) return fail(Failure::over_limit);

  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return fail(Failure::corrupt);
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data{bytes.data(), bytes.size()};
  AnimDecoder anim{WebPAnimDecoderNew(&data, &options)};
  if (anim.dec == nullptr) return fail(Failure::corrupt);
  WebPAnimInfo info{};
  // The copy below reads w x h pixels from the canvas, so a canvas of another size would shift the
  // rows or be read past its end.
  if (!WebPAnimDecoderGetInfo(anim.dec, &info) || info.canvas_width != w || info.canvas_height != h)
    return fail(Failure::corrupt);
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  // The frame stays the decoder's memory and has to be copied out before anim is destroyed.
  if (!WebPAnimDecoderGetNext(anim.dec, &frame, &timestamp)) return fail(Failure::corrupt);

  if (img->layout == Layout::rgba) {
    std::memcpy(img->pixels.data(), frame, img->byte_size());
  } else {
    std::uint8_t* out = img->pixels.data();
    // Drops the fourth byte of each RGBA pixel: pixel 2 is read at byte 8 and written at byte 6.
    for (std::size_t i = 0, n = std::size_t{w} * h; i < n; ++i, frame += 4, out += 3) std::memcpy(out, frame, 3);
  }
  // The move is needed because img is an optional and a PixelBuffer cannot be copied.
  return std::move(*img);
}

Result<Image, Failure> still(std::span<const std::uint8_t> bytes, const WebPBitstreamFeatures& f, Budget& budget) {
  const auto w = static_cast<std::uint32_t>(f.width);
  const auto h = static_cast<std::uint32_t>(f.height);
  // A lossless stream is decoded through an ARGB buffer of the whole image;
  // a lossy one keeps its alpha plane whole.
  const std::uint64_t working = f.format == 2 ? image_bytes(w, h, 4, 1) : f.has_alpha ? image_bytes(w, h, 1, 1) : 0;
  Charge decoder(budget, working);
  if (!decoder) return fail(Failure::over_limit);
  auto img = make_image(budget, w, h, f.has_alpha ? Layout::rgba : Layout::rgb, 8);
  if (!img) return fail(Failure::over_limit);

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return fail(Failure::corrupt);
  config.output.colorspace = f.has_alpha ? MODE_RGBA : MODE_RGB;
  // libwebp writes into the Image's buffer within the given stride and size. Being external, that
  // memory is left alone by WebPFreeDecBuffer and stays with img.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = img->pixels.data();
  config.output.u.RGBA.stride = static_cast<int>(img->row_bytes());
  config.output.u.RGBA.size = img->byte_size();
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return fail(Failure::corrupt);
  return std::move(*img);
}

}  // namespace

Result<Image, Failure> decode_webp(std::span<const std::uint8_t> bytes, Budget& budget) {
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &f) != VP8_STATUS_OK) return fail(Failure::corrupt);
  // Checked before either path casts the sizes to unsigned, where a negative one would turn into a
  // huge width.
  if (f.width <= 0 || f.height <= 0) return fail(Failure::corrupt);
  if (f.width > static_cast<int>(kMaxSide) || f.height > static_cast<int>(kMaxSide)) return fail(Failure::over_limit);
  return f.has_animation ? first_frame(bytes, f, budget) : still(bytes, f, budget);
}

}  // namespace zr::small_images
