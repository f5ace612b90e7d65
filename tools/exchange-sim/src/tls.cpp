/*
 * Makes the throwaway certificates of one run: two P-256 keys, a self-signed CA and a server
 * certificate signed by it, returned as PEM text. make_run_certificates drives the steps and
 * make_cert builds both certificates. The CA has to be finished first, because the server
 * certificate takes its issuer name and authority key id from it. The CA key is freed on return
 * and appears nowhere in the result; only the server's key is exported.
 */
#include "tls.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace zr::sim {
namespace {

struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

// The BIO owns the bytes and they carry no terminator, so they are copied by length before the
// caller frees it.
std::string drain(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

// The context names issuer and subject because the values "hash" and "keyid:always" are computed
// from those certificates. X509_add_ext stores a copy, so the local extension is freed here.
bool add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// A null issuer means self-signed. The signer must be the issuer's private key; null comes back on
// failure.
Owned<X509> make_cert(EVP_PKEY* key, EVP_PKEY* signer, X509* issuer, const char* cn, bool ca) {
  Owned<X509> cert(X509_new());
  if (!cert) return nullptr;
  // Versions count from zero, so 2 is X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  // With the top bit clear, the DER integer needs no leading zero byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509* iss = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(iss));
  bool ok = true;
  if (ca) {
    ok = add_ext(cert.get(), iss, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
         add_ext(cert.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign") &&
         add_ext(cert.get(), iss, NID_subject_key_identifier, "hash");
  } else {
    ok = add_ext(cert.get(), iss, NID_basic_constraints, "critical,CA:FALSE") &&
         add_ext(cert.get(), iss, NID_key_usage, "critical,digitalSignature") &&
         add_ext(cert.get(), iss, NID_ext_key_usage, "serverAuth") &&
         add_ext(cert.get(), iss, NID_subject_alt_name,
                 "DNS:localhost,DNS:zentavrill.test,DNS:*.zentavrill.test,DNS:zentavrill-aux.test,"
                 "DNS:*.zentavrill-aux.test,IP:127.0.0.1,IP:::1") &&
         add_ext(cert.get(), iss, NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last because the signature covers every field set above.
  if (!ok || X509_sign(cert.get(), signer, EVP_sha256()) == 0) return nullptr;
  return cert;
}

std::string cert_pem(X509* cert) {
  Owned<BIO> bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  return drain(bio.get());
}

}  // namespace

Result<RunCertificates> make_run_certificates() {
  Owned<EVP_PKEY> ca_key(EVP_EC_gen("P-256"));
  Owned<EVP_PKEY> server_key(EVP_EC_gen("P-256"));
  if (!ca_key || !server_key) return fail("cannot generate keys");
  auto ca = make_cert(ca_key.get(), ca_key.get(), nullptr, "exchange-sim run CA", true);
  if (!ca) return fail("cannot make the CA certificate");
  auto server = make_cert(server_key.get(), ca_key.get(), ca.get(), "localhost", false);
  if (!server) return fail("cannot make the server certificate");
  RunCertificates out;
  out.ca_pem = cert_pem(ca.get());
  out.server_cert_pem = cert_pem(server.get());
  Owned<BIO> bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(bio.get(), server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  out.server_key_pem = drain(bio.get());
  return out;
}

}  // namespace zr::sim
