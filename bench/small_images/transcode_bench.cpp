// Time of one thumbnail and the most memory its decode budget held.
#include <benchmark/benchmark.h>
#include <png.h>

#include "small_images/fixtures.h"
#include "small_images/image.h"

namespace zr::small_images {
namespace {

namespace fx = fixtures;

// A fixed pattern that varies by pixel and channel, wrapped to 8 bits: x=100, y=50, c=1 gives
// 300+250+40=590, stored as 78.
std::uint16_t gradient(std::uint32_t x, std::uint32_t y, unsigned c) {
  return static_cast<std::uint16_t>((x * 3 + y * 5 + c * 40) % 256);
}

// Each iteration gets a new budget, so the reported peak is the highest of any single transcode
// and not a sum. A refusal can be the expected result, and then an image is the error.
void run(benchmark::State& state, const fx::Bytes& in, std::uint32_t n, bool expect_image) {
  std::size_t peak = 0;
  for (auto _ : state) {
    Budget budget;
    auto out = transcode_with(in, n, budget);
    if (out.ok() != expect_image) state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(out);
    peak = std::max(peak, budget.peak());
  }
  state.counters["peak_bytes"] = static_cast<double>(peak);
}

void jpeg_1080p_to_480(benchmark::State& state) {
  // Static, so the costly encoding happens once although the library may call this function
  // several times.
  static const fx::Bytes in = fx::jpeg(1920, 1080, fx::JpegSpace::rgb, gradient);
  run(state, in, 480, true);
}
void png_512_rgba_to_64(benchmark::State& state) {
  static const fx::Bytes in = fx::png(512, 512, PNG_COLOR_TYPE_RGB_ALPHA, 8, gradient);
  run(state, in, 64, true);
}
void png_4000x3000_rgba_to_480(benchmark::State& state) {
  static const fx::Bytes in = fx::png(4000, 3000, PNG_COLOR_TYPE_RGB_ALPHA, 8, gradient);
  run(state, in, 480, true);
}
// The header announces 16384 x 16384 RGBA pixels, 1 GiB once decoded, with no image behind it. The
// run expects a refusal, and peak_bytes shows what was held before it.
void header_only_bomb(benchmark::State& state) {
  static const fx::Bytes in = fx::png_header_only(16384, 16384, PNG_COLOR_TYPE_RGB_ALPHA, 8);
  run(state, in, 480, false);
}

BENCHMARK(jpeg_1080p_to_480)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(png_512_rgba_to_64)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(png_4000x3000_rgba_to_480)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(header_only_bomb)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zr::small_images

BENCHMARK_MAIN();
