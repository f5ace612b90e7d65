#pragma once
// The wallet signer: key parsing, address derivation, recoverable secp256k1
// signatures of 32-byte digests, and the timing counters of the signing path.
// Every failure is a SignerError value; no input makes an operation stop the
// process, and no error text carries any part of a key.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "signer/signer_state.h"

namespace zr::signer {

enum class SignerError : std::uint8_t {
  InvalidFormat = 0,
  InvalidLength = 1,
  InvalidHex = 2,
  ZeroKey = 3,
  InvalidKey = 4,
  InvalidTypedData = 5,
  InvalidDigest = 6,
  TypedDataEncoding = 7,
  SigningFailed = 8,
  NoSigner = 9,
};
inline constexpr int kSignerErrorCount = 10;

std::string_view signer_error_text(SignerError error) noexcept;

template <class T>
using SignerResult = Result<T, SignerError>;

using Signature = std::array<std::uint8_t, 65>;  // r ‖ s ‖ v, v = 27 + recovery id
using Digest = std::array<std::uint8_t, 32>;

struct ParsedKey {
  KeyBlock key;
  Address address;
};

// Trimmed of Unicode white space, "0x"/"0X" and 64 hex digits, 1 <= k < n.
SignerResult<ParsedKey> parse_private_key(std::string_view text);
SignerResult<Address> preview_address(std::string_view text);
// Parses without the lock; a failure leaves the loaded key in place.
SignerResult<Address> store_signer_key(SignerState& state, std::string_view text);
void clear_signer_key(SignerState& state);
std::optional<Address> loaded_address(SignerState& state);

// Signs the digest bytes as they are: RFC 6979 nonces, low s.
SignerResult<Signature> sign_digest(const KeyBytes& key, std::span<const std::uint8_t> digest);
// Signs under the state's lock, so a concurrent load or clear waits.
SignerResult<Signature> sign_with_loaded_key(SignerState& state, std::span<const std::uint8_t> digest);

// "0x" and lower-case hex digits.
std::string format_address(const Address& address);
std::string format_signature(const Signature& signature);

// Keccak-256 as Ethereum uses it (0x01 padding, not SHA3-256).
Digest keccak256(std::span<const std::uint8_t> bytes);
Digest keccak256(std::string_view bytes);
// Keccak-256 of 0x19, "Ethereum Signed Message:", 0x0A, the decimal byte
// length and the message.
Digest personal_message_digest(std::span<const std::uint8_t> message);

// A hex payload from the page: trimmed, at most one "0x"/"0X" removed, then
// pairs of digits of either case. None for an odd count or another character.
std::optional<std::vector<std::uint8_t>> decode_hex_payload(std::string_view text);

// Process-wide timings of successful digest signatures. Plain atomics with no
// lock between them: a reader may mix values of two neighbouring signatures.
class SignStats {
 public:
  void record(std::uint64_t ecdsa_ns, std::uint64_t total_ns) noexcept;

  struct View {
    std::uint64_t count;
    double last_ecdsa_us;
    double last_total_us;
    double avg_ecdsa_us;
    double avg_total_us;
  };
  View read() const noexcept;

 private:
  std::atomic<std::uint64_t> count_{0};
  std::atomic<std::uint64_t> last_ecdsa_ns_{0};
  std::atomic<std::uint64_t> last_total_ns_{0};
  std::atomic<std::uint64_t> sum_ecdsa_ns_{0};
  std::atomic<std::uint64_t> sum_total_ns_{0};
};

}  // namespace zr::signer
