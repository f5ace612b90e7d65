#pragma once
// A small WebSocket server on 127.0.0.1 and ::1 (same port on both) that
// records what each client sent. Blocking sockets, one thread per connection.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "test_pki.h"

namespace zr::ws_connect::testing {

enum class ServerMode {
  accept,     // answers the upgrade with 101
  forbid,     // answers with 403
  stall_tls,  // accepts TCP, then never speaks
};

struct Accepted {
  bool ipv6 = false;
  std::string request;      // raw bytes up to and including the empty line
  std::string server_name;  // SNI the client sent, empty when none
  bool closed_by_peer = false;
};

class TestServer {
 public:
  // `pki` absent: plain TCP.
  TestServer(ServerMode mode, std::optional<Pki> pki);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t port() const;
  std::vector<Accepted> accepted() const;
  // Waits (briefly) until `n` connections were accepted or closed by the peer.
  bool wait_accepted(std::size_t n) const;
  bool wait_closed(std::size_t index) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The Sec-WebSocket-Accept value for `key`.
std::string accept_key(const std::string& key);

}  // namespace zr::ws_connect::testing
