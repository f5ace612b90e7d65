/*
 * Fetches an image over HTTPS with libcurl, following redirects itself so that each redirect
 * target passes image_redirect_policy before it is requested. The download loop makes one request
 * at a time through perform, whose header and body callbacks fill a Hop and cut the transfer short
 * once the answer is a failure or too large. One deadline spans the whole chain. Connections, TLS
 * sessions and DNS answers outlive a request in the client's curl share, guarded by its mutexes.
 */
#include "small_images/image_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <mutex>

namespace zr::small_images {

namespace {

using Clock = std::chrono::steady_clock;

// curl_ready is written only inside the call_once on this flag, so any thread that has passed the
// call_once may read it.
std::once_flag curl_init;
bool curl_ready = false;

// Other 3xx answers, such as 304, are not followed and count as failures.
bool is_redirect(long status) noexcept {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}
bool is_success(long status) noexcept { return status >= 200 && status <= 299; }

// What the callbacks of one request learn.
struct Hop {
  long status = 0;  // of the status line read last (1xx answers come first)
  std::optional<std::uint64_t> declared_length;
  // Tells a stop for size from other broken transfers, since curl reports an error for both.
  bool too_large = false;
  std::vector<std::uint8_t> body;
};

std::string lower(std::string_view s) {
  // The lambda below takes unsigned char because tolower is undefined for negative values, which
  // bytes above 127 can be in a plain char.
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// curl calls this once for each header line, including status lines and the blank line that ends a
// block. Returning anything other than n aborts the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    long status = 0;
    // In "HTTP/2 200" the space is at index 6, so the code is read from index 7. An unreadable
    // code leaves status 0, which on_body refuses.
    if (space != std::string_view::npos) {
      const auto code = line.substr(space + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), status);
    }
    hop.status = status;
    // A new status line starts a new answer, so a length declared by an earlier one must not carry
    // over.
    hop.declared_length.reset();
    return n;
  }
  if (line.empty()) {
    // The end of an answer's headers (1xx ones come before the real one).
    // A failure's body is of no use, and a body declared too large is not
    // read at all.
    if (hop.status < 200 || is_redirect(hop.status)) return n;
    if (!is_success(hop.status)) return 0;
    if (hop.declared_length && *hop.declared_length > IMAGE_MAX_DOWNLOAD_BYTES) {
      hop.too_large = true;
      return 0;
    }
    return n;
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos && lower(line.substr(0, colon)) == "content-length") {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    std::uint64_t length = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    // A length beyond 64 bits is declared too large all the same.
    if (ec == std::errc::result_out_of_range) length = UINT64_MAX;
    // A value that does not start with a number leaves the length undeclared, and the running
    // count in on_body is then the only limit.
    if (ec == std::errc() || ec == std::errc::result_out_of_range) hop.declared_length = length;
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t n = size * count;
  if (is_redirect(hop.status)) return n;  // a redirect's own body is of no use
  if (!is_success(hop.status)) return 0;  // the answer is a failure already
  // Tested before the insert, so body never grows past the limit; exactly the limit is accepted.
  // This also covers answers that declare no length or a false one.
  if (hop.body.size() + n > IMAGE_MAX_DOWNLOAD_BYTES) {
    hop.too_large = true;
    return 0;  // ends the transfer: nothing more is read
  }
  hop.body.insert(hop.body.end(), data, data + n);
  return n;
}

struct EasyFree {
  void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};

class CurlImageClient final : public ImageHttpClient {
 public:
  // Takes ownership of share. The lock callbacks get this as their user data, so the client must
  // stay at one address, and they are installed before any data is shared.
  CurlImageClient(ImageHttpOptions options, CURLSH* share) : options_(std::move(options)), share_(share) {
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlImageClient::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlImageClient::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    for (const std::string& entry : options_.connect_to) connect_to_ = curl_slist_append(connect_to_, entry.c_str());
  }
  ~CurlImageClient() override {
    // The cleanup calls the lock callbacks, so it has to run while the mutexes still exist;
    // members are destroyed only after this body.
    curl_share_cleanup(share_);
    curl_slist_free_all(connect_to_);
  }
  CurlImageClient(const CurlImageClient&) = delete;
  CurlImageClient& operator=(const CurlImageClient&) = delete;

