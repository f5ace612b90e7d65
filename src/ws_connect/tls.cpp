/*
 * Builds the OpenSSL client settings for a connect and ties a single TLS session to the host it
 * must reach. make_client_context limits versions, suites and groups and fills a new trust store
 * from roots that are parsed once and shared by all contexts. bind_peer_name then works on the SSL
 * object of one stream and has to run before its handshake, as both the server name and the
 * expected identity are used there. OpenSSL failures while building the context become WsError
 * values through tls_failure.
 */
#include "ws_connect/tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <mutex>
#include <string>
#include <vector>

#include "ws_connect/connect.h"

namespace zr::ws_connect {

namespace roots {
extern const char* const kPem[];
extern const std::size_t kCount;
}  // namespace roots

namespace detail {
namespace {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Gives null when the text holds no readable certificate, so callers must test the result.
X509Ptr read_pem(std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return nullptr;
  return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// The compiled-in roots never change, so they are parsed once.
const std::vector<X509Ptr>& builtin_roots() {
  // Initialisation of a function-local static is thread-safe, so connects that start together
  // still parse the roots once.
  static const std::vector<X509Ptr> parsed = [] {
    std::vector<X509Ptr> out;
    for (std::size_t i = 0; i < roots::kCount; ++i) {
      if (auto cert = read_pem(roots::kPem[i])) out.push_back(std::move(cert));
    }
    return out;
  }();
  return parsed;
}

#ifdef ZV_SIM_TRUST
// Guards extra_roots, which add_trusted_ca may extend while another thread copies it into a new
// store.
std::mutex extra_mutex;
std::vector<X509Ptr>& extra_roots() {
  static std::vector<X509Ptr> extra;
  return extra;
}
#endif

WsError tls_failure(const char* what) {
  // Takes the oldest queued error, then empties this thread's queue so that leftovers are not
  // blamed on a later TLS call. With nothing queued, the message is the given text alone.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  std::string message = what;
  if (code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    message += ": ";
    message += buf;
  }
  WsError e;
  e.kind = ErrorKind::tls;
  e.message = std::move(message);
  return e;
}

}  // namespace

Result<std::shared_ptr<boost::asio::ssl::context>, WsError> make_client_context() {
  auto ctx = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
  SSL_CTX* raw = ctx->native_handle();
  if (SSL_CTX_set_min_proto_version(raw, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(raw, TLS1_3_VERSION) != 1) {
    return fail(tls_failure("cannot limit the TLS versions"));
  }
  // OpenSSL keeps TLS 1.3 suites apart from those of TLS 1.2, so both calls are needed to restrict
  // both versions.
  if (SSL_CTX_set_ciphersuites(raw, "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256") !=
          1 ||
      SSL_CTX_set_cipher_list(raw,
                              "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:"
                              "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-AES256-GCM-SHA384:"
                              "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-CHACHA20-POLY1305") != 1) {
    return fail(tls_failure("cannot set the TLS suites"));
  }
  if (SSL_CTX_set1_groups_list(raw, "X25519:P-256:P-384") != 1) return fail(tls_failure("cannot set the TLS groups"));
  // Without SSL_VERIFY_PEER a client would finish the handshake even with a certificate that fails
  // verification. The null callback leaves OpenSSL's verdict unchanged.
  SSL_CTX_set_verify(raw, SSL_VERIFY_PEER, nullptr);

  // A new empty store: the system's certificate folders are never consulted.
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return fail(tls_failure("cannot make the trust store"));
  // The context takes ownership of the store here and frees the one it had, so the store must not
  // be freed separately.
  SSL_CTX_set_cert_store(raw, store);
  // Adding a certificate takes a reference of the store's own, so the parsed roots stay owned by
  // the static list and can serve every context.
  for (const auto& cert : builtin_roots()) X509_STORE_add_cert(store, cert.get());
#ifdef ZV_SIM_TRUST
  {
    std::lock_guard lock(extra_mutex);
    for (const auto& cert : extra_roots()) X509_STORE_add_cert(store, cert.get());
  }
#endif
  return ctx;
}

zr::Status bind_peer_name(SSL* ssl, const StreamUrl& url) {
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  // Server name indication carries DNS names only, so an address skips it and is matched against
  // the certificate's IP entries instead.
  if (url.host_kind == HostKind::dns) {
    if (SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(url.host.c_str())) !=
            1 ||
        X509_VERIFY_PARAM_set1_host(param, url.host.c_str(), 0) != 1) {
      ERR_clear_error();
      return fail("the host is not a valid DNS name for TLS");
    }
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  } else if (X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str()) != 1) {
    ERR_clear_error();
    return fail("the host is not a valid IP address for TLS");
  }
  return {};
}

}  // namespace detail

#ifdef ZV_SIM_TRUST
zr::Status add_trusted_ca(std::string_view pem) {
  auto cert = detail::read_pem(pem);
  if (!cert) {
    ERR_clear_error();
    return fail("not a PEM certificate");
  }
  std::lock_guard lock(detail::extra_mutex);
  detail::extra_roots().push_back(std::move(cert));
  return {};
}
#endif

}  // namespace zr::ws_connect
