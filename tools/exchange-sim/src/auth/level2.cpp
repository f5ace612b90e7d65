/*
 * Signs and checks requests with an API key's shared secret, and derives such keys from a wallet
 * and nonce. check_level2 finds the key named in the headers, compares the passphrase, recomputes
 * the signature through level2_signature and compares that too. The secret travels as base64 text
 * and is decoded just for the HMAC. Every refusal carries the same text.
 */
#include <openssl/crypto.h>
#include <openssl/hmac.h>

#include <algorithm>

#include "auth/levels.h"

namespace zr::sim::auth {
namespace {

constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int b64val(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-' || c == '+') return 62;
  if (c == '_' || c == '/') return 63;
  return -1;
}

// Three bytes become four characters, and a shorter rest is filled with '='. The single byte 0xff
// gives the values 63 and 48, hence "_w==". A 32-byte MAC gives 44 characters, the last one '='.
std::string base64url(std::span<const std::uint8_t> in) {
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = in[i] << 16 | in[i + 1] << 8 | in[i + 2];
    for (int k = 18; k >= 0; k -= 6) out.push_back(kUrl[(v >> k) & 63]);
  }
  if (i < in.size()) {
    unsigned v = in[i] << 16;
    if (i + 1 < in.size()) v |= in[i + 1] << 8;
    out.push_back(kUrl[(v >> 18) & 63]);
    out.push_back(kUrl[(v >> 12) & 63]);
    out.push_back(i + 1 < in.size() ? kUrl[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

bool same_text(const std::string& a, const std::string& b) {
  // The length test comes first because CRYPTO_memcmp reads a.size() bytes from both; its time
  // does not depend on where they differ.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view in) {
  while (!in.empty() && in.back() == '=') in.remove_suffix(1);
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : in) {
    const int v = b64val(c);
    if (v < 0) return std::nullopt;
    // Older bits may run off the top of acc; only the low `bits` of it are still wanted. For "_w",
    // acc is 63 * 64 + 48 = 4080 with 12 bits, and 4080 >> 4 gives back 255.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 255));
    }
  }
  if (bits >= 6) return std::nullopt;  // a lone sixth of a byte
  return out;
}

std::optional<std::string> level2_signature(std::string_view secret, std::string_view timestamp,
                                            std::string_view method, std::string_view path, std::string_view body) {
  auto key = base64_decode(secret);
  // An empty secret decodes without error, so it is refused separately.
  if (!key || key->empty()) return std::nullopt;
  std::string text;
  text.reserve(timestamp.size() + method.size() + path.size() + body.size());
  // The parts are joined with no separator, so a client must sign the same bytes in the same
  // order.
  text.append(timestamp).append(method).append(path).append(body);
  std::array<std::uint8_t, 32> mac{};
  unsigned len = 0;
  HMAC(EVP_sha256(), key->data(), static_cast<int>(key->size()), reinterpret_cast<const unsigned char*>(text.data()),
       text.size(), mac.data(), &len);
  // Wipes the decoded secret before its memory is released.
  OPENSSL_cleanse(key->data(), key->size());
  return base64url(mac);
}

Result<const ApiKey*> check_level2(const HeaderList& headers, std::string_view prefix, std::int64_t now_s,
                                   std::string_view method, std::string_view path, std::string_view body,
                                   const std::vector<ApiKey>& keys) {
  const std::string p(prefix);
  const std::string* api_key = find_header(headers, p + "API_KEY");
  const std::string* passphrase = find_header(headers, p + "PASSPHRASE");
  const std::string* signature = find_header(headers, p + "SIGNATURE");
  const std::string* timestamp = find_header(headers, p + "TIMESTAMP");
  if (!api_key || !passphrase || !signature || !timestamp) return fail(kLevel2Refused);
  if (timestamp->empty() || timestamp->size() > 12 ||
      !std::all_of(timestamp->begin(), timestamp->end(), [](char c) { return c >= '0' && c <= '9'; }))
    return fail(kLevel2Refused);
  const std::int64_t ts = std::stoll(*timestamp);
  if (ts > now_s + kMaxSkewSeconds || ts < now_s - kMaxSkewSeconds) return fail(kLevel2Refused);
  const ApiKey* found = nullptr;
  // With duplicate ids the last entry wins. The result points into `keys`, so it is good only
  // while that vector is left unchanged.
  for (const ApiKey& k : keys)
    if (k.api_key == *api_key) found = &k;
  if (!found || !same_text(found->passphrase, *passphrase)) return fail(kLevel2Refused);
  // The signature covers the method in upper case, however the caller spells it.
  std::string upper(method);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const auto want = level2_signature(found->secret, *timestamp, upper, path, body);
  if (!want || !same_text(*want, *signature)) return fail(kLevel2Refused);
  return found;
}

ApiKey make_api_key(const Address& signer, const Bytes32& nonce) {
  // The label makes the three hashes differ although signer and nonce are the same for each.
  // Changing a label or the byte order changes every derived key.
  auto part = [&](std::string_view label) {
    std::string pre(label);
    pre.append(signer.begin(), signer.end());
    pre.append(nonce.begin(), nonce.end());
    return keccak(std::string_view(pre));
  };
  const Bytes32 id = part("api-key"), secret = part("secret"), pass = part("passphrase");
  const std::string h = hex32(id).substr(2);
  ApiKey k;
  // Only the first 32 of the 64 hex digits are used, grouped 8-4-4-4-12.
  k.api_key =
      h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20, 12);
  k.secret = base64url(secret);
  k.passphrase = hex32(pass).substr(2, 64);
  k.owner = signer;
  k.nonce = nonce;
  return k;
}

}  // namespace zr::sim::auth
