#pragma once
// Typed-data digests of the three signed structures the exchange accepts
// (the level-1 wallet proof, the legacy order and the V2 order) and the
// recovery of the signing address from a 65-byte signature. The structures
// are fixed, so each is hashed by hand rather than through a generic
// typed-data encoder.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zr::sim::auth {

using Bytes32 = std::array<std::uint8_t, 32>;
using Address = std::array<std::uint8_t, 20>;
using Signature = std::array<std::uint8_t, 65>;

inline constexpr int kChainId = 137;
inline constexpr const char* kAuthMessage = "This message attests that I control the given wallet";

Bytes32 keccak(std::string_view bytes);
Bytes32 keccak(std::span<const std::uint8_t> bytes);

// "0x" + 40 hex digits of either case (the checksum is not required).
std::optional<Address> parse_address(std::string_view text);
// EIP-55 mixed-case form.
std::string checksum_address(const Address& a);
std::string lower_address(const Address& a);
// "0x" + 64 hex digits.
std::optional<Bytes32> parse_bytes32(std::string_view text);
std::string hex32(const Bytes32& b);
// A decimal integer text below 2^256, no sign, no leading "+"; big-endian.
std::optional<Bytes32> parse_uint256(std::string_view decimal);
Bytes32 uint256(std::uint64_t v);
// "0x" + 130 hex digits, v 27/28 (0/1 accepted too).
std::optional<Signature> parse_signature(std::string_view text);

struct ClobAuth {
  Address address{};
  std::string timestamp;  // decimal seconds, as sent
  Bytes32 nonce{};
  std::string message = kAuthMessage;
};

// The fields of both order forms; `version` picks the type: 2 is the legacy
// order (with taker, nonce and fee), 3 the V2 order (with metadata).
struct OrderStruct {
  int version = 2;
  Bytes32 salt{};
  Address maker{};
  Address signer{};
  Address taker{};
  Bytes32 token_id{};
  Bytes32 maker_amount{};
  Bytes32 taker_amount{};
  Bytes32 expiration{};
  Bytes32 nonce{};
  Bytes32 fee_rate_bps{};
  int side = 0;            // 0 BUY, 1 SELL
  int signature_type = 0;  // 0 EOA, 1 proxy, 2 Safe, 3 deposit wallet
  Bytes32 metadata{};
};

Bytes32 clob_auth_digest(const ClobAuth& m);
// `exchange` is the verifying contract of the order's domain.
Bytes32 order_digest(const OrderStruct& o, const Address& exchange);

// The address whose key made `sig` over `digest`, or none for a signature
// that does not recover (bad v, r or s out of range, no point).
std::optional<Address> recover_signer(const Bytes32& digest, const Signature& sig);

// CREATE2 address: keccak(0xff ‖ factory ‖ salt ‖ init code hash)[12:].
Address create2(const Address& factory, const Bytes32& salt, const Bytes32& init_code_hash);

}  // namespace zr::sim::auth
