/*
 * Reduces API credentials and a funder address to a SHA-256 digest, so a change can be noticed
 * without keeping the values. The fields are joined in a SecretString because the joined text
 * still holds them in the clear.
 */
#include "streams/registry.h"

#include <openssl/evp.h>

#include "common/unicode_space.h"

namespace zr::streams {
namespace {

void append_field(SecretString& out, std::string_view value) {
  std::uint64_t n = value.size();
  // Eight length bytes, highest first: a value of 300 bytes (0x012C) gets six zero bytes, then
  // 0x01 and 0x2C.
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
  out.append(value);
}

bool present_not_blank(const std::optional<SecretString>& v) { return v && !is_blank(v->view()); }

}  // namespace

std::optional<AuthFingerprint> auth_fingerprint(const std::optional<SecretString>& api_key,
                                                const std::optional<SecretString>& api_secret,
                                                const std::optional<SecretString>& api_passphrase,
                                                const std::optional<std::string>& funder_address) {
  if (!present_not_blank(api_key) || !present_not_blank(api_secret) || !present_not_blank(api_passphrase)) {
    return std::nullopt;
  }
  SecretString tuple;
  append_field(tuple, api_key->view());
  append_field(tuple, api_secret->view());
  append_field(tuple, api_passphrase->view());
  // A missing address is hashed as length 0, just like an empty one.
  append_field(tuple, funder_address ? std::string_view(*funder_address) : std::string_view());
  AuthFingerprint digest{};
  unsigned int length = 0;
  // A failed digest gives the same result as missing credentials.
  if (EVP_Digest(tuple.data(), tuple.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace zr::streams
