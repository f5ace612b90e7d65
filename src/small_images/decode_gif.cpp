// Record by record, so that only the first image is ever decoded and nothing
// is held but the canvas and one line.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "small_images/image.h"

namespace zr::small_images {
namespace {

// A read cursor over the caller's bytes. pos never passes size, so size - pos cannot wrap.
struct Source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

// Near the end of the data it returns fewer bytes than asked, down to 0, which giflib takes as a
// read error.
int on_read(GifFileType* gif, GifByteType* out, int n) {
  auto* src = static_cast<Source*>(gif->UserData);
  const std::size_t want = n < 0 ? 0 : static_cast<std::size_t>(n);
  const std::size_t take = std::min(want, src->size - src->pos);
  std::memcpy(out, src->data + src->pos, take);
  src->pos += take;
  return static_cast<int>(take);
}

// Closes the handle on every way out of decode_gif; gif is null when opening failed.
struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int err = 0;
    if (gif != nullptr) DGifCloseFile(gif, &err);
  }
};

// Row order of an interlaced frame: every 8th from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1.
std::uint32_t interlaced_row(std::uint32_t line, std::uint32_t height) {
  constexpr std::uint32_t start[] = {0, 4, 2, 1};
  constexpr std::uint32_t step[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const std::uint32_t in_pass = height > start[pass] ? (height - start[pass] + step[pass] - 1) / step[pass] : 0;
    if (line < in_pass) return start[pass] + line * step[pass];
    line -= in_pass;
  }
  return height;  // not reached for line < height
}

Result<Image, Failure> first_frame(GifFileType* gif, Budget& budget) {
  // The initial value is -1, which no pixel index equals, so without a graphics control block
  // nothing is skipped.
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return fail(Failure::corrupt);
    if (type == TERMINATE_RECORD_TYPE) return fail(Failure::corrupt);  // no image at all
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return fail(Failure::corrupt);
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
        GraphicsControlBlock gcb{};
        // block[0] is the length of the block and its content starts at block + 1.
        if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // The remaining sub-blocks must be read through, or the next record type would be taken from
      // the middle of this extension.
      while (block != nullptr)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return fail(Failure::corrupt);
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) return fail(Failure::corrupt);
    break;
  }
  if (DGifGetImageDesc(gif) == GIF_ERROR) return fail(Failure::corrupt);

  const GifImageDesc& desc = gif->Image;
  if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) return fail(Failure::corrupt);
  const auto fw = static_cast<std::uint32_t>(desc.Width);
  const auto fh = static_cast<std::uint32_t>(desc.Height);
  if (fw > kMaxSide || fh > kMaxSide) return fail(Failure::over_limit);
  // The frame's own colour map wins over the screen's.
  const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (map == nullptr || map->Colors == nullptr) return fail(Failure::corrupt);

  const auto sw = static_cast<std::uint32_t>(gif->SWidth);
  const auto sh = static_cast<std::uint32_t>(gif->SHeight);
  auto canvas = make_image(budget, sw, sh, Layout::rgba, 8);
  if (!canvas) return fail(Failure::over_limit);
  std::memset(canvas->pixels.data(), 0, canvas->byte_size());  // uncovered parts stay clear
  auto line = PixelBuffer::allocate(budget, fw);
  if (!line) return fail(Failure::over_limit);

  const auto left = static_cast<std::uint32_t>(desc.Left);
  const auto top = static_cast<std::uint32_t>(desc.Top);
  // Clips the frame to the screen: 30 wide at left 90 on a screen of 100 shows 10 pixels, and a
  // frame starting past the edge shows none.
  const std::uint32_t visible_w = left < sw ? std::min(fw, sw - left) : 0;
  for (std::uint32_t i = 0; i < fh; ++i) {
    // Each line is decoded at full width even when clipped, because the compressed data can only
    // be read in sequence.
    if (DGifGetLine(gif, line->data(), desc.Width) == GIF_ERROR) return fail(Failure::corrupt);
    const std::uint32_t y = top + (desc.Interlace ? interlaced_row(i, fh) : i);
    if (y >= sh) {
      // An interlaced frame must go on, since later passes return to rows higher up.
      if (!desc.Interlace) break;  // every later line lies below the screen too
      continue;
    }
    std::uint8_t* out = canvas->row(y) + std::size_t{left} * 4;
    for (std::uint32_t x = 0; x < visible_w; ++x, out += 4) {
      const int index = line->data()[x];
      // The canvas was zeroed, so a skipped pixel stays fully clear.
      if (index == transparent) continue;
      if (index >= map->ColorCount) {  // outside the map: opaque black
        out[3] = 255;
        continue;
      }
      const GifColorType& c = map->Colors[index];
      out[0] = c.Red;
      out[1] = c.Green;
      out[2] = c.Blue;
      out[3] = 255;
    }
  }
  return std::move(*canvas);
}

}  // namespace

Result<Image, Failure> decode_gif(std::span<const std::uint8_t> bytes, Budget& budget) {
  Source src{bytes.data(), bytes.size(), 0};
  int err = 0;
  // Declared after src, so the handle is closed while src, which it points to, still exists.
  GifCloser closer{DGifOpen(&src, on_read, &err)};
  GifFileType* gif = closer.gif;
  if (gif == nullptr) return fail(Failure::corrupt);
  // Checked before first_frame casts these signed sizes to unsigned, where a negative one would
  // become huge.
  if (gif->SWidth <= 0 || gif->SHeight <= 0) return fail(Failure::corrupt);
  if (gif->SWidth > static_cast<int>(kMaxSide) || gif->SHeight > static_cast<int>(kMaxSide))
    return fail(Failure::over_limit);
  return first_frame(gif, budget);
}

}  // namespace zr::small_images
