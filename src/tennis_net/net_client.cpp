/*
 * Sends web requests through libcurl, taking each redirect as a separate transfer so that the
 * caller can approve every address. CurlNetClient::send holds one deadline for the whole chain
 * and, for each hop, asks headers_for for that address's headers, runs perform and then either
 * returns the reply or goes on to the new location. perform builds a fresh easy handle, and
 * on_header and on_body collect the answer in a HopState on its stack. Concurrent calls have only
 * the client's options, its connect-to list and the libcurl share in common, and the share is
 * guarded by one mutex per kind of data.
 */
#include "tennis_net/net_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

namespace zr::tennis_net {

namespace {

// curl_global_init must run once before other libcurl use, however many clients are built, so the
// flag belongs to the process and not to the client.
std::once_flag curl_init;

using Clock = std::chrono::steady_clock;

// Other 3xx answers, such as 300 and 304, are not followed and reach the caller as ordinary
// replies.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Hop {
  long status = 0;
  std::string body;
  std::string content_type;
  std::string location;  // absolute, for a redirect
};

// What libcurl hands the callbacks of one hop.
struct HopState {
  std::size_t max_body = 0;
  long last_status = 0;  // of the status line read last (1xx answers come first)
  // Set when a header block with a status of 200 or more has ended; perform uses it to tell a lost
  // body from no answer.
  bool final_headers_done = false;
  bool too_big = false;
  std::string content_type;
  std::vector<SecretString> set_cookies;
  std::string body;
};

// The value of `line` when it is a header named `name` (lower case, colon
// included) in any ASCII case, trimmed of blanks and the line end.
std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return std::nullopt;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return std::nullopt;
  std::string_view value = line.substr(name.size());
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() &&
         (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  // "Content-Type: text/html\r\n" gives "text/html". The view points into `line`, so a caller that
  // keeps the value must copy it.
  return value;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& st = *static_cast<HopState*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    // In "HTTP/1.1 200 OK" the space is at 8, so the three characters from 9 give 200; a line
    // without a space counts as status 0.
    st.last_status =
        space == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
    // A status line opens a new header block, so what an earlier 1xx block brought is dropped.
    st.content_type.clear();
    st.set_cookies.clear();
  } else if (line == "\r\n" || line == "\n") {
    if (st.last_status >= 200) st.final_headers_done = true;
  } else if (const auto type = header_value(line, "content-type:")) {
    st.content_type = std::string(*type);
  } else if (const auto cookie = header_value(line, "set-cookie:")) {
    st.set_cookies.emplace_back(*cookie);
  }
  // Any count other than n would make libcurl abort the transfer.
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& st = *static_cast<HopState*>(user);
  const std::size_t n = size * count;
  // A body of exactly max_body bytes still passes. With a limit of 10 and 8 bytes held, a chunk of
  // 3 is refused whole, and perform then reports body_unreadable for a final answer but
  // request_failed for a redirect.
  if (st.body.size() + n > st.max_body) {
    st.too_big = true;
    return 0;  // ends the transfer with a write error
  }
  st.body.append(data, n);
  return n;
}

struct EasyFree {
  void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};
struct ListFree {
  void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};

class CurlNetClient final : public NetClient {
 public:
  explicit CurlNetClient(NetClientOptions options) : options_(std::move(options)) {
    std::call_once(curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    share_ = curl_share_init();
    // Without a share the client still works: perform then leaves CURLOPT_SHARE unset and
    // connections are not reused between transfers.
    if (share_) {
      curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlNetClient::lock);
      curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlNetClient::unlock);
      curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    for (const std::string& entry : options_.connect_to) connect_to_ = curl_slist_append(connect_to_, entry.c_str());
  }

  ~CurlNetClient() override {
    // curl_share_cleanup calls the lock callbacks, so it has to run here, while locks_ still
    // exists. No send may be running by then.
    if (share_) curl_share_cleanup(share_);
    curl_slist_free_all(connect_to_);
  }

  // The share holds `this` as its callback data, and a copy would free the same share and list
  // twice.
  CurlNetClient(const CurlNetClient&) = delete;
  CurlNetClient& operator=(const CurlNetClient&) = delete;

  Result<RawReply, SendFault> send(const OutRequest& request, const HopHeaders& headers_for) override {
    // Fixed once, so that a chain of redirects cannot stretch the total time: each hop gets only
    // what is left.
    const auto deadline = Clock::now() + options_.total_timeout;
    std::string method = request.method;
    std::string url = request.url;
    std::optional<std::string> body = request.body;
    for (int hop = 0;; ++hop) {
      const auto headers = headers_for(url);
      // A refusal of the first address is request_failed; only a refused redirect is hop_refused.
      if (!headers) return fail(hop == 0 ? SendFault::request_failed : SendFault::hop_refused);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // The cast drops fractions of a millisecond, and libcurl reads a timeout of 0 as no limit,
      // so 0 must stop here.
      if (left.count() <= 0) return fail(SendFault::request_failed);
      auto got = perform(method, url, body, *headers, left, request.cookies);
      if (!got) return fail(got.error());
      // A redirect status without a location has nowhere to go and is returned as the reply.
      if (!is_redirect(got->status) || got->location.empty())
        return RawReply{got->status, std::move(got->body), std::move(got->content_type)};
      // With max_redirects at 10, up to eleven requests go out; a redirect answered to the
      // eleventh fails.
      if (hop >= options_.max_redirects) return fail(SendFault::request_failed);
      // A POST turned away by 301, 302 or 303 goes on as a GET without its
      // body; 307 and 308 keep both.
      if ((got->status == 303 && method != "HEAD") ||
          ((got->status == 301 || got->status == 302) && method == "POST")) {
        method = "GET";
        body.reset();
      }
      url = std::move(got->location);
    }
  }

