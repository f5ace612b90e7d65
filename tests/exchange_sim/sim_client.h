#pragma once
// Test side of the simulator: talk to a run over TLS exactly as a client
// that trusts only the run's CA.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launcher.h"

namespace zr::sim::testing {

using zr::sim::RunResult;
using zr::sim::SimPorts;
using zr::sim::SimProcess;

inline std::unique_ptr<SimProcess> start_sim(const Json& scenario, std::string* error = nullptr) {
  return SimProcess::start(ZR_SIM_BINARY, scenario, error);
}
inline RunResult run_sim(const std::vector<std::string>& args) { return zr::sim::run_sim(ZR_SIM_BINARY, args); }

struct HttpReply {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string error;                           // transport failure
  Json json() const;
};

// trust_pem empty: the system's roots only. `address` is a loopback literal.
HttpReply https(int port, const std::string& method, const std::string& target, const std::string& trust_pem,
                const std::string& body = {}, const std::vector<std::pair<std::string, std::string>>& headers = {},
                const std::string& address = "127.0.0.1");

struct Frame {
  enum Kind { text, binary, closed, timeout, error } kind = timeout;
  std::string data;
  int close_code = 0;
  std::string close_reason;
};

class WsClient {
 public:
  // headers empty: the back end's plain five-header handshake.
  WsClient(int port, const std::string& path, const std::string& trust_pem,
           const std::vector<std::pair<std::string, std::string>>& headers = {});
  ~WsClient();

  bool connected() const;
  const std::string& handshake_error() const;
  int handshake_status() const;                                  // 101 on success
  std::map<std::string, std::string> handshake_headers() const;  // lower-case names

  void send(const std::string& text);
  void ping(const std::string& payload);
  Frame read(int timeout_ms = 2000);
  std::optional<std::string> last_pong() const;  // payload of the last pong frame seen
  int pings_seen() const;                        // ping frames from the server

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zr::sim::testing
