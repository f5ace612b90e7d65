#pragma once
// The two authentication levels of the CLOB port. Level 1 proves the wallet
// (a typed-data signature over the server time and a nonce) and hands out
// API keys; level 2 proves the API key (an HMAC over the exact request).
// Both refuse with one fixed text, so a caller learns nothing about which
// part was wrong.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/eip712.h"
#include "common/result.h"

namespace zr::sim::auth {

inline constexpr const char* kLevel1Refused = "Invalid L1 Request headers";
inline constexpr const char* kLevel2Refused = "Unauthorized/Invalid api key";
inline constexpr std::int64_t kMaxSkewSeconds = 300;

// Request header lookup by name, case-insensitive (HTTP names are).
using HeaderList = std::vector<std::pair<std::string, std::string>>;
const std::string* find_header(const HeaderList& headers, std::string_view name);

// Either base64 alphabet, padding optional: secrets are handed out in
// base64url but a client may keep them in the standard form. None when the
// text is not base64.
std::optional<std::string> base64_decode(std::string_view in);

struct ApiKey {
  std::string api_key;
  std::string secret;  // base64url, as handed out
  std::string passphrase;
  std::optional<Address> owner;  // the signer the key belongs to; none: any
  Bytes32 nonce{};
};

struct Level1 {
  Address signer{};
  Bytes32 nonce{};
};

// Recovered signer = the address header, timestamp within 300 s of now.
Result<Level1> check_level1(const HeaderList& headers, std::string_view prefix, std::int64_t now_s);

// Base64url with padding of HMAC-SHA256(base64url-decoded secret,
// timestamp + method + path + body); none when the secret does not decode.
std::optional<std::string> level2_signature(std::string_view secret, std::string_view timestamp,
                                            std::string_view method, std::string_view path, std::string_view body);

// The key the request proves, out of `keys`, or refused.
Result<const ApiKey*> check_level2(const HeaderList& headers, std::string_view prefix, std::int64_t now_s,
                                   std::string_view method, std::string_view path, std::string_view body,
                                   const std::vector<ApiKey>& keys);

// The three handed out for a wallet and nonce: the same every time, so that
// derive after create (or after a restart) finds them.
ApiKey make_api_key(const Address& signer, const Bytes32& nonce);

}  // namespace zr::sim::auth