 private:
  // The access kind is ignored, so shared reads exclude each other too.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<CurlNetClient*>(user)->mutex_of(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<CurlNetClient*>(user)->mutex_of(data).unlock();
  }
  std::mutex& mutex_of(curl_lock_data data) {
    const auto i = static_cast<std::size_t>(data);
    return locks_[i < locks_.size() ? i : 0];
  }

  Result<Hop, SendFault> perform(const std::string& method, const std::string& url,
                                 const std::optional<std::string>& body, const Headers& headers,
                                 std::chrono::milliseconds left, const CookieSink& cookies) {
    // A new handle for each hop carries over no option from the last one; connections are reused
    // through the share instead.
    const std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
    if (!curl) return fail(SendFault::request_failed);
    CURL* c = curl.get();
    curl_slist* raw = nullptr;
    for (const Header& h : headers) {
      std::string line = h.name + ": ";
      line.append(h.value.view());
      // The list keeps its own copy of the text, so `line` can be overwritten straight after.
      raw = curl_slist_append(raw, line.c_str());
      std::fill(line.begin(), line.end(), '\0');
    }
    // libcurl would add "Expect: 100-continue" and, for a request with
    // fields, a form Content-Type; empty values keep both out.
    raw = curl_slist_append(raw, "Expect:");
    // The colon is added so that header_value can compare bare names: "Content-Type" becomes
    // "Content-Type:" and matches with an empty value.
    const bool typed = std::any_of(headers.begin(), headers.end(), [](const Header& h) {
      return header_value(h.name + ":", "content-type:").has_value();
    });
    if (!typed) raw = curl_slist_append(raw, "Content-Type:");
    const std::unique_ptr<curl_slist, ListFree> list(raw);

    HopState st;
    st.max_body = options_.max_body_bytes;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // If libcurl followed redirects itself, the next address would be asked without headers_for
    // having a say.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_blob blob{};
    if (options_.ca_pem) {
      // NOCOPY makes libcurl read the PEM text in place, so options_ must stay unchanged while a
      // transfer runs.
      blob = curl_blob{options_.ca_pem->data(), options_.ca_pem->size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }
    // An empty proxy string also overrides proxies set in the environment.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    // Keeps libcurl from using signals for its timeouts, which does not work with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Connecting may not outlast the whole request: with 8000 ms allowed but 3000 ms left, the
    // limit is 3000.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(options_.connect_timeout, left).count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(c, CURLOPT_USERAGENT, options_.user_agent.c_str());
    // libcurl does not copy this list, so `list` has to live until the transfer has ended.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    if (share_) curl_easy_setopt(c, CURLOPT_SHARE, share_);
    if (connect_to_) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to_);
    if (method == "POST") {
      // A POST without a body still needs a non-null pointer and size 0; with no fields set,
      // libcurl would ask its read callback for data. The bytes are not copied, hence the member
      // empty_ rather than a temporary.
      const std::string& sent = body ? *body : empty_;
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sent.size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, sent.data());
    } else {
      if (method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
      } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
      }
      // Any other method, and a body on any method, is sent as the caller
      // asked.
      if (body) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
      }
      // Setting POSTFIELDS turns the transfer into a POST, so the method's name has to be put
      // back: a GET with a body would otherwise go out as POST.
      if (body || (method != "GET" && method != "HEAD")) curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &st);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &st);

    const CURLcode code = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    std::string location;
    if (code == CURLE_OK && is_redirect(status)) {
      char* raw_location = nullptr;
      if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &raw_location) == CURLE_OK && raw_location)
        location = raw_location;
    }
    // The final answer's cookies count even when its body is then lost.
    const bool final_answer =
        st.final_headers_done && (!is_redirect(st.last_status) || (code == CURLE_OK && location.empty()));
    // A redirect that will be followed does not reach the sink, while one without a location does,
    // as send returns it as the reply.
    if (final_answer && cookies) cookies(std::move(st.set_cookies));
    if (code != CURLE_OK) {
      // Failing once the final answer's headers are in is failing to read
      // its body; anything earlier is no answer at all.
      if (st.final_headers_done && !is_redirect(st.last_status)) return fail(SendFault::body_unreadable);
      return fail(SendFault::request_failed);
    }
    return Hop{status, std::move(st.body), std::move(st.content_type), std::move(location)};
  }

  NetClientOptions options_;
  CURLSH* share_ = nullptr;
  curl_slist* connect_to_ = nullptr;
  // Indexed by curl_lock_data, so work on the DNS cache does not wait for work on TLS sessions.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  const std::string empty_;
};

}  // namespace

std::shared_ptr<NetClient> make_curl_net_client(NetClientOptions options) {
  return std::make_shared<CurlNetClient>(std::move(options));
}

}  // namespace zr::tennis_net
