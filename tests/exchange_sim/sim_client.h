#pragma once
// Test side of the simulator: start the real executable on free ports, and
// talk to it over TLS exactly as a client that trusts only the run's CA.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scenario.h"

namespace zr::sim::testing {

struct SimPorts {
  int ws = 0, gamma = 0, clob = 0, control = 0;
};

class SimProcess {
 public:
  // Writes `scenario` to a fresh run folder and starts the simulator on it;
  // null (with the reason in `error`) when no ready line comes.
  static std::unique_ptr<SimProcess> start(const Json& scenario, std::string* error = nullptr,
                                           const std::vector<std::string>& extra_args = {});
  ~SimProcess();

  const SimPorts& ports() const { return ports_; }
  const std::string& run_dir() const { return run_dir_; }
  std::string ca_pem() const;
  void close_stdin();
  void terminate();
  // Exit code once the process ends within `timeout_ms`, else nullopt.
  std::optional<int> wait_exit(int timeout_ms);
  std::string stderr_text() const;

 private:
  int pid_ = -1;
  int stdin_fd_ = -1;
  SimPorts ports_;
  std::string run_dir_;
};

// Runs the executable to completion (for start-up failures).
struct RunResult {
  int exit_code = -1;
  std::string out, err;
};
RunResult run_sim(const std::vector<std::string>& args, int timeout_ms = 5000);

struct HttpReply {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string error;                            // transport failure
  Json json() const;
};

// trust_pem empty: the system's roots only.
HttpReply https(int port, const std::string& method, const std::string& target, const std::string& trust_pem,
                const std::string& body = {}, const std::vector<std::pair<std::string, std::string>>& headers = {});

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
  int handshake_status() const;  // 101 on success
  std::map<std::string, std::string> handshake_headers() const;  // lower-case names

  void send(const std::string& text);
  void ping(const std::string& payload);
  Frame read(int timeout_ms = 2000);
  std::optional<std::string> last_pong() const;  // payload of the last pong frame seen
  int pings_seen() const;                         // ping frames from the server

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zr::sim::testing
