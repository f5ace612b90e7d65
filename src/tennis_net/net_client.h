#pragma once
// The one HTTP client of the pages' web requests: built on first use, kept
// until exit, its connections and TLS sessions shared by every request. No
// proxy, no cookies, https only; every redirect is followed by hand, so each
// hop is checked (and given its own headers) before it is sent.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/secret_string.h"
#include "tennis_net/net_rules.h"

namespace zr::tennis_net {

struct NetClientOptions {
  std::chrono::milliseconds connect_timeout{8000};
  // From the start of connecting until the body has been read, all hops.
  std::chrono::milliseconds total_timeout{15000};
  int max_redirects = 10;
  // A reply body beyond this is not read: the maker's hosts answer small
  // JSON, and a runaway answer must not take the process's memory.
  std::size_t max_body_bytes = 8u << 20;
  std::string user_agent = "zentavrill-ridivedaza/0.1.0 (tennis network client)";
  // A CA to trust instead of the system's roots (simulator and test builds).
  std::optional<std::string> ca_pem;
  // libcurl connect-to entries "HOST:PORT:ADDRESS:PORT" (simulator builds,
  // whose maker names live on loopback ports).
  std::vector<std::string> connect_to;
};

enum class SendFault {
  request_failed,   // no final response
  body_unreadable,  // a final response whose body could not be read whole
  hop_refused,      // a redirect to an address the caller's rule refuses
};

struct RawReply {
  long status = 0;
  std::string body;          // bytes as received
  std::string content_type;  // the final response's header value
};

// Given the final response's Set-Cookie values, in header order, as received,
// once its headers are in: also when its body then cannot be read.
using CookieSink = std::function<void(std::vector<SecretString> set_cookies)>;

// The headers of one hop's address, or nullopt when that address may not be
// asked (a redirect off the allow-list ends the request).
using HopHeaders = std::function<std::optional<Headers>(const std::string& url)>;

struct OutRequest {
  std::string method;  // an upper-case method token
  std::string url;     // already checked
  std::optional<std::string> body;
  CookieSink cookies;  // none: Set-Cookie is not kept
};

class NetClient {
 public:
  virtual ~NetClient() = default;
  virtual Result<RawReply, SendFault> send(const OutRequest& request, const HopHeaders& headers_for) = 0;
};

// The libcurl client. It adds no Content-Type of its own: one goes out only
// when the caller's headers carry it. Safe to call from any number of threads at once.
std::shared_ptr<NetClient> make_curl_net_client(NetClientOptions options);

}  // namespace zr::tennis_net
