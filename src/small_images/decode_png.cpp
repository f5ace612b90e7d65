// libpng reports errors by longjmp. The frames it jumps across (this file's
// read job and the callbacks) hold only plain data, so no destructor is
// skipped; the Image is built after the job has returned.
#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstring>

#include "small_images/image.h"

namespace zr::small_images {
namespace {

// Compressed text and ICC profiles are of no use to a thumbnail; a small cap
// keeps a hostile one from inflating into a large allocation.
constexpr png_alloc_size_t kChunkMallocMax = 256 * 1024;

struct PngJob {
  std::jmp_buf jump;
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
  Budget* budget;
  Failure failure;
  // Results, valid when the job succeeds.
  std::uint32_t width;
  std::uint32_t height;
  Layout layout;
  unsigned depth;
  std::uint8_t* pixels;
  png_bytep* rows;
};

[[noreturn]] void on_error(png_structp png, png_const_charp) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::longjmp(job->jump, 1);
}
void on_warning(png_structp, png_const_charp) {}

png_voidp on_malloc(png_structp png, png_alloc_size_t n) {
  return static_cast<PngJob*>(png_get_mem_ptr(png))->budget->allocate(n);
}
void on_free(png_structp png, png_voidp p) { static_cast<PngJob*>(png_get_mem_ptr(png))->budget->deallocate(p); }

void on_read(png_structp png, png_bytep out, png_size_t n) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (n > job->size - job->pos) png_error(png, "truncated");
  std::memcpy(out, job->data + job->pos, n);
  job->pos += n;
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The declared size, read straight from IHDR, so that an oversized header is
// refused as such, before libpng reads on. Channels are those after expansion
// (a palette becomes RGB); a tRNS chunk adding alpha is caught after reading.
bool header_within_limits(const PngJob& job) {
  if (job.size < 33 || std::memcmp(job.data + 12, "IHDR", 4) != 0) return true;  // libpng decides
  const std::uint32_t w = be32(job.data + 16), h = be32(job.data + 20);
  if (w > kMaxSide || h > kMaxSide) return false;
  const std::uint8_t bit_depth = job.data[24], colour_type = job.data[25];
  unsigned channels = 3;
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY:
      channels = 1;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      channels = 2;
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      channels = 4;
      break;
    default:
      break;
  }
  return image_bytes(w, h, channels, bit_depth == 16 ? 2 : 1) <= job.budget->remaining();
}

bool run(PngJob& job, png_structp png, png_infop info) {
  if (setjmp(job.jump)) return false;

  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_set_chunk_malloc_max(png, kChunkMallocMax);
  png_set_benign_errors(png, 1);
  png_set_read_fn(png, &job, on_read);
  png_read_info(png, info);

  png_uint_32 w = 0, h = 0;
  int bit_depth = 0, color_type = 0;
  png_get_IHDR(png, info, &w, &h, &bit_depth, &color_type, nullptr, nullptr, nullptr);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (trns) png_set_tRNS_to_alpha(png);
  if (bit_depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  const png_byte channels = png_get_channels(png, info);
  const png_byte depth = png_get_bit_depth(png, info);
  switch (channels) {
    case 1:
      job.layout = Layout::grey;
      break;
    case 2:
      job.layout = Layout::grey_alpha;
      break;
    case 3:
      job.layout = Layout::rgb;
      break;
    case 4:
      job.layout = Layout::rgba;
      break;
    default:
      job.failure = Failure::unsupported;
      return false;
  }
  if (depth != 8 && depth != 16) {
    job.failure = Failure::unsupported;
    return false;
  }
  job.width = w;
  job.height = h;
  job.depth = depth;
  const std::uint64_t row_bytes = image_bytes(w, 1, channels, depth / 8u);
  if (png_get_rowbytes(png, info) != row_bytes) {
    job.failure = Failure::unsupported;
    return false;
  }
  const std::uint64_t pixel_bytes = row_bytes * h;
  const std::uint64_t row_table = std::uint64_t{h} * sizeof(png_bytep);
  if (pixel_bytes + row_table > job.budget->remaining()) {
    job.failure = Failure::over_limit;
    return false;
  }
  job.pixels = static_cast<std::uint8_t*>(job.budget->allocate(pixel_bytes));
  job.rows = static_cast<png_bytep*>(job.budget->allocate(row_table));
  if (job.pixels == nullptr || job.rows == nullptr) {
    job.failure = Failure::over_limit;
    return false;
  }
  for (std::uint32_t y = 0; y < h; ++y) job.rows[y] = job.pixels + row_bytes * y;
  png_read_image(png, job.rows);
  return true;
}

}  // namespace

Result<Image, Failure> decode_png(std::span<const std::uint8_t> bytes, Budget& budget) {
  PngJob job{};
  job.data = bytes.data();
  job.size = bytes.size();
  job.budget = &budget;
  job.failure = Failure::corrupt;
  if (!header_within_limits(job)) return fail(Failure::over_limit);

  png_structp png =
      png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &job, on_error, on_warning, &job, on_malloc, on_free);
  if (png == nullptr) return fail(Failure::over_limit);
  png_infop info = png_create_info_struct(png);
  const bool ok = info != nullptr && run(job, png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  budget.deallocate(job.rows);
  return adopt_or_free(budget, ok, job.failure, job.pixels, job.width, job.height, job.layout, job.depth);
}

}  // namespace zr::small_images
