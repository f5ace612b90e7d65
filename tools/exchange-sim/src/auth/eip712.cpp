/*
 * Turns address, hash, signature and integer text into fixed byte arrays, builds typed-data
 * digests from such values, and recovers the address that signed a digest. A digest has two
 * halves, domain and message; each is gathered word by word in a Words object and hashed, and
 * typed_digest joins the two hashes. Checking a signature runs from parse_signature through a
 * digest function to recover_signer, whose result the caller must still compare with the address
 * it expects. The parsers answer nullopt on malformed text, so a partly filled array never gets
 * out.
 */
#include "auth/eip712.h"

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <algorithm>
#include <vector>

#include "signer/signer.h"

namespace zr::sim::auth {
namespace {

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kHex[] = "0123456789abcdef";

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> parse_hex(std::string_view text) {
  // The exact length is tested first, so the indexing here and in the loop stays inside the text.
  // For N = 20 that means 42 characters.
  if (text.size() != 2 + 2 * N || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const int hi = hexval(text[2 + 2 * i]), lo = hexval(text[3 + 2 * i]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return out;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out = "0x";
  for (std::uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

const secp256k1_context* context() {
  // Built on first use and then shared by every call; it is never destroyed.
  static secp256k1_context* const ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  return ctx;
}

// ABI words of one struct, hashed together.
class Words {
 public:
  void word(const Bytes32& w) { bytes_.insert(bytes_.end(), w.begin(), w.end()); }
  // An address is right-aligned in its 32-byte word: 12 zero bytes, then its 20.
  void address(const Address& a) {
    bytes_.insert(bytes_.end(), 12, 0);
    bytes_.insert(bytes_.end(), a.begin(), a.end());
  }
  // Strings of varying length enter a struct as their hash, which keeps each member one word wide.
  // The type string goes in the same way, as the first word.
  void text(std::string_view s) { word(keccak(s)); }
  void number(std::uint64_t v) { word(uint256(v)); }
  Bytes32 hash() const { return keccak(std::span<const std::uint8_t>(bytes_)); }

 private:
  std::vector<std::uint8_t> bytes_;
};

Bytes32 typed_digest(const Bytes32& domain, const Bytes32& message) {
  // The two prefix bytes come before the hashes, so the hashed input is always 2 + 32 + 32 = 66
  // bytes.
  std::vector<std::uint8_t> pre = {0x19, 0x01};
  pre.insert(pre.end(), domain.begin(), domain.end());
  pre.insert(pre.end(), message.begin(), message.end());
  return keccak(std::span<const std::uint8_t>(pre));
}

constexpr const char* kOrderDomainName = "Ridivedaza CTF Exchange";
// These texts are hashed byte for byte, and their member order is the order in which order_digest
// adds words. Change one without the other and every signature recovers to a different address.
constexpr const char* kLegacyOrderType =
    "Order(uint256 salt,address maker,address signer,address taker,uint256 tokenId,uint256 makerAmount,"
    "uint256 takerAmount,uint256 expiration,uint256 nonce,uint256 feeRateBps,uint8 side,uint8 signatureType)";
constexpr const char* kV2OrderType =
    "Order(uint256 salt,address maker,address signer,uint256 tokenId,uint256 makerAmount,uint256 takerAmount,"
    "uint256 expiration,uint8 side,uint8 signatureType,bytes32 metadata)";

}  // namespace

Bytes32 keccak(std::string_view bytes) {
  const auto d = zr::signer::keccak256(bytes);
  Bytes32 out;
  std::copy(d.begin(), d.end(), out.begin());
  return out;
}

Bytes32 keccak(std::span<const std::uint8_t> bytes) {
  const auto d = zr::signer::keccak256(bytes);
  Bytes32 out;
  std::copy(d.begin(), d.end(), out.begin());
  return out;
}

std::optional<Address> parse_address(std::string_view text) { return parse_hex<20>(text); }
std::optional<Bytes32> parse_bytes32(std::string_view text) { return parse_hex<32>(text); }
std::optional<Signature> parse_signature(std::string_view text) {
  auto s = parse_hex<65>(text);
  if (!s) return std::nullopt;
  // Wallets may send the recovery id as 0 or 1; both are moved to 27 or 28, so a parsed signature
  // carries one form only.
  if ((*s)[64] < 2) (*s)[64] = static_cast<std::uint8_t>((*s)[64] + 27);
  if ((*s)[64] != 27 && (*s)[64] != 28) return std::nullopt;
  return s;
}

std::string hex32(const Bytes32& b) { return hex(b); }
std::string lower_address(const Address& a) { return hex(a); }

// The hash is taken over the 40 lower-case digits without "0x". A letter becomes upper-case when
// the hash nibble at its own position is 8 or more; for text[3] that is the low half of h[1].
// Digits sort below 'a' and stay as they are.
std::string checksum_address(const Address& a) {
  std::string text = hex(a).substr(2);
  const Bytes32 h = keccak(std::string_view(text));
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int nibble = i % 2 == 0 ? h[i / 2] >> 4 : h[i / 2] & 15;
    if (text[i] >= 'a' && nibble >= 8) text[i] = static_cast<char>(text[i] - 'a' + 'A');
  }
  return "0x" + text;
}

std::optional<Bytes32> parse_uint256(std::string_view decimal) {
  // 2^256 has 78 digits, so longer text is refused at once. Leading zeros count towards the limit.
  if (decimal.empty() || decimal.size() > 78) return std::nullopt;
  Bytes32 out{};
  for (char c : decimal) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned carry = static_cast<unsigned>(c - '0');
    // Multiplies the whole big-endian number by ten and adds the digit, from the lowest byte up.
    // Going from 30 to 300, the last byte gives 30 * 10 + 0 = 300, stores 44 and carries 1 into
    // the byte before it.
    for (int i = 31; i >= 0; --i) {
      const unsigned v = out[static_cast<std::size_t>(i)] * 10u + carry;
      out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v & 255);
      carry = v >> 8;
    }
    if (carry) return std::nullopt;  // 2^256 or more
  }
  return out;
}

Bytes32 uint256(std::uint64_t v) {
  Bytes32 out{};
  for (int i = 31; i >= 24; --i, v >>= 8) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v & 255);
  return out;
}

Bytes32 clob_auth_digest(const ClobAuth& m) {
  Words domain;
  domain.text("EIP712Domain(string name,string version,uint256 chainId)");
  domain.text("ClobAuthDomain");
  domain.text("1");
  domain.number(kChainId);
  Words msg;
  msg.text("ClobAuth(address address,string timestamp,uint256 nonce,string message)");
  msg.address(m.address);
  // The timestamp is signed as text, so it must be the characters the client sent; "0123" and
  // "123" give different digests.
  msg.text(m.timestamp);
  msg.word(m.nonce);
  msg.text(m.message);
  return typed_digest(domain.hash(), msg.hash());
}

// Version 3 selects the V2 type, and any other value the legacy one. The domain carries its own
// version text, "3" or "1", rather than o.version. The message hash covers 13 words for a legacy
// order and 11 for V2, the type hash included.
Bytes32 order_digest(const OrderStruct& o, const Address& exchange) {
  const bool v2 = o.version == 3;
  Words domain;
  domain.text("EIP712Domain(string name,string version,uint256 chainId,address verifyingContract)");
  domain.text(kOrderDomainName);
  domain.text(v2 ? "3" : "1");
  domain.number(kChainId);
  domain.address(exchange);
  Words msg;
  msg.text(v2 ? kV2OrderType : kLegacyOrderType);
  msg.word(o.salt);
  msg.address(o.maker);
  msg.address(o.signer);
  if (!v2) msg.address(o.taker);
  msg.word(o.token_id);
  msg.word(o.maker_amount);
  msg.word(o.taker_amount);
  msg.word(o.expiration);
  if (!v2) {
    msg.word(o.nonce);
    msg.word(o.fee_rate_bps);
  }
  msg.number(static_cast<std::uint64_t>(o.side));
  msg.number(static_cast<std::uint64_t>(o.signature_type));
  if (v2) msg.word(o.metadata);
  return typed_digest(domain.hash(), msg.hash());
}

std::optional<Address> recover_signer(const Bytes32& digest, const Signature& sig) {
  const int v = sig[64];
  // Checked again here because a Signature can also be filled without parse_signature, and v - 27
  // must be a recovery id of 0 or 1.
  if (v != 27 && v != 28) return std::nullopt;
  secp256k1_ecdsa_recoverable_signature rs;
  if (secp256k1_ecdsa_recoverable_signature_parse_compact(context(), &rs, sig.data(), v - 27) != 1) return std::nullopt;
  secp256k1_pubkey pub;
  if (secp256k1_ecdsa_recover(context(), &pub, &rs, digest.data()) != 1) return std::nullopt;
  std::array<std::uint8_t, 65> point{};
  std::size_t len = point.size();
  secp256k1_ec_pubkey_serialize(context(), point.data(), &len, &pub, SECP256K1_EC_UNCOMPRESSED);
  // The uncompressed point starts with a format byte that is not part of the hash. The address is
  // the last 20 bytes of the hash of the remaining 64.
  const Bytes32 h = keccak(std::span<const std::uint8_t>(point).subspan(1));
  Address out;
  std::copy(h.begin() + 12, h.end(), out.begin());
  return out;
}

Address create2(const Address& factory, const Bytes32& salt, const Bytes32& init_code_hash) {
  std::vector<std::uint8_t> pre = {0xff};
  pre.insert(pre.end(), factory.begin(), factory.end());
  pre.insert(pre.end(), salt.begin(), salt.end());
  pre.insert(pre.end(), init_code_hash.begin(), init_code_hash.end());
  const Bytes32 h = keccak(std::span<const std::uint8_t>(pre));
  Address out;
  std::copy(h.begin() + 12, h.end(), out.begin());
  return out;
}

}  // namespace zr::sim::auth
