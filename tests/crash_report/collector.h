#pragma once
// A loopback HTTPS collector for crash events: certificates from the
// simulator's per-run CA, one thread, one connection at a time. It answers
// with a chosen status, or reads the request and never answers.

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tls.h"

namespace zr::test {

class Collector {
 public:
  explicit Collector(int status = 200, bool hang = false) : status_(status), hang_(hang) {
    auto certs = sim::make_run_certificates();
    if (!certs) throw std::runtime_error("no certificates");
    ca_pem_ = certs->ca_pem;
    ctx_ = SSL_CTX_new(TLS_server_method());
    BIO* cb = BIO_new_mem_buf(certs->server_cert_pem.data(), static_cast<int>(certs->server_cert_pem.size()));
    X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    BIO_free(cb);
    BIO* kb = BIO_new_mem_buf(certs->server_key_pem.data(), static_cast<int>(certs->server_key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    BIO_free(kb);
    SSL_CTX_use_certificate(ctx_, cert);
    SSL_CTX_use_PrivateKey(ctx_, key);
    X509_free(cert);
    EVP_PKEY_free(key);

    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~Collector() {
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
    SSL_CTX_free(ctx_);
  }

  std::string address() const { return "https://localhost:" + std::to_string(port_) + "/api/1/store/"; }
  const std::string& ca_pem() const { return ca_pem_; }

  // Bodies of the requests read so far.
  std::vector<std::string> bodies() {
    std::lock_guard lock(mu_);
    return bodies_;
  }
  bool wait_for(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return bodies_.size() >= n; });
  }

 private:
  void serve() {
    // OpenSSL writes with write(): a client that gave up during the handshake
    // or before the session tickets went out would end the whole test program
    // with SIGPIPE. Blocked here, the write fails with EPIPE and the
    // connection ends.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) handle(ssl);
      SSL_free(ssl);
      ::close(fd);
    }
  }

  void handle(SSL* ssl) {
    std::string in;
    char buf[4096];
    std::size_t need = std::string::npos;
    while (need == std::string::npos || in.size() < need) {
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
      const auto end = in.find("\r\n\r\n");
      if (need == std::string::npos && end != std::string::npos) {
        std::size_t length = 0;
        for (std::string key : {"Content-Length: ", "content-length: "})
          if (auto at = in.find(key); at != std::string::npos && at < end)
            length = std::stoul(in.substr(at + key.size()));
        need = end + 4 + length;
      }
    }
    {
      std::lock_guard lock(mu_);
      bodies_.push_back(in.substr(in.find("\r\n\r\n") + 4));
    }
    cv_.notify_all();
    if (hang_) {
      // Hold the connection without an answer until the client gives up.
      while (!stop_ && SSL_read(ssl, buf, sizeof buf) > 0) {
      }
      return;
    }
    const std::string answer =
        "HTTP/1.1 " + std::to_string(status_) + " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
    SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
  }

  int status_;
  bool hang_;
  std::string ca_pem_;
  SSL_CTX* ctx_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> bodies_;
  std::thread thread_;
};

}  // namespace zr::test
