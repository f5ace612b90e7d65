#pragma once
// The download client of the image cache: one GET of an image address, its
// redirects followed by hand and each checked by the same host rule as the
// first address, the body capped in size and the whole in time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "small_images/image_request.h"

namespace zr::small_images {

// Larger bodies are refused; exactly this much is accepted.
inline constexpr std::size_t IMAGE_MAX_DOWNLOAD_BYTES = 25'165'824;  // 24 MiB
// Redirects followed per download.
inline constexpr std::size_t IMAGE_MAX_REDIRECTS = 2;

enum class DownloadFault {
  upstream,   // no answer, an answer outside 2xx, a stopped redirect, a broken body
  too_large,  // a body declared or found larger than IMAGE_MAX_DOWNLOAD_BYTES
};

enum class RedirectDecision { follow, stop };

// Called for each redirect with the addresses requested so far in this
// download (the redirecting one included): stops once more than two were
// requested, and at any target (absent: not an absolute address) the host rule refuses.
RedirectDecision image_redirect_policy(const std::optional<Url>& target, std::span<const std::string> requested,
                                       std::string_view source_host);

struct ImageHttpOptions {
  std::string source_host;  // the one host images come from
  std::chrono::milliseconds connect_timeout{8000};
  // From the start of the request until the last body byte, redirects included.
  std::chrono::milliseconds total_timeout{20000};
  // A CA to trust instead of the system's roots, and libcurl connect-to entries
  // "HOST:PORT:ADDRESS:PORT": for simulator builds and tests only.
  std::optional<std::string> ca_pem;
  std::vector<std::string> connect_to;
};

class ImageHttpClient {
 public:
  virtual ~ImageHttpClient() = default;
  // GET of an address already accepted by is_allowed_image_host, sending no
  // header of its own. Safe from any number of threads at once; blocks.
  virtual Result<std::vector<std::uint8_t>, DownloadFault> download(const std::string& href) = 0;
};

// The libcurl client, its connections shared by every download; nothing when
// libcurl cannot be set up.
std::shared_ptr<ImageHttpClient> make_image_http_client(ImageHttpOptions options);

// The process's one client, built on the first call from `options` (asked
// once; later calls' options are not used) under a once-only start shared by
// every thread. When that build fails the client stays absent for good.
std::shared_ptr<ImageHttpClient> image_http_client(const std::function<ImageHttpOptions()>& options);

}  // namespace zr::small_images
