#include "small_images/image_pipeline.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <utility>

#include "small_images/transcode.h"

namespace zr::small_images {
namespace {

namespace asio = boost::asio;

// Runs fn on `pool` and resumes the caller on its own executor with fn's
// value; a job that throws ends without one. Callers build the awaitable in
// a statement of its own: g++ 12 destroys the temporaries of a co_await
// expression twice (a captured shared_ptr would be released twice).
template <class T, class F>
asio::awaitable<std::optional<T>> job_on(asio::any_io_executor pool, F fn) {
  auto body = [fn = std::move(fn)]() mutable -> asio::awaitable<std::optional<T>> {
    try {
      co_return std::optional<T>(fn());
    } catch (...) {
      co_return std::nullopt;
    }
  };
  auto spawned = asio::co_spawn(pool, std::move(body), asio::use_awaitable);
  auto result = co_await std::move(spawned);
  co_return result;
}

// What a request holds once it has asked for its key's lock, given back in
// this order on every way out: the permit, the key lock, the map entry.
struct Held {
  std::string key;
  std::shared_ptr<async::AsyncMutex> mutex;
  async::AsyncMutex::Guard lock;
  async::AsyncSemaphore::Permit permit;

  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    permit.release();
    lock.release();
    if (mutex) IMAGE_FETCH_LOCKS().remove(key);
  }
};

asio::awaitable<std::optional<CachedImage>> read_job(asio::any_io_executor pool, std::filesystem::path file) {
  auto fn = [file = std::move(file)] { return read_cached_image(file); };
  auto job = job_on<std::optional<CachedImage>>(std::move(pool), std::move(fn));
  auto read = co_await std::move(job);
  co_return read ? std::move(*read) : std::nullopt;
}

void step(const ImagePipelineDeps& deps, ImageStep what, std::string_view key) {
  if (deps.on_step) deps.on_step(what, key);
}

ImageServeError download_error(DownloadFault fault) {
  return fault == DownloadFault::too_large ? ImageServeError::TooLarge : ImageServeError::Upstream;
}

}  // namespace

int image_serve_status(ImageServeError error) noexcept {
  switch (error) {
    case ImageServeError::BadRequest:
      return 400;
    case ImageServeError::Upstream:
      return 502;
    case ImageServeError::TooLarge:
      return 413;
    case ImageServeError::Unsupported:
      return 415;
  }
  return 500;
}

std::shared_ptr<async::AsyncMutex> ImageFetchLocks::take(const std::string& key) {
  std::lock_guard lock(m_);
  auto& slot = locks_[key];
  if (!slot) slot = std::make_shared<async::AsyncMutex>();
  return slot;
}

void ImageFetchLocks::remove(const std::string& key) {
  std::lock_guard lock(m_);
  locks_.erase(key);
}

bool ImageFetchLocks::has(std::string_view key) const {
  std::lock_guard lock(m_);
  return locks_.find(key) != locks_.end();
}

ImageFetchLocks& IMAGE_FETCH_LOCKS() {
  static auto* locks = new ImageFetchLocks;  // lives to the process's end, past every task
  return *locks;
}

async::AsyncSemaphore& IMAGE_TRANSCODE_PERMITS() {
  static auto* permits = new async::AsyncSemaphore(2);
  return *permits;
}

std::filesystem::path image_cache_folder(const std::filesystem::path& app_data_dir) {
  return app_data_dir / "image-cache";
}

asio::awaitable<Result<CachedImage, ImageServeError>> serve_cached_image(
    std::string path, std::shared_ptr<const ImagePipelineDeps> deps_owner) {
  const ImagePipelineDeps& deps = *deps_owner;
  auto request = parse_image_request(path, deps.source_host);
  if (!request) co_return fail(ImageServeError::BadRequest);

  auto base = deps.app_data_dir ? deps.app_data_dir() : std::nullopt;
  if (!base) co_return fail(ImageServeError::Upstream);
  const std::filesystem::path folder = image_cache_folder(*base);
  const std::string key = image_cache_key(request->bucket, request->href);
  const std::filesystem::path file = folder / image_cache_file_name(key);

  // A hit takes no lock and touches no map.
  auto first_read = read_job(deps.blocking, file);
  if (auto hit = co_await std::move(first_read)) co_return std::move(*hit);

  Held held;
  held.key = key;
  held.mutex = IMAGE_FETCH_LOCKS().take(key);
  step(deps, ImageStep::waiting_for_key, key);
  auto locking = held.mutex->lock();
  held.lock = co_await std::move(locking);

  // The holder before us normally stored it just now.
  auto second_read = read_job(deps.blocking, file);
  if (auto hit = co_await std::move(second_read)) co_return std::move(*hit);

  std::shared_ptr<ImageHttpClient> client = deps.client ? deps.client() : nullptr;
  if (!client) co_return fail(ImageServeError::Upstream);
  step(deps, ImageStep::downloading, key);
  auto fetch = [client, href = request->href] { return client->download(href); };
  auto fetching = job_on<Result<std::vector<std::uint8_t>, DownloadFault>>(deps.downloads, std::move(fetch));
  auto downloaded = co_await std::move(fetching);
  if (!downloaded) co_return fail(ImageServeError::Upstream);
  if (!*downloaded) co_return fail(download_error(downloaded->error()));

  step(deps, ImageStep::waiting_for_permit, key);
  auto acquiring = IMAGE_TRANSCODE_PERMITS().acquire();
  held.permit = co_await std::move(acquiring);

  step(deps, ImageStep::transcoding, key);
  auto transcode = deps.transcode ? deps.transcode : transcode_image;
  auto shrink = [transcode = std::move(transcode), bytes = std::move(**downloaded), n = request->bucket]() mutable {
    return transcode(std::move(bytes), n);
  };
  auto shrinking = job_on<std::optional<std::vector<std::uint8_t>>>(deps.blocking, std::move(shrink));
  auto shrunk = co_await std::move(shrinking);
  if (!shrunk || !*shrunk) co_return fail(ImageServeError::Unsupported);
  std::vector<std::uint8_t> bytes = std::move(**shrunk);
  const auto type = cached_image_type(bytes);
  if (!type) co_return fail(ImageServeError::Unsupported);

  // Its outcome does not change the answer: an unwritable folder still serves.
  auto store = [folder, file, copy = bytes] {
    write_cached_image(folder, file, copy);
    return true;
  };
  auto storing = job_on<bool>(deps.blocking, std::move(store));
  (void)co_await std::move(storing);
  co_return CachedImage{std::move(bytes), *type};
}

}  // namespace zr::small_images
