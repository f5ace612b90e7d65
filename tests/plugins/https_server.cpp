#include "plugins/https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "test_pki.h"

namespace zr::plugins::testing {

// Content-Length counts the body's bytes and the connection is announced as closing, which matches
// serve_one: one answer, then close. With status 200, reason OK and body hi, the length header
// reads 2.
std::string response(int status, const std::string& reason, const std::string& body,
                     const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return out;
}

struct HttpsServer::Impl {
  Handler handler;
  ws_connect::testing::Pki pki = ws_connect::testing::make_loopback_pki();
  SSL_CTX* ctx = nullptr;
  int listener = -1;
  std::uint16_t port = 0;
  std::atomic<bool> stopping{false};
  // Guards seen; mutable because the const readers seen() and wait_for_request() lock it too.
  mutable std::mutex mu;
  mutable std::condition_variable seen_cv;
  std::vector<SeenRequest> seen;
  std::thread thread;

  void serve_one(int fd) {
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string in;
      char buf[4096];
      std::size_t head_end = std::string::npos;
      while (head_end == std::string::npos) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
        // Searches the whole buffer again, since the blank line can be split across two reads.
        head_end = in.find("\r\n\r\n");
      }
      if (head_end != std::string::npos) {
        SeenRequest req;
        const std::string head = in.substr(0, head_end);
        std::size_t line_end = head.find("\r\n");
        const std::string first = head.substr(0, line_end);
        req.method = first.substr(0, first.find(' '));
        // The target lies between the first and the last space: in GET /a HTTP/1.1 these are at 3
        // and 6, so 6 - 3 - 1 = 2 characters are taken.
        req.path = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
        std::size_t length = 0;
        // line_end points at the CRLF before the next header. The head was cut ahead of its final
        // blank line, so the last header finds no further CRLF, takes the rest and ends the loop.
        while (line_end != std::string::npos && line_end < head.size()) {
          const std::size_t next = head.find("\r\n", line_end + 2);
          const std::string line =
              head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
          const auto colon = line.find(':');
          if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            if (name == "content-length") length = std::stoul(value);
            req.headers.emplace_back(name, value);
          }
          line_end = next;
        }
        // A read may bring body bytes along with the head, so the body starts with what is already
        // there and only the remainder is read.
        req.body = in.substr(head_end + 4);
        while (req.body.size() < length) {
          const int n = SSL_read(ssl, buf, sizeof buf);
          if (n <= 0) break;
          req.body.append(buf, static_cast<std::size_t>(n));
        }
        {
          std::lock_guard lock(mu);
          seen.push_back(req);
        }
        seen_cv.notify_all();
        const std::string answer = handler(req);
        if (answer.empty()) {
          // Held until the client gives up (closes) or the server stops.
          while (!stopping) {
            // The 20 ms timeout lets the loop look at stopping again while the client stays
            // silent.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) break;
          }
        } else {
          SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
        }
      }
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ::close(fd);
  }

  void run() {
    // OpenSSL writes with write(): a client that gave up before the session
    // tickets went out would end the whole test process with SIGPIPE.
    // Blocked here, the write fails with EPIPE and the connection ends.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!stopping) {
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd >= 0) serve_one(fd);
    }
  }
};

HttpsServer::HttpsServer(Handler handler) : HttpsServer(std::move(handler), {}) {}

HttpsServer::HttpsServer(Handler handler, const std::vector<std::string>& also_names)
    : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  if (!also_names.empty()) {
    std::vector<std::string> names{"localhost"};
    names.insert(names.end(), also_names.begin(), also_names.end());
    impl_->pki = ws_connect::testing::make_pki(names, {"127.0.0.1", "::1"});
  }
  impl_->ctx = SSL_CTX_new(TLS_server_method());
  BIO* cert = BIO_new_mem_buf(impl_->pki.server_cert_pem.data(), static_cast<int>(impl_->pki.server_cert_pem.size()));
  BIO* key = BIO_new_mem_buf(impl_->pki.server_key_pem.data(), static_cast<int>(impl_->pki.server_key_pem.size()));
  X509* x = PEM_read_bio_X509(cert, nullptr, nullptr, nullptr);
  EVP_PKEY* k = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
  SSL_CTX_use_certificate(impl_->ctx, x);
  SSL_CTX_use_PrivateKey(impl_->ctx, k);
  // The context holds its own references to both, so the local ones are released.
  X509_free(x);
  EVP_PKEY_free(k);
  BIO_free(cert);
  BIO_free(key);
  impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one, which getsockname reads back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(impl_->listener, 8) != 0)
    throw std::runtime_error("cannot listen on loopback");
  ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&addr), &len);
  impl_->port = ntohs(addr.sin_port);
  // Started last, because run() uses the context and the listener at once.
  impl_->thread = std::thread([this] { impl_->run(); });
}

HttpsServer::~HttpsServer() {
  impl_->stopping = true;
  impl_->thread.join();
  ::close(impl_->listener);
  SSL_CTX_free(impl_->ctx);
}

std::uint16_t HttpsServer::port() const { return impl_->port; }
const std::string& HttpsServer::ca_pem() const { return impl_->pki.ca_pem; }
std::vector<SeenRequest> HttpsServer::seen() const {
  std::lock_guard lock(impl_->mu);
  return impl_->seen;
}
// The predicate scans the whole list, so a request recorded before the call counts as well. The
// path must match exactly, query included.
bool HttpsServer::wait_for_request(const std::string& path, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mu);
  return impl_->seen_cv.wait_for(lock, limit, [&] {
    return std::any_of(impl_->seen.begin(), impl_->seen.end(), [&](const SeenRequest& r) { return r.path == path; });
  });
}

}  // namespace zr::plugins::testing
