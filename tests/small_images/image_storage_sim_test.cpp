// The whole lookup with the real download client against the simulator's
// image storage, reached by its sim name as a sim build reaches it.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "common/async/runtime.h"
#include "common/maker_sim.h"
#include "launcher.h"
#include "small_images/image_pipeline.h"
#include "small_images/page_paths.h"

namespace zr::small_images {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using Outcome = Result<CachedImage, ImageServeError>;

// The same name has to serve as the source host of both the client and the pipeline, as the key in
// the simulator's port table, and as the host in each address a test asks for.
constexpr const char* kHost = "images.zentavrill.test";

// One simulator process serves the whole suite, while the client, the pipeline and the data
// directory are made anew for each test. The simulator's request counts therefore carry over from
// test to test, and a test that counts requests needs a picture no other test asks for.
class ImageStorage : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::ifstream in(ZR_SIM_SCENARIO);
    std::string error;
    // release() leaves the process owned by the static pointer alone, until TearDownTestSuite
    // deletes it.
    sim_ = sim::SimProcess::start(ZR_SIM_BINARY, nlohmann::json::parse(in), &error).release();
    ASSERT_NE(sim_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }

  void SetUp() override {
    // A failed start in SetUpTestSuite does not by itself keep the tests from running; this stops
    // each one before sim_ is dereferenced.
    ASSERT_NE(sim_, nullptr);
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep parallel runs out of each other's cache, and the
    // removal makes the first lookup of a picture a miss.
    data_ = fs::temp_directory_path() / ("zr-image-storage-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(data_);
    std::ifstream ports(sim_->run_dir() + "/run/ports.json");
    const auto table = nlohmann::json::parse(ports);
    ImageHttpOptions options;
    options.source_host = kHost;
    options.ca_pem = sim_->ca_pem();
    // In the form of curl's CONNECT_TO: host and port as asked for, then the address to dial
    // instead. The URL can so stay free of a port, which parse_image_request would refuse.
    options.connect_to = {std::string(kHost) + ":443:127.0.0.1:" + std::to_string(table["hosts"][kHost].get<int>())};
    control_port_ = table["ports"]["control"].get<int>();
    auto client = make_image_http_client(options);
    auto d = std::make_shared<ImagePipelineDeps>();
    d->source_host = kHost;
    d->app_data_dir = [dir = data_] { return std::optional<fs::path>(dir); };
    d->client = [client] { return client; };
    d->blocking = runtime_.blocking_executor();
    d->downloads = downloads_.get_executor();
    deps_ = std::move(d);
  }
  void TearDown() override { fs::remove_all(data_); }

  std::future<Outcome> start(const std::string& picture, int size = 64) {
    auto done = std::make_shared<std::promise<Outcome>>();
    auto future = done->get_future();
    // The lambda goes to co_spawn uncalled, so Asio keeps it and its captures alive until the
    // coroutine ends. Called here, it would leave the coroutine reading captures that died when
    // start returned.
    auto task = [path = test_paths::image_path(size, std::string("https://") + kHost + picture), d = deps_,
                 done]() -> asio::awaitable<void> {
      auto lookup = serve_cached_image(path, d);
      done->set_value(co_await std::move(lookup));
    };
    asio::co_spawn(runtime_.executor(), std::move(task), asio::detached);
    return future;
  }
  static Outcome finish(std::future<Outcome>& f) {
    // The error returned after a timeout only lets the caller go on; ADD_FAILURE has already
    // failed the test, even where a row expects that very error.
    if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the lookup did not end";
      return fail(ImageServeError::Upstream);
    }
    return f.get();
  }
  static int status(const Outcome& o) { return o ? 200 : image_serve_status(o.error()); }

  // A control-port call; its JSON answer (null when there is none).
  nlohmann::json control(const char* method, const std::string& path, const std::string& body = {}) {
    return test::control_call(sim_->ca_pem(), control_port_, method, path, body);
  }
  // The storage's requests of `path` so far.
  int count(const std::string& path) {
    const auto j = control("GET", "/requests");
    // -1 tells a control port that gave no answer from a path that was never requested, which
    // gives 0.
    if (!j.is_object()) return -1;
    const auto& images = j["requests"]["images"];
    return images.contains(path) ? images[path].get<int>() : 0;
  }

  static sim::SimProcess* sim_;
  fs::path data_;
  int control_port_ = 0;
  async::Runtime runtime_;
  asio::thread_pool downloads_{4};
  std::shared_ptr<const ImagePipelineDeps> deps_;
};

sim::SimProcess* ImageStorage::sim_ = nullptr;

TEST_F(ImageStorage, EveryKindOfAnswerGetsItsStatus) {
  struct Case {
    const char* picture;
    int status;
    std::string_view type;
  };
  // Opaque pictures come out as JPEG and those with transparency as PNG, whatever they arrived as.
  // Two redirects are followed and a third is not. The type is compared only on success, so
  // refused rows leave it empty.
  const Case cases[] = {
      {"/opaque.png", 200, "image/jpeg"},
      {"/transparent.png", 200, "image/png"},
      {"/photo.jpg", 200, "image/jpeg"},
      {"/opaque.gif", 200, "image/jpeg"},
      {"/transparent.gif", 200, "image/png"},
      {"/opaque.webp", 200, "image/jpeg"},
      {"/transparent.webp", 200, "image/png"},
      {"/redirect/1", 200, "image/jpeg"},
      {"/redirect/2", 200, "image/jpeg"},
      {"/redirect/3", 502, ""},
      {"/redirect/off-host", 502, ""},
      {"/redirect/http", 502, ""},
      {"/missing.png", 502, ""},
      {"/broken.png", 502, ""},
      {"/page.html", 415, ""},
      {"/declared-over-limit", 413, ""},
      {"/streamed-over-limit", 413, ""},
      // Accepted as a download; the transcoder then finds no picture in it.
      {"/streamed-at-limit", 415, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    auto f = start(c.picture);
    const auto out = finish(f);
    EXPECT_EQ(status(out), c.status);
    if (out) {
      EXPECT_EQ(out->content_type, c.type);
    }
  }
}

TEST_F(ImageStorage, TwoSimultaneousMissesDownloadOnce) {
  // The storage answers late, so the second request arrives during the first download.
  ASSERT_TRUE(
      control("POST", "/knobs", R"({"action":"lag","service":"images","path":"/wide.png","lag_ms":300})").is_object());
  // Both lookups are under way before either is waited for; finishing the first one here would
  // turn the second into a plain cache hit.
  auto first = start("/wide.png");
  auto second = start("/wide.png");
  const auto a = finish(first);
  const auto b = finish(second);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(a->bytes, b->bytes);
  EXPECT_EQ(count("/wide.png"), 1);
}

}  // namespace
}  // namespace zr::small_images
