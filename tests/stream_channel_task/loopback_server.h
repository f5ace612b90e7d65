#pragma once
// A TLS WebSocket server on 127.0.0.1 with the knobs the channel task's tests
// need: answer "PING" with "PONG" or not, refuse connections, and send text,
// binary, ping and close frames or drop a connection on request. One thread
// runs everything; the test talks to it through these calls.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "test_pki.h"

namespace zr::streams::testing {

struct Received {
  bool text = true;
  std::string data;
};

class LoopbackServer {
 public:
  explicit LoopbackServer(const ws_connect::testing::Pki& pki);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string url(const std::string& path = "/ws/market") const;

  void set_answer_pong(bool answer);
  // The next `n` connections are closed right after TCP accept.
  void refuse_next(int n);
  // The next `n` connections are dropped, unread, after their first message.
  void drop_after_first_message(int n);

  // Upgraded connections so far, in accept order.
  std::size_t connections() const;
  bool wait_connections(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  std::vector<Received> received(std::size_t conn) const;
  // Waits until connection `conn` has sent `n` messages other than "PING".
  bool wait_received(std::size_t conn, std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  // Waits until clients have answered `n` ping frames in all (a client answers
  // only once it has read the ping).
  bool wait_pong_frames(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  // Queued in order per connection; what cannot be sent is dropped.
  void send_text(std::size_t conn, std::string text);
  // The same for many texts handed over at once, so the sender does not wake
  // the server's thread once per text.
  void send_texts(std::size_t conn, std::vector<std::string> texts);
  void send_binary(std::size_t conn, std::string data);
  void send_ping(std::size_t conn, std::string payload);
  void close(std::size_t conn, std::uint16_t code, std::string reason);
  void drop(std::size_t conn);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zr::streams::testing
