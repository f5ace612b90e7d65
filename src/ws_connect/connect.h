#pragma once
// Opens one WebSocket to a stream URL: target, resolution, staggered TCP
// attempts, TLS against the built-in roots and the opening handshake, all
// under one time limit. The result is the open stream (the caller installs its
// own control callback on it) together with the server's handshake answer.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.h"
#include "ws_connect/error.h"
#include "ws_connect/stagger.h"

namespace boost::asio::ssl {
class context;
}

namespace zr::ws_connect {

inline constexpr std::chrono::seconds CONNECT_TIMEOUT{30};

// Set once a connect whose TCP connection had an IPv6 peer has failed; from
// then on every connect tries IPv4 first. Nothing ever clears it.
inline std::atomic<bool> PREFER_IPV4{false};

inline constexpr std::size_t kReadMessageMax = 64u << 20;
inline constexpr std::size_t kWriteBufferBytes = 128u << 10;

using TlsWebSocket = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;
using PlainWebSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

struct HandshakeResponse {
  boost::beast::websocket::response_type value;
};

struct WsConnection {
  std::shared_ptr<boost::asio::ssl::context> tls_context;  // outlives the stream that uses it
  std::variant<std::unique_ptr<TlsWebSocket>, std::unique_ptr<PlainWebSocket>> socket;
  HandshakeResponse response;
};

using ResolveResult = Result<std::vector<Endpoint>, boost::system::error_code>;
// Runs on the blocking pool. Empty means the operating system's resolver.
using Resolver = std::function<ResolveResult(const std::string& host, std::uint16_t port)>;

struct Runtime {
  boost::asio::any_io_executor io;        // the async runtime; a connect runs on a strand of it
  boost::asio::any_io_executor blocking;  // the blocking pool, for name lookup
  Resolver resolve;
  std::atomic<bool>* prefer_ipv4 = &PREFER_IPV4;
};

using ConnectHandler = std::function<void(Result<WsConnection, WsError>)>;
using TcpHandler = std::function<void(Result<boost::asio::ip::tcp::socket, WsError>)>;

class Pending {
 public:
  virtual ~Pending() = default;
  virtual void drop() = 0;
};

// Owns a connect in progress. Cancelling or destroying it drops the connect:
// every attempt is closed, every timer cancelled, a running lookup's answer is
// discarded, and the handler is not called unless it already runs.
class ConnectHandle {
 public:
  ConnectHandle() = default;
  explicit ConnectHandle(std::shared_ptr<Pending> p) : pending_(std::move(p)) {}
  ConnectHandle(ConnectHandle&&) noexcept = default;
  ConnectHandle& operator=(ConnectHandle&& other) noexcept {
    cancel();
    pending_ = std::move(other.pending_);
    return *this;
  }
  ConnectHandle(const ConnectHandle&) = delete;
  ConnectHandle& operator=(const ConnectHandle&) = delete;
  ~ConnectHandle() { cancel(); }
  void cancel() {
    if (pending_) std::exchange(pending_, nullptr)->drop();
  }

 private:
  std::shared_ptr<Pending> pending_;
};

// The handler runs once, on the runtime's executor, never inside the call.
ConnectHandle connect_ws(const Runtime& rt, std::string_view url, ConnectHandler on_done);
ConnectHandle connect_ws_with_timeout(const Runtime& rt, std::string_view url, std::chrono::milliseconds limit,
                                      ConnectHandler on_done);

// The race alone: the first candidate at once, the next one whenever an
// attempt fails or `stagger` passes without an answer; the first connection
// wins and the others are closed.
ConnectHandle connect_tcp_staggered(boost::asio::any_io_executor ex, std::vector<Endpoint> candidates,
                                    TcpHandler on_done, std::chrono::milliseconds stagger = ATTEMPT_STAGGER);

#ifdef ZV_SIM_TRUST
// Trusts one more CA (PEM) in every later connect. Test and simulator builds only.
zr::Status add_trusted_ca(std::string_view pem);
#endif

}  // namespace zr::ws_connect
