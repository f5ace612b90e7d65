// Time of the exit flush with a pending change in a full store: 100 slots of
// 6 places each on a two-monitor arrangement, written through the whole
// save (snapshot, document text, lock file, temporary file flushed to disk,
// two renames). The flush runs on the thread that ends the process, so this
// is how long the exit waits when nothing goes wrong; printed, never
// asserted.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "window_slots/slot_saver.h"

namespace {

namespace ws = zr::window_slots;

std::shared_ptr<ws::WindowSlots> full_store(const std::filesystem::path& dir) {
  auto s = std::make_shared<ws::WindowSlots>();
  s->path = dir / "window-slots.json";
  const std::vector<ws::ScreenDesc> arrangement{{"DP-1", 0, 0, 1920, 1080, 1}, {"HDMI-1", 1920, 0, 2560, 1440, 1.25}};
  for (std::uint32_t slot = 1; slot <= 100; ++slot) {
    auto& places = s->data.slots[slot];
    for (int i = 0; i < 6; ++i) {
      ws::SlotPlace p;
      p.x = 100.0 + slot + i;
      p.y = 80.5 + i;
      p.width = 1280;
      p.height = 720;
      p.scale = i % 2 ? 1.25 : 1;
      p.screen = arrangement[static_cast<std::size_t>(i % 2)];
      p.dx = 100;
      p.dy = 80.5;
      p.layout = "DP-1:1920x1080@1|HDMI-1:2560x1440@1.25";
      p.arrangement = arrangement;
      p.at = 1.7e12 - i;
      places.push_back(p);
    }
  }
  s->data.seen = {arrangement};
  return s;
}

void BM_SlotsExitFlush(benchmark::State& bench) {
  const auto dir = std::filesystem::temp_directory_path() / ("zr-slots-flush-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto s = full_store(dir);
  for (auto _ : bench) {
    {
      std::lock_guard lock(s->data_lock);
      ++s->data.generation;  // a pending change, as at an exit after a move
    }
    if (!ws::flush_slots_save(s)) bench.SkipWithError("flush failed");
  }
  bench.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(*s->path));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SlotsExitFlush)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
