/*
 * Checks the wallet proof carried in request headers. The header values are parsed, the timestamp
 * is held against the caller's clock, and the digest is rebuilt from them so that the recovered
 * signer can be compared with the claimed address. Every refusal returns the same text.
 */
#include <algorithm>
#include <cctype>

#include "auth/levels.h"

namespace zr::sim::auth {
namespace {

bool decimal_seconds(const std::string& text, std::int64_t& out) {
  // Twelve digits at most, so stoll can neither throw nor overflow.
  if (text.empty() || text.size() > 12 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  out = std::stoll(text);
  return true;
}

}  // namespace

// The first match wins, and the pointer is into the caller's list, which must outlive it.
const std::string* find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return &v;
  return nullptr;
}

Result<Level1> check_level1(const HeaderList& headers, std::string_view prefix, std::int64_t now_s) {
  const std::string p(prefix);
  const std::string* address = find_header(headers, p + "ADDRESS");
  const std::string* signature = find_header(headers, p + "SIGNATURE");
  const std::string* timestamp = find_header(headers, p + "TIMESTAMP");
  const std::string* nonce = find_header(headers, p + "NONCE");
  if (!address || !signature || !timestamp) return fail(kLevel1Refused);
  std::int64_t ts = 0;
  auto addr = parse_address(*address);
  auto sig = parse_signature(*signature);
  // A missing or empty nonce header counts as 0 and is signed as such.
  auto n = parse_uint256(nonce && !nonce->empty() ? *nonce : "0");
  if (!addr || !sig || !n || !decimal_seconds(*timestamp, ts)) return fail(kLevel1Refused);
  if (ts > now_s + kMaxSkewSeconds || ts < now_s - kMaxSkewSeconds) return fail(kLevel1Refused);
  ClobAuth m;
  m.address = *addr;
  // The header's own text goes into the digest, not the parsed number.
  m.timestamp = *timestamp;
  m.nonce = *n;
  const auto recovered = recover_signer(clob_auth_digest(m), *sig);
  if (!recovered || *recovered != *addr) return fail(kLevel1Refused);
  return Level1{*addr, *n};
}

}  // namespace zr::sim::auth
