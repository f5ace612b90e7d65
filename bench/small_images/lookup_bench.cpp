// Time of one image-scheme lookup: a hit (one file read on the blocking
// pool) and a miss (download from an in-memory client, transcode, write).
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>
#include <filesystem>
#include <future>

#include "common/async/runtime.h"
#include "small_images/fixtures.h"
#include "small_images/image_pipeline.h"
#include "small_images/page_paths.h"

namespace zr::small_images {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
constexpr const char* kHost = "images.zentavrill.test";

// Answers each URL with a copy of the same bytes, so a miss is timed without any network.
class MemoryClient final : public ImageHttpClient {
 public:
  explicit MemoryClient(std::vector<std::uint8_t> body) : body_(std::move(body)) {}
  Result<std::vector<std::uint8_t>, DownloadFault> download(const std::string&) override { return body_; }

 private:
  std::vector<std::uint8_t> body_;
};

// Holds a pipeline over a private temporary directory, with its own runtime and two download
// threads. The directory is named after the process id and removed at both ends, since files left
// under a reused id would turn misses into hits.
struct Bench {
  Bench() {
    root = fs::temp_directory_path() / ("zr-image-lookup-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    auto d = std::make_shared<ImagePipelineDeps>();
    d->source_host = kHost;
    d->app_data_dir = [dir = root] { return std::optional<fs::path>(dir); };
    auto client =
        std::make_shared<MemoryClient>(fixtures::png(512, 512, PNG_COLOR_TYPE_RGB, 8, fixtures::solid({40, 120, 200})));
    d->client = [client]() -> std::shared_ptr<ImageHttpClient> { return client; };
    d->blocking = runtime.blocking_executor();
    d->downloads = downloads.get_executor();
    deps = std::move(d);
  }
  ~Bench() { fs::remove_all(root); }

  // Runs one lookup on the runtime and blocks until it ends, which is why the task may capture
  // locals by reference. The figure thus includes the hand-over between threads. The name alone
  // tells lookups apart; the size is fixed at 64.
  bool serve(const std::string& name) {
    std::promise<bool> done;
    auto task = [&]() -> asio::awaitable<void> {
      auto lookup = serve_cached_image(test_paths::image_path(64, "https://" + std::string(kHost) + "/" + name), deps);
      done.set_value(static_cast<bool>(co_await std::move(lookup)));
    };
    asio::co_spawn(runtime.executor(), std::move(task), asio::detached);
    return done.get_future().get();
  }

  fs::path root;
  async::Runtime runtime;
  asio::thread_pool downloads{2};
  std::shared_ptr<const ImagePipelineDeps> deps;
};

void hit(benchmark::State& state) {
  Bench b;
  // Fills the cache outside the timed loop, so each timed lookup finds the file stored.
  if (!b.serve("kept.png")) state.SkipWithError("the first lookup failed");
  for (auto _ : state)
    if (!b.serve("kept.png")) state.SkipWithError("a hit failed");
}

void miss(benchmark::State& state) {
  Bench b;
  int n = 0;
  // A fresh name per iteration: a repeated one would be found on disk and timed as a hit.
  for (auto _ : state)
    if (!b.serve("new-" + std::to_string(n++) + ".png")) state.SkipWithError("a miss failed");
}

BENCHMARK(hit)->Unit(benchmark::kMicrosecond);
BENCHMARK(miss)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zr::small_images

BENCHMARK_MAIN();
