#pragma once
// The HTTP plugin: requests from the pages through libcurl on a small
// blocking pool, https only, certificates verified, every address (also each
// redirect hop) checked against the caller's allow-list before it is sent.
//
//   fetch {method?, url, headers?: [[name, value]...], bodyBase64?, timeoutMs?} -> rid
//   fetch_send {rid} -> {status, statusText, url, headers, rid}
//   fetch_read_body {rid} -> base64 text of the whole body
//   fetch_cancel {rid}, fetch_cancel_body {rid} -> null

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.h"
#include "common/json.h"
#include "shell/ipc.h"

namespace zr::plugins {

struct HttpOptions {
  // PEM of one more CA to trust besides the system's (simulator and test builds).
  std::optional<std::string> extra_ca_pem;
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds default_timeout{60000};
  unsigned workers = 4;
};

inline constexpr int kMaxRedirects = 10;

// The system's root certificates followed by `extra_pem`, for a client that
// trusts one more CA.
std::string ca_bundle_with(const std::string& extra_pem);

class HttpPlugin {
 public:
  explicit HttpPlugin(HttpOptions options);
  ~HttpPlugin();  // cancels what is running and waits for the workers
  HttpPlugin(const HttpPlugin&) = delete;
  HttpPlugin& operator=(const HttpPlugin&) = delete;

  // `scope` holds the allow-list patterns granted to the caller.
  void call(std::string_view command, const json::Value& args, const std::string& owner,
            const std::vector<std::string>& scope, shell::Reply& reply);

  // Cancels and frees the requests the window made.
  void window_destroyed(std::string_view owner);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

using zr::base64_decode;
using zr::base64_encode;

}  // namespace zr::plugins