  Result<std::vector<std::uint8_t>, DownloadFault> download(const std::string& href) override {
    const auto deadline = Clock::now() + options_.total_timeout;
    // Every URL asked for so far, the first included. The policy takes its length as the redirect
    // count.
    std::vector<std::string> requested{href};
    for (;;) {
      // Each hop gets only what earlier ones left: with a total of 10 s and 4 s spent, the next
      // has 6 s. Less than a millisecond rounds to 0 and ends here, which matters because curl
      // reads a timeout of 0 as no limit.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return fail(DownloadFault::upstream);
      Hop hop;
      std::string location;
      if (!perform(requested.back(), left, hop, location)) {
        return fail(hop.too_large ? DownloadFault::too_large : DownloadFault::upstream);
      }
      if (is_success(hop.status)) return std::move(hop.body);
      // A redirect the policy stops ends the download with that answer,
      // which is not a success.
      if (!is_redirect(hop.status) || location.empty()) return fail(DownloadFault::upstream);
      const auto target = parse_url(location);
      // The policy stops on an empty target, so the dereference below is reached only with a
      // parsed URL.
      if (image_redirect_policy(target, requested, options_.source_host) == RedirectDecision::stop)
        return fail(DownloadFault::upstream);
      // The next request uses the parsed URL written out again, so what is fetched is what the
      // policy judged.
      requested.push_back(serialize_url(*target));
    }
  }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<CurlImageClient*>(user)->mutex_of(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<CurlImageClient*>(user)->mutex_of(data).unlock();
  }
  // One mutex for each kind of shared data, so work on DNS does not wait for work on connections.
  // An index outside the array falls back to the first mutex.
  std::mutex& mutex_of(curl_lock_data data) {
    const auto i = static_cast<std::size_t>(data);
    return locks_[i < locks_.size() ? i : 0];
  }

  // One request; false when it ended without a whole answer.
  bool perform(const std::string& url, std::chrono::milliseconds left, Hop& hop, std::string& location) {
    // A fresh handle for each request means no option carries over. It is cleaned up on every
    // return, while pooled connections survive in the share.
    const std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
    if (!curl) return false;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // curl must not follow redirects itself, or their targets would skip the policy.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for timeouts, which is unsafe with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Connecting may not take longer than the time left for the whole download.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(options_.connect_timeout, left).count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_blob blob{};
    if (options_.ca_pem) {
      // NOCOPY makes curl read the certificate bytes in place; options_ keeps them alive
      // throughout the request.
      blob = curl_blob{options_.ca_pem->data(), options_.ca_pem->size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl_easy_setopt(c, CURLOPT_SHARE, share_);
    if (connect_to_) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to_);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &hop);
    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK || hop.too_large) return false;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    hop.status = status;
    char* redirect = nullptr;
    // With following switched off, curl still reports where it would have gone, as an absolute
    // URL. The string belongs to the handle, so it is copied before the handle is freed.
    if (is_redirect(status) && curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
      location = redirect;
    return true;
  }

  ImageHttpOptions options_;
  CURLSH* share_;
  curl_slist* connect_to_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

}  // namespace

RedirectDecision image_redirect_policy(const std::optional<Url>& target, std::span<const std::string> requested,
                                       std::string_view source_host) {
  // The first URL is in the list too, so a limit of 3 would follow at sizes 1, 2 and 3 and stop at
  // 4, after three redirects.
  if (requested.size() > IMAGE_MAX_REDIRECTS) return RedirectDecision::stop;
  if (!target || !is_allowed_image_host(*target, source_host)) return RedirectDecision::stop;
  return RedirectDecision::follow;
}

std::shared_ptr<ImageHttpClient> make_image_http_client(ImageHttpOptions options) {
  // A failed global initialisation is remembered: it is not tried again, and every later call
  // returns null.
  std::call_once(curl_init, [] { curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  if (!curl_ready) return nullptr;
  CURLSH* share = curl_share_init();
  if (share == nullptr) return nullptr;
  return std::make_shared<CurlImageClient>(std::move(options), share);
}

// The first call decides for the whole process, and options passed later are ignored. If that call
// has no options function or building fails, the result stays null.
std::shared_ptr<ImageHttpClient> image_http_client(const std::function<ImageHttpOptions()>& options) {
  static std::once_flag built;
  static std::shared_ptr<ImageHttpClient> client;
  // An exception leaving call_once would keep the flag unset and make the next caller try again;
  // catching it inside makes the failure final.
  std::call_once(built, [&options] {
    try {
      if (options) client = make_image_http_client(options());
    } catch (...) {
      client = nullptr;
    }
  });
  return client;
}

}  // namespace zr::small_images
