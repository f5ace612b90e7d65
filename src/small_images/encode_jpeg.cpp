// libjpeg's error_exit longjmps back across frames that hold only plain data.
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstdlib>

#include <jpeglib.h>

#include "small_images/image.h"

namespace zr::small_images {
namespace {

constexpr int kQuality = 82;

struct JpegWriteJob {
  jpeg_error_mgr err;  // first, so the library's pointer to it is a pointer to the job
  std::jmp_buf jump;
  unsigned char* out;
  unsigned long size;
  JSAMPLE* line;
};

// Lands in the setjmp of run, which then returns false. The cast relies on err being the first
// member of the job.
[[noreturn]] void on_error_exit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegWriteJob*>(cinfo->err)->jump, 1);
}
// Warnings and messages are dropped; libjpeg's default handlers would print them to stderr.
void on_emit_message(j_common_ptr, int) {}
void on_output_message(j_common_ptr) {}

// One row as 8-bit RGB: grey repeated, 16 bits reduced, alpha (opaque by
// the time JPEG is chosen) dropped.
void to_rgb8(const Image& img, std::uint32_t y, JSAMPLE* out) {
  // Grey images read channel 0 three times, so a grey of 100 becomes 100, 100, 100. For colour, c
  // stops at 2 and never reaches the alpha in channel 3.
  const bool grey = img.layout == Layout::grey || img.layout == Layout::grey_alpha;
  for (std::uint32_t x = 0; x < img.width; ++x, out += 3)
    for (unsigned c = 0; c < 3; ++c) {
      const std::uint16_t v = img.sample(x, y, grey ? 0 : c);
      out[c] = static_cast<JSAMPLE>(img.depth == 16 ? to8(v) : v);
    }
}

bool run(JpegWriteJob& job, jpeg_compress_struct& cinfo, const Image& img) {
  // Set before the first libjpeg call, since creating the compressor can fail too and would
  // otherwise jump through an unset buffer.
  if (setjmp(job.jump)) return false;
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &job.out, &job.size);
  cinfo.image_width = img.width;
  cinfo.image_height = img.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults are derived from in_color_space, so it has to be set first. They also overwrite
  // the sampling factors and header fields, which is why those are set further down.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kQuality, TRUE);
  // Factors of 1 x 1 for every component keep the colour planes at full resolution.
  for (int i = 0; i < cinfo.num_components; ++i) {
    cinfo.comp_info[i].h_samp_factor = 1;
    cinfo.comp_info[i].v_samp_factor = 1;
  }
  cinfo.optimize_coding = FALSE;
  cinfo.restart_interval = 0;
  cinfo.restart_in_rows = 0;
  cinfo.write_JFIF_header = TRUE;
  cinfo.JFIF_major_version = 1;
  cinfo.JFIF_minor_version = 2;
  // Unit 0 makes the two densities a plain aspect ratio, here 1:1, so square pixels.
  cinfo.density_unit = 0;
  cinfo.X_density = 1;
  cinfo.Y_density = 1;
  cinfo.write_Adobe_marker = FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // One line buffer serves all rows; jpeg_write_scanlines advances next_scanline, which ends the
    // loop.
    to_rgb8(img, cinfo.next_scanline, job.line);
    JSAMPROW row = job.line;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

}  // namespace

Result<std::vector<std::uint8_t>, Failure> encode_jpeg(const Image& img) {
  JpegWriteJob job{};
  // Allocated outside run and held in the job, so it is freed below whether run finished or jumped
  // out.
  job.line = static_cast<JSAMPLE*>(std::malloc(std::size_t{img.width} * 3));
  if (job.line == nullptr) return fail(Failure::encoder);
  jpeg_compress_struct cinfo{};
  cinfo.err = jpeg_std_error(&job.err);
  job.err.error_exit = on_error_exit;
  job.err.emit_message = on_emit_message;
  job.err.output_message = on_output_message;

  const bool ok = run(job, cinfo, img);
  // Works after a failed run as well: cinfo starts zeroed, and destroying one without a memory
  // manager does nothing.
  jpeg_destroy_compress(&cinfo);
  std::free(job.line);
  return take_output(ok, job.out, job.size);
}

}  // namespace zr::small_images
