// As in the decoder, libpng's errors longjmp back across frames that hold
// only plain data; the output vector is made after the job returns.
#include <png.h>
#include <zlib.h>

#include <bit>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "small_images/image.h"

namespace zr::small_images {
namespace {

// Output collected in a malloc'd block: size bytes are used out of capacity, and size never
// exceeds capacity.
struct PngWriteJob {
  std::jmp_buf jump;
  std::uint8_t* out;
  std::size_t size;
  std::size_t capacity;
};

[[noreturn]] void on_error(png_structp png, png_const_charp) {
  std::longjmp(static_cast<PngWriteJob*>(png_get_error_ptr(png))->jump, 1);
}
void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t n) {
  auto* job = static_cast<PngWriteJob*>(png_get_io_ptr(png));
  // Compared by subtraction, which cannot wrap because size is at most capacity. The block doubles
  // until the data fits: with 4000 of 4096 bytes used and 5000 more to write, 8192 leaves only
  // 4192, so it grows to 16384.
  if (n > job->capacity - job->size) {
    std::size_t cap = job->capacity == 0 ? 4096 : job->capacity;
    while (cap - job->size < n) cap *= 2;
    void* grown = std::realloc(job->out, cap);
    // A failed realloc leaves the old block valid and still in job->out, so take_output can free
    // it. png_error does not return.
    if (grown == nullptr) png_error(png, "out of memory");
    job->out = static_cast<std::uint8_t*>(grown);
    job->capacity = cap;
  }
  std::memcpy(job->out + job->size, data, n);
  job->size += n;
}
// The output is only memory, so there is nothing to flush.
void on_flush(png_structp) {}

int color_type_of(Layout l) {
  switch (l) {
    case Layout::grey:
      return PNG_COLOR_TYPE_GRAY;
    case Layout::grey_alpha:
      return PNG_COLOR_TYPE_GRAY_ALPHA;
    case Layout::rgb:
      return PNG_COLOR_TYPE_RGB;
    case Layout::rgba:
      return PNG_COLOR_TYPE_RGB_ALPHA;
  }
  return PNG_COLOR_TYPE_RGB;
}

bool run(PngWriteJob& job, png_structp png, png_infop info, const Image& img) {
  if (setjmp(job.jump)) return false;
  png_set_write_fn(png, &job, on_write, on_flush);
  // Favours speed over size in zlib, while allowing all filters lets libpng pick one for each row.
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, img.width, img.height, static_cast<int>(img.depth), color_type_of(img.layout),
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Has to come before png_set_swap, which takes effect only once the header has set the bit depth
  // being written.
  png_write_info(png, info);
  // Samples are held in the machine's order; the file wants them big-endian.
  if (img.depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
  for (std::uint32_t y = 0; y < img.height; ++y) png_write_row(png, img.row(y));
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

Result<std::vector<std::uint8_t>, Failure> encode_png(const Image& img) {
  PngWriteJob job{};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, on_error, on_warning);
  if (png == nullptr) return fail(Failure::encoder);
  png_infop info = png_create_info_struct(png);
  // Without an info struct run is skipped; job.out is then still null, which free accepts.
  const bool ok = info != nullptr && run(job, png, info, img);
  // Releases libpng's own memory only. The output block belongs to the job and goes to
  // take_output.
  png_destroy_write_struct(&png, &info);
  return take_output(ok, job.out, job.size);
}

}  // namespace zr::small_images
