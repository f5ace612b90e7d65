#pragma once
// A loopback https server for the HTTP plugin's tests: one thread, one
// connection at a time, TLS with a CA made for this run. Each request is
// recorded and answered by the test's handler; an empty answer holds the
// connection open until the server stops.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zr::plugins::testing {

struct SeenRequest {
  std::string method, path;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
};

class HttpsServer {
 public:
  using Handler = std::function<std::string(const SeenRequest&)>;  // a raw HTTP response
  explicit HttpsServer(Handler handler);
  // A certificate for these names too, besides the loopback ones (for
  // clients that reach a named host here by connect-to).
  HttpsServer(Handler handler, const std::vector<std::string>& also_names);
  ~HttpsServer();

  std::uint16_t port() const;
  const std::string& ca_pem() const;
  std::vector<SeenRequest> seen() const;
  // Waits until a request for `path` has been recorded; false after `limit`.
  bool wait_for_request(const std::string& path, std::chrono::milliseconds limit) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string response(int status, const std::string& reason, const std::string& body,
                     const std::vector<std::pair<std::string, std::string>>& headers = {});

}  // namespace zr::plugins::testing
