// The lookup of one request, with a fake download client and the real
// transcoder and cache files: statuses, the key locks and the permits.

#include "small_images/image_pipeline.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/async/runtime.h"
#include "small_images/fixtures.h"
#include "small_images/image_scheme.h"
#include "small_images/page_paths.h"
#include "small_images/transcode.h"

namespace zr::small_images {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using Bytes = std::vector<std::uint8_t>;
using Outcome = Result<CachedImage, ImageServeError>;

// Runs serve_cached_image end to end and checks statuses, stored files and download counts. A
// Pipeline test fills FakeClient's answers, start() spawns the lookup on the runtime and finish()
// waits for its outcome. Lookups report their progress to Steps, and a Gate holds a download or
// transcode in place, so tests can bring concurrent requests into a known order without sleeping.
// The key locks and transcode permits live outside the fixture, so the tests that inspect them
// also check that they end up free. The last tests cover the scheme handler, its answers and the
// responder.
constexpr const char* kHost = "images.zentavrill.test";
constexpr auto kLimit = std::chrono::seconds(20);

using test_paths::image_path;

std::string url_of(const std::string& name) { return std::string("https://") + kHost + "/" + name; }

const Bytes& opaque_png() {
  // Colour type 2 is RGB, and 6 in the next picture is RGB with alpha. The opaque picture is
  // served as JPEG, while an alpha of 100 out of 255 makes the other one a PNG.
  static const Bytes b = fixtures::png(40, 20, 2, 8, fixtures::solid({200, 30, 30}));
  return b;
}
const Bytes& transparent_png() {
  static const Bytes b = fixtures::png(40, 20, 6, 8, fixtures::solid({200, 30, 30, 100}));
  return b;
}

// A gate downloads or transcodes wait at until the test opens it.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(m_);
    // The flag stays set once opened, so callers that come later pass at once. After kLimit a
    // caller goes on even if the gate is still shut.
    cv_.wait_for(lock, kLimit, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

class FakeClient final : public ImageHttpClient {
 public:
  struct Answer {
    std::optional<Bytes> body;  // nothing: the fault
    DownloadFault fault = DownloadFault::upstream;
    Gate* gate = nullptr;
  };
  // Each address answers its queue in turn; the last answer repeats.
  std::map<std::string, std::vector<Answer>> answers;

  Result<Bytes, DownloadFault> download(const std::string& href) override {
    Answer a;
    {
      std::lock_guard lock(m_);
      // The call is counted even when there is no answer for it. With two answers queued, calls 0,
      // 1 and 2 get answers 0, 1 and 1. The check for an empty queue must come first, since size()
      // - 1 would wrap round to a huge index.
      const std::size_t n = counts_[href]++;
      auto& queue = answers[href];
      if (queue.empty()) return fail(DownloadFault::upstream);
      a = queue[std::min(n, queue.size() - 1)];
    }
    // Waits with m_ released; holding it here would block count() and the downloads of other
    // addresses until the gate opens.
    if (a.gate) a.gate->wait();
    if (!a.body) return fail(a.fault);
    return *a.body;
  }
  int count(const std::string& href) {
    std::lock_guard lock(m_);
    return static_cast<int>(counts_[href]);
  }

 private:
  std::mutex m_;
  std::map<std::string, std::size_t> counts_;
};

// The steps requests reached, to wait on without sleeping.
class Steps {
 public:
  void note(ImageStep s) {
    std::lock_guard lock(m_);
    ++seen_[s];
    cv_.notify_all();
  }
  bool wait(ImageStep s, int n) {
    std::unique_lock lock(m_);
    // Counts only grow and are compared with >=, so a step reached before this call is not missed.
    // They add up over all requests of the test, so n is a total and not a number per request.
    return cv_.wait_for(lock, kLimit, [&] { return seen_[s] >= n; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::map<ImageStep, int> seen_;
};

class Pipeline : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::temp_directory_path() / ("zr-image-pipeline-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(root_);
    // The folder is only named here, not created, so a lookup that stores a file has to make the
    // folders itself.
    data_ = root_ / "com.zentavrill.ridivedaza";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Built on first use, after the test has set up its fakes.
  std::shared_ptr<const ImagePipelineDeps> deps() {
    // The folder and client callbacks read their flags when called, so a test may flip no_client_
    // between two lookups. transcode_ is copied in once, so a change to it takes effect only after
    // deps_.reset().
    if (!deps_) {
      auto d = std::make_shared<ImagePipelineDeps>();
      d->source_host = kHost;
      d->app_data_dir = [this]() -> std::optional<fs::path> {
        if (no_data_dir_) return std::nullopt;
        return data_;
      };
      d->client = [this]() -> std::shared_ptr<ImageHttpClient> { return no_client_ ? nullptr : client_; };
      d->blocking = runtime_.blocking_executor();
      d->downloads = downloads_.get_executor();
      d->transcode = transcode_;
      d->on_step = [this](ImageStep s, std::string_view) { steps_.note(s); };
      deps_ = std::move(d);
    }
    return deps_;
  }

  std::future<Outcome> start(std::string path) {
    auto done = std::make_shared<std::promise<Outcome>>();
    auto future = done->get_future();
    // The captures live in the lambda object, not in the coroutine's frame. co_spawn is therefore
    // given the lambda itself, which it keeps until the coroutine ends; with the awaitable of a
    // local lambda, path and d would dangle once start() returns.
    auto task = [path = std::move(path), d = deps(), done]() -> asio::awaitable<void> {
      auto lookup = serve_cached_image(path, d);
      done->set_value(co_await std::move(lookup));
    };
    asio::co_spawn(runtime_.executor(), std::move(task), asio::detached);
    return future;
  }

  static Outcome finish(std::future<Outcome>& f) {
    if (f.wait_for(kLimit) != std::future_status::ready) {
      // Recorded as a failure here because the Upstream returned below maps to 502, which some
      // tests expect.
      ADD_FAILURE() << "the lookup did not end";
      return fail(ImageServeError::Upstream);
    }
    return f.get();
  }
  Outcome serve(std::string path) {
    auto f = start(std::move(path));
    return finish(f);
  }
  static int status(const Outcome& o) { return o ? 200 : image_serve_status(o.error()); }

  fs::path cache_file(int bucket, const std::string& url) const {
    return image_cache_folder(data_) / image_cache_file_name(image_cache_key(bucket, url));
  }
  std::size_t files_in_cache() const {
    std::error_code ec;
    // A folder that does not exist sets ec, which skips the loop and gives zero instead of an
    // exception.
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(image_cache_folder(data_), ec); !ec && it != fs::directory_iterator(); ++it)
      ++n;
    return n;
  }

  fs::path root_, data_;
  bool no_data_dir_ = false;
  bool no_client_ = false;
  std::shared_ptr<FakeClient> client_ = std::make_shared<FakeClient>();
  std::function<std::optional<Bytes>(Bytes, std::uint32_t)> transcode_;
  Steps steps_;
  // Both pools have four threads, more than the two transcode permits, so thread count is not what
  // limits transcoding. Members are destroyed in reverse order: downloads_ joins its threads while
  // client_ and steps_ still exist.
  async::Runtime runtime_{async::Runtime::Options{.io_threads = 2, .blocking_threads = 4, .on_start = {}}};
  asio::thread_pool downloads_{4};
  std::shared_ptr<const ImagePipelineDeps> deps_;
};

TEST_F(Pipeline, AnswersEachOutcomeWithItsStatus) {
  const Bytes html = {'<', 'h', 't', 'm', 'l', '>', '<', '/', 'h', 't', 'm', 'l', '>'};
  struct Case {
    const char* name;
    std::string path;
    std::vector<FakeClient::Answer> answers;  // of url_of(name)
    int status;
    std::string_view type;
    bool stored;
  };
  // Size 0, another host and plain http are refused from the path alone, hence 400. page.html is
  // downloaded first and then turned down because its bytes are no picture, so it gives 415 with
  // one download.
  const Case cases[] = {
      {"opaque.png", image_path(64, url_of("opaque.png")), {{opaque_png()}}, 200, "image/jpeg", true},
      {"clear.png", image_path(64, url_of("clear.png")), {{transparent_png()}}, 200, "image/png", true},
      {"missing.png", image_path(64, url_of("missing.png")), {{std::nullopt, DownloadFault::upstream}}, 502, "", false},
      {"huge.png", image_path(64, url_of("huge.png")), {{std::nullopt, DownloadFault::too_large}}, 413, "", false},
      {"page.html", image_path(64, url_of("page.html")), {{html}}, 415, "", false},
      {"bad-size", image_path(0, url_of("bad-size")), {{opaque_png()}}, 400, "", false},
      {"other-host", image_path(64, "https://elsewhere.zentavrill.test/a.png"), {}, 400, "", false},
      {"plain-http", image_path(64, std::string("http://") + kHost + "/a.png"), {}, 400, "", false},
  };
  for (const auto& c : cases) client_->answers[url_of(c.name)] = c.answers;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = serve(c.path);
    EXPECT_EQ(status(out), c.status);
    if (out) {
      EXPECT_EQ(out->content_type, c.type);
    }
    EXPECT_EQ(fs::exists(cache_file(64, url_of(c.name))), c.stored);
    // Only a path that passes its checks reaches the network.
    EXPECT_EQ(client_->count(url_of(c.name)), c.status == 400 ? 0 : 1);
  }
}

TEST_F(Pipeline, TranscoderFailuresAreUnsupportedAndNothingIsStored) {
  struct Case {
    const char* name;
    std::function<std::optional<Bytes>(Bytes, std::uint32_t)> transcode;
  };
  // The transcoder's output is checked as well: GIF bytes are refused just like no result, and an
  // exception becomes a 415 instead of escaping the lookup.
  const Case cases[] = {
      {"gives nothing", [](Bytes, std::uint32_t) -> std::optional<Bytes> { return std::nullopt; }},
      {"gives a GIF", [](Bytes, std::uint32_t) -> std::optional<Bytes> { return Bytes{'G', 'I', 'F', '8', '9', 'a'}; }},
      {"throws", [](Bytes, std::uint32_t) -> std::optional<Bytes> { throw std::runtime_error("no"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left on disk; dropping deps_ then makes the next serve() pick
    // up this case's transcode_.
    TearDown();
    deps_.reset();
    transcode_ = c.transcode;
    client_->answers[url_of("a.png")] = {{opaque_png()}};
    EXPECT_EQ(status(serve(image_path(64, url_of("a.png")))), 415);
    EXPECT_EQ(files_in_cache(), 0U);
  }
}

TEST_F(Pipeline, ASecondRequestIsServedFromTheFile) {
  client_->answers[url_of("a.png")] = {{opaque_png()}};
  const auto first = serve(image_path(50, url_of("a.png")));
  ASSERT_TRUE(first);
  // 50 and 64 share a bucket, so a file.
  const auto second = serve(image_path(64, url_of("a.png")));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->bytes, first->bytes);
  EXPECT_EQ(client_->count(url_of("a.png")), 1);
  // Another bucket is another thumbnail.
  ASSERT_TRUE(serve(image_path(65, url_of("a.png"))));
  EXPECT_EQ(client_->count(url_of("a.png")), 2);
}

TEST_F(Pipeline, WithoutADataFolderGoodPathsAre502AndBadOnes400) {
  no_data_dir_ = true;
  client_->answers[url_of("a.png")] = {{opaque_png()}};
  EXPECT_EQ(status(serve(image_path(64, url_of("a.png")))), 502);
  // This path has a size but no address. A bad path wins over the missing folder, so it stays 400
  // where the good path gets 502.
  EXPECT_EQ(status(serve("/64")), 400);
  EXPECT_EQ(client_->count(url_of("a.png")), 0);
}

TEST_F(Pipeline, WithoutAClientCachedImagesAreStillServedAndMissesAre502) {
  client_->answers[url_of("kept.png")] = {{opaque_png()}};
  ASSERT_TRUE(serve(image_path(64, url_of("kept.png"))));
  no_client_ = true;
  EXPECT_EQ(status(serve(image_path(64, url_of("kept.png")))), 200);
  EXPECT_EQ(status(serve(image_path(64, url_of("new.png")))), 502);
}

TEST_F(Pipeline, AnUnwritableFolderStillAnswersAndDownloadsEachTime) {
  // The cache folder's name is taken by a file: nothing can be stored.
  fs::create_directories(data_);
  // A stream creates no parent folders, which is why data_ is made first. The temporary closes at
  // the end of the statement, so the file is in place before the first lookup.
  std::ofstream(image_cache_folder(data_)) << "not a folder";
  client_->answers[url_of("a.png")] = {{opaque_png()}};
  EXPECT_EQ(status(serve(image_path(64, url_of("a.png")))), 200);
  EXPECT_EQ(status(serve(image_path(64, url_of("a.png")))), 200);
  EXPECT_EQ(client_->count(url_of("a.png")), 2);
}

TEST_F(Pipeline, TwoMissesOfOneKeyDownloadOnceAndTheSecondReadsTheFile) {
  Gate gate;
  const std::string url = url_of("a.png");
  client_->answers[url] = {{opaque_png(), DownloadFault::upstream, &gate}};
  auto first = start(image_path(64, url));
  // The second request starts only once the first is downloading and so holds the key; started
  // together, either could become the holder. The wait after it asks for two because the first
  // request passed that step as well.
  ASSERT_TRUE(steps_.wait(ImageStep::downloading, 1));
  auto second = start(image_path(64, url));
  ASSERT_TRUE(steps_.wait(ImageStep::waiting_for_key, 2));
  const std::string key = image_cache_key(64, url);
  EXPECT_TRUE(IMAGE_FETCH_LOCKS().has(key));
  gate.open();
  const auto a = finish(first);
  const auto b = finish(second);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(a->bytes, b->bytes);
  EXPECT_EQ(client_->count(url), 1);
  // The key's entry goes away with its last user, so finished keys do not pile up.
  EXPECT_FALSE(IMAGE_FETCH_LOCKS().has(key));
}

TEST_F(Pipeline, WhenTheHolderFailsTheWaiterDownloadsItself) {
  Gate gate;
  const std::string url = url_of("a.png");
  // The holder takes the failing answer and stops at the gate; the waiter makes the second call
  // once it gets the key, and takes the picture. A fault is not handed on to the waiter: 502 for
  // the first, 200 for the second, two downloads in all.
  client_->answers[url] = {{std::nullopt, DownloadFault::upstream, &gate}, {opaque_png()}};
  auto first = start(image_path(64, url));
  ASSERT_TRUE(steps_.wait(ImageStep::downloading, 1));
  auto second = start(image_path(64, url));
  ASSERT_TRUE(steps_.wait(ImageStep::waiting_for_key, 2));
  gate.open();
  EXPECT_EQ(status(finish(first)), 502);
  EXPECT_EQ(status(finish(second)), 200);
  EXPECT_EQ(client_->count(url), 2);
  EXPECT_FALSE(IMAGE_FETCH_LOCKS().has(image_cache_key(64, url)));
}

TEST_F(Pipeline, AtMostTwoTranscodesRunAtOnce) {
  Gate gate;
  std::mutex m;
  std::condition_variable entered;
  int inside = 0;
  int most = 0;
  transcode_ = [&](Bytes bytes, std::uint32_t n) -> std::optional<Bytes> {
    {
      std::lock_guard lock(m);
      // Keeps the highest count seen, because looking at inside at one moment could miss a short
      // peak.
      most = std::max(most, ++inside);
      entered.notify_all();
    }
    gate.wait();
    {
      std::lock_guard lock(m);
      // Goes down before this function returns, so before the permit can pass on; otherwise the
      // next transcode could be counted as a third.
      --inside;
    }
    return transcode_image(std::move(bytes), n);
  };
  std::vector<std::future<Outcome>> running;
  for (int i = 0; i < 4; ++i) {
    // Different addresses have different keys, so no request waits for another's key and all four
    // get as far as the permits.
    const std::string url = url_of("p" + std::to_string(i) + ".png");
    client_->answers[url] = {{opaque_png()}};
    running.push_back(start(image_path(64, url)));
  }
  // Two are transcoding, two wait for a permit.
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(entered.wait_for(lock, kLimit, [&] { return inside == 2; }));
  }
  // Four includes the two that already have a permit, so the other two are known to have come this
  // far and are not just late.
  ASSERT_TRUE(steps_.wait(ImageStep::waiting_for_permit, 4));
  EXPECT_EQ(IMAGE_TRANSCODE_PERMITS().available(), 0U);
  gate.open();
  // The lookups must end before the test returns, since the transcode callback refers to locals of
  // this function.
  for (auto& f : running) EXPECT_EQ(status(finish(f)), 200);
  EXPECT_EQ(most, 2);
  EXPECT_EQ(IMAGE_TRANSCODE_PERMITS().available(), 2U);
}

// The scheme's answers, as the shell hands them to the page.
class Answers {
 public:
  shell::SchemeResponder responder() {
    // The callback keeps a pointer to this object, so it must outlive the lookup. It can run on a
    // runtime thread while the test reads, hence the lock.
    return shell::SchemeResponder([this](shell::SchemeResponse r) {
      std::lock_guard lock(m_);
      got_.push_back(std::move(r));
      cv_.notify_all();
    });
  }
  std::size_t count() {
    std::lock_guard lock(m_);
    return got_.size();
  }
  std::optional<shell::SchemeResponse> wait() {
    std::unique_lock lock(m_);
    if (!cv_.wait_for(lock, kLimit, [&] { return !got_.empty(); })) return std::nullopt;
    return got_.front();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<shell::SchemeResponse> got_;
};

TEST_F(Pipeline, SchemeServesMainAndMarketWindowsOnlyAndAnswersOnce) {
  client_->answers[url_of("a.png")] = {{opaque_png()}};
  const ImageScheme scheme{runtime_.executor(), deps()};
  struct Case {
    const char* label;
    int status;
  };
  // The main label must match in full, as mainx shows, while market and ladder labels carry more
  // text after their first part. The cases ask for the same picture, so the first downloads it and
  // later allowed ones can read the file.
  const Case cases[] = {
      {"main", 200},     {"market:::1", 200}, {"ladder:::2:::x", 200}, {"radar-1", 403},
      {"settings", 403}, {"", 403},           {"mainx", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Answers answers;
    const std::string path = image_path(64, url_of("a.png"));
    image_protocol_handler(scheme, shell::SchemeRequest{"zvimg://localhost" + path, path, c.label, std::nullopt},
                           answers.responder());
    // A refusal is answered before the handler returns; a lookup later.
    if (c.status == 403) {
      EXPECT_EQ(answers.count(), 1U);
    }
    const auto got = answers.wait();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, c.status);
    EXPECT_EQ(answers.count(), 1U);
    if (c.status != 200) {
      EXPECT_TRUE(got->headers.empty());
      EXPECT_TRUE(got->content_type.empty());
      EXPECT_TRUE(got->body.empty());
    }
  }
}

TEST(ImageAnswer, CarriesExactlyTheTypeNosniffAndTheLifetime) {
  const CachedImage image{{0xFF, 0xD8, 0xFF, 0x01}, "image/jpeg"};
  const auto ok = image_answer(image);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.content_type, "image/jpeg");
  // The list is compared as a whole and in order, so an extra header would fail. 604800 seconds
  // are 7 * 24 * 3600, or seven days.
  const std::vector<std::pair<std::string, std::string>> headers{{"X-Content-Type-Options", "nosniff"},
                                                                 {"Cache-Control", "max-age=604800, immutable"}};
  EXPECT_EQ(ok.headers, headers);
  EXPECT_EQ(ok.body, std::string("\xFF\xD8\xFF\x01", 4));
  const std::pair<ImageServeError, int> errors[] = {{ImageServeError::BadRequest, 400},
                                                    {ImageServeError::Upstream, 502},
                                                    {ImageServeError::TooLarge, 413},
                                                    {ImageServeError::Unsupported, 415}};
  for (const auto& [error, status] : errors) {
    const auto out = image_answer(fail(error));
    EXPECT_EQ(out.status, status);
    EXPECT_TRUE(out.headers.empty() && out.content_type.empty() && out.body.empty());
  }
}

TEST(SchemeResponder, DeliversOnlyTheFirstAnswerWhicheverThreadSendsIt) {
  std::atomic<int> delivered{0};
  std::atomic<int> status{0};
  const shell::SchemeResponder responder([&](shell::SchemeResponse r) {
    ++delivered;
    status = r.status;
  });
  std::vector<std::thread> threads;
  // Each thread answers through its own copy, so copies have to share the record of a given
  // answer, and answered() on the original must see it too.
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([responder, i] { responder.respond(shell::SchemeResponse{200 + i, "", "", {}}); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(delivered.load(), 1);
  EXPECT_TRUE(responder.answered());
  // Any status from 200 to 203 may win the race, so the check only rules out the initial 0.
  EXPECT_GE(status.load(), 200);
}

}  // namespace
}  // namespace zr::small_images
