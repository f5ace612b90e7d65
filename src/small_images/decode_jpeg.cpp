// libjpeg's error_exit must not return, so it longjmps back here. The frames
// it jumps across hold only plain data; the Image is built after the job.
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jerror.h>
#include <jpeglib.h>

#include "small_images/image.h"

namespace zr::small_images {
namespace {

struct JpegJob {
  jpeg_error_mgr err;  // first, so the library's pointer to it is a pointer to the job
  std::jmp_buf jump;
  Budget* budget;
  Failure failure;
  std::uint32_t width;
  std::uint32_t height;
  Layout layout;
  std::uint8_t* pixels;
  std::uint64_t pixel_bytes;
};

JpegJob* job_of(j_common_ptr cinfo) { return reinterpret_cast<JpegJob*>(cinfo->err); }

[[noreturn]] void on_error_exit(j_common_ptr cinfo) { std::longjmp(job_of(cinfo)->jump, 1); }

// Level -1 is a warning. Truncated data is padded and reported only as a
// warning; a thumbnail with a grey half is no thumbnail, so it fails.
void on_emit_message(j_common_ptr cinfo, int level) {
  if (level == -1 && cinfo->err->msg_code == JWRN_JPEG_EOF) std::longjmp(job_of(cinfo)->jump, 1);
}
void on_output_message(j_common_ptr) {}

bool run(JpegJob& job, jpeg_decompress_struct& cinfo, const std::uint8_t* data, std::size_t size) {
  if (setjmp(job.jump)) return false;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);

  if (cinfo.image_width > kMaxSide || cinfo.image_height > kMaxSide) {
    job.failure = Failure::over_limit;
    return false;
  }
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      cinfo.out_color_space = JCS_GRAYSCALE;
      job.layout = Layout::grey;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      cinfo.out_color_space = JCS_RGB;
      job.layout = Layout::rgb;
      break;
    default:  // CMYK and YCCK have none of our layouts
      job.failure = Failure::unsupported;
      return false;
  }
  job.width = cinfo.image_width;
  job.height = cinfo.image_height;
  job.pixel_bytes = image_bytes(job.width, job.height, channels_of(job.layout), 1);
  job.pixels = static_cast<std::uint8_t*>(job.budget->allocate(job.pixel_bytes));
  if (job.pixels == nullptr) {
    job.failure = Failure::over_limit;
    return false;
  }
  // What is left caps libjpeg's own large buffers (a progressive file's
  // coefficients); with no backing store, going over is an error, not growth.
  cinfo.mem->max_memory_to_use = static_cast<long>(job.budget->remaining());

  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != job.width || cinfo.output_height != job.height ||
      static_cast<unsigned>(cinfo.output_components) != channels_of(job.layout)) {
    job.failure = Failure::unsupported;
    return false;
  }
  const std::size_t stride = std::size_t{job.width} * channels_of(job.layout);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = job.pixels + stride * cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) return false;
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

}  // namespace

Result<Image, Failure> decode_jpeg(std::span<const std::uint8_t> bytes, Budget& budget) {
  JpegJob job{};
  job.budget = &budget;
  job.failure = Failure::corrupt;
  jpeg_decompress_struct cinfo{};
  cinfo.err = jpeg_std_error(&job.err);
  job.err.error_exit = on_error_exit;
  job.err.emit_message = on_emit_message;
  job.err.output_message = on_output_message;

  const bool ok = run(job, cinfo, bytes.data(), bytes.size());
  jpeg_destroy_decompress(&cinfo);
  return adopt_or_free(budget, ok, job.failure, job.pixels, job.width, job.height, job.layout, 8);
}

}  // namespace zr::small_images
