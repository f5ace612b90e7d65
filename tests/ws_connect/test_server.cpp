#include "test_server.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <condition_variable>
#include <thread>

namespace zr::ws_connect::testing {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

std::string accept_key(const std::string& key) {
  std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char out[64];
  int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

struct TestServer::Impl {
  ServerMode mode;
  std::optional<net::ssl::context> tls;
  net::io_context ioc;  // owns the sockets; blocking calls only, never run
  tcp::acceptor v4{ioc};
  tcp::acceptor v6{ioc};
  std::vector<std::thread> threads;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<Accepted> accepted;
  std::vector<int> live_fds;
  bool stopping = false;

  void listen(tcp::acceptor& a, tcp::endpoint ep) {
    a.open(ep.protocol());
    if (ep.address().is_v6()) a.set_option(net::ip::v6_only(true));
    a.set_option(tcp::acceptor::reuse_address(true));
    a.bind(ep);
    a.listen();
  }

  void accept_loop(tcp::acceptor& a) {
    for (;;) {
      tcp::socket s(ioc);
      error_code ec;
      a.accept(s, ec);
      std::lock_guard lock(mutex);
      if (ec || stopping) return;
      std::size_t index = accepted.size();
      Accepted rec;
      rec.ipv6 = s.remote_endpoint(ec).address().is_v6();
      accepted.push_back(rec);
      live_fds.push_back(s.native_handle());
      changed.notify_all();
      threads.emplace_back([this, index, sock = std::move(s)]() mutable { serve(index, std::move(sock)); });
    }
  }

  template <class Stream>
  void converse(std::size_t index, Stream& stream) {
    net::streambuf buf;
    error_code ec;
    net::read_until(stream, buf, "\r\n\r\n", ec);
    if (ec) return mark_closed(index);
    std::string request(net::buffers_begin(buf.data()), net::buffers_end(buf.data()));
    {
      std::lock_guard lock(mutex);
      accepted[index].request = request;
    }
    std::string reply;
    if (mode == ServerMode::forbid) {
      reply = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
      std::string key;
      auto at = request.find("Sec-WebSocket-Key: ");
      if (at != std::string::npos) key = request.substr(at + 19, request.find("\r\n", at) - at - 19);
      reply =
          "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
          accept_key(key) + "\r\n\r\n";
    }
    net::write(stream, net::buffer(reply), ec);
    if (mode == ServerMode::forbid) return;
    char byte;
    while (!ec) stream.read_some(net::buffer(&byte, 1), ec);
    mark_closed(index);
  }

  void serve(std::size_t index, tcp::socket sock) {
    error_code ec;
    if (mode == ServerMode::stall_tls) {
      char byte;
      while (!ec) sock.read_some(net::buffer(&byte, 1), ec);
      return mark_closed(index);
    }
    if (!tls) return converse(index, sock);
    net::ssl::stream<tcp::socket&> stream(sock, *tls);
    stream.handshake(net::ssl::stream_base::server, ec);
    if (const char* name = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name)) {
      std::lock_guard lock(mutex);
      accepted[index].server_name = name;
    }
    if (ec) return mark_closed(index);
    converse(index, stream);
  }

  void mark_closed(std::size_t index) {
    std::lock_guard lock(mutex);
    if (!stopping) accepted[index].closed_by_peer = true;
    changed.notify_all();
  }
};

TestServer::TestServer(ServerMode mode, std::optional<Pki> pki) : impl_(std::make_unique<Impl>()) {
  impl_->mode = mode;
  if (pki) {
    impl_->tls.emplace(net::ssl::context::tls_server);
    impl_->tls->use_certificate_chain(net::buffer(pki->server_cert_pem));
    impl_->tls->use_private_key(net::buffer(pki->server_key_pem), net::ssl::context::pem);
  }
  impl_->listen(impl_->v4, {net::ip::make_address("127.0.0.1"), 0});
  impl_->listen(impl_->v6, {net::ip::make_address("::1"), impl_->v4.local_endpoint().port()});
  impl_->threads.emplace_back([this] { impl_->accept_loop(impl_->v4); });
  impl_->threads.emplace_back([this] { impl_->accept_loop(impl_->v6); });
}

TestServer::~TestServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    // Wakes every blocked accept and read; the threads then return.
    ::shutdown(impl_->v4.native_handle(), SHUT_RDWR);
    ::shutdown(impl_->v6.native_handle(), SHUT_RDWR);
    for (int fd : impl_->live_fds) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::size_t i = 0;; ++i) {
    std::thread t;
    {
      std::lock_guard lock(impl_->mutex);
      if (i >= impl_->threads.size()) break;
      t = std::move(impl_->threads[i]);
    }
    if (t.joinable()) t.join();
  }
}

std::uint16_t TestServer::port() const { return impl_->v4.local_endpoint().port(); }

std::vector<Accepted> TestServer::accepted() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->accepted;
}

bool TestServer::wait_accepted(std::size_t n) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, std::chrono::seconds(5), [&] { return impl_->accepted.size() >= n; });
}

bool TestServer::wait_closed(std::size_t index) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, std::chrono::seconds(5), [&] {
    return index < impl_->accepted.size() && impl_->accepted[index].closed_by_peer;
  });
}

}  // namespace zr::ws_connect::testing
