#pragma once
// One image-scheme request from its path to its answer: read the thumbnail
// back, or take the key's lock, read again, download, shrink, store. File
// and transcode work run on the blocking pool, downloads on a pool of their
// own; the task itself never blocks.

#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/async/awaitable.h"
#include "common/async/mutex.h"
#include "common/async/semaphore.h"
#include "common/result.h"
#include "small_images/cache_files.h"
#include "small_images/image_http.h"

namespace zr::small_images {

enum class ImageServeError {
  BadRequest,   // 400: the path, size, address or host breaks the rules
  Upstream,     // 502: no data folder, no client, a failed or non-2xx download
  TooLarge,     // 413: a body declared or found over IMAGE_MAX_DOWNLOAD_BYTES
  Unsupported,  // 415: the transcoder gave nothing, or neither JPEG nor PNG
};

int image_serve_status(ImageServeError error) noexcept;

// The moments a request passes that tests wait for; never used to decide anything.
enum class ImageStep { waiting_for_key, downloading, waiting_for_permit, transcoding };

struct ImagePipelineDeps {
  std::string source_host;
  // The application's local data folder, looked up anew for every request;
  // nothing when the system cannot give it.
  std::function<std::optional<std::filesystem::path>()> app_data_dir;
  // The process's download client; null when it could not be built.
  std::function<std::shared_ptr<ImageHttpClient>()> client;
  boost::asio::any_io_executor blocking;   // reads, transcodes, writes
  boost::asio::any_io_executor downloads;  // each download blocks for up to its total time-out
  // transcode_image unless set.
  std::function<std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>, std::uint32_t)> transcode;
  std::function<void(ImageStep, std::string_view key)> on_step;
};

// The per-key locks: who may fill a key. The map's own mutex is held only to
// look up, insert or remove one entry, never across an await.
class ImageFetchLocks {
 public:
  // The key's lock, made (unlocked) when the key has none.
  std::shared_ptr<async::AsyncMutex> take(const std::string& key);
  // By key, whoever still holds or waits for that lock.
  void remove(const std::string& key);
  bool has(std::string_view key) const;

 private:
  mutable std::mutex m_;
  std::map<std::string, std::shared_ptr<async::AsyncMutex>, std::less<>> locks_;
};

ImageFetchLocks& IMAGE_FETCH_LOCKS();
// At most two transcode-and-write runs at once in the whole process.
async::AsyncSemaphore& IMAGE_TRANSCODE_PERMITS();

// The cache folder under the application's local data folder.
std::filesystem::path image_cache_folder(const std::filesystem::path& app_data_dir);

// The whole lookup of one request path. `deps` lives until the lookup ends.
boost::asio::awaitable<Result<CachedImage, ImageServeError>> serve_cached_image(
    std::string path, std::shared_ptr<const ImagePipelineDeps> deps);

}  // namespace zr::small_images
