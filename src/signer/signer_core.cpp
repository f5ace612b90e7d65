/*
 * Turns hex text into a checked secp256k1 key with its Ethereum address, holds one loaded key in a
 * shared state, and signs 32-byte digests with it. Previewing and loading go through the same
 * parser, so both accept exactly the same texts. The state's mutex covers key and address
 * together, and signing with the loaded key holds it until the signature is done. Hashing and hex
 * decoding are free of state, and the timing counters use atomics instead of the mutex.
 */
#include "signer/signer.h"

#include <secp256k1.h>
#include <secp256k1_recovery.h>
#include <string.h>  // explicit_bzero

#include <cryptopp/keccak.h>
#include <algorithm>

#include "secrets_bundle/secrets_bundle.h"

namespace zr::signer {

namespace {

// The order n of the secp256k1 group, big-endian.
constexpr Digest kGroupOrder = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48,
                                0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x41};

// Both sides are big-endian and equally long, so byte order is numeric order. The order n itself
// gives false.
bool below_group_order(std::span<const std::uint8_t, 32> value) {
  return std::lexicographical_compare(value.begin(), value.end(), kGroupOrder.begin(), kGroupOrder.end());
}

// Made once and shared by every signature; the library allows concurrent use
// of a context that is not being randomised.
const secp256k1_context* context() {
  // Initialisation of a local static is thread-safe, so simultaneous first calls still create one
  // context. It is never destroyed and stays valid until the process ends.
  static secp256k1_context* const ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  return ctx;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kHexDigits[] = "0123456789abcdef";

std::string hex_text(std::span<const std::uint8_t> bytes) {
  std::string out = "0x";
  out.reserve(2 + 2 * bytes.size());
  for (std::uint8_t b : bytes) {
    // High half first: 0xAB becomes "ab".
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0x0F]);
  }
  return out;
}

// Wipes a stack copy of key material on every way out of a scope.
template <class T>
struct WipeOnExit {
  T& buffer;
  // Unlike a plain memset, explicit_bzero isn't optimised away when the buffer is about to die. It
  // clears only the object's own bytes, so T must be a flat buffer and not a container pointing
  // elsewhere. Declare the guard after its buffer so that it is destroyed first.
  ~WipeOnExit() { explicit_bzero(&buffer, sizeof(buffer)); }
};
template <class T>
WipeOnExit(T&) -> WipeOnExit<T>;

}  // namespace

std::string_view signer_error_text(SignerError error) noexcept {
  // There is no default case, so a compiler can warn when a new enumerator lacks a text.
  switch (error) {
    case SignerError::InvalidFormat:
      return "Invalid format: expected 0x-prefixed 64 hex characters";
    case SignerError::InvalidLength:
      return "Invalid length: private key must be 64 hex characters";
    case SignerError::InvalidHex:
      return "Invalid hex: private key must contain only 0-9 and a-f";
    case SignerError::ZeroKey:
      return "Invalid key: cannot use zero as a private key";
    case SignerError::InvalidKey:
      return "Invalid key: not a valid secp256k1 private key";
    case SignerError::InvalidTypedData:
      return "Invalid EIP-712 typed data JSON";
    case SignerError::InvalidDigest:
      return "Invalid digest: must be 32 bytes";
    case SignerError::TypedDataEncoding:
      return "Failed to encode EIP-712 message";
    case SignerError::SigningFailed:
      return "Signing operation failed";
    case SignerError::NoSigner:
      return "No signer loaded; call signer_load first";
  }
  // Reached only by a value cast from outside the enumeration.
  return "Signing operation failed";
}

Digest keccak256(std::span<const std::uint8_t> bytes) {
  CryptoPP::Keccak_256 hash;
  hash.Update(bytes.data(), bytes.size());
  Digest out{};
  hash.Final(out.data());
  return out;
}

Digest keccak256(std::string_view bytes) {
  return keccak256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

SignerResult<ParsedKey> parse_private_key(std::string_view text) {
  const std::string_view t = secrets::trim_white_space(text);
  // The prefix is tested before the length, so "abc" reports InvalidFormat while "0x12" reports
  // InvalidLength.
  if (t.size() < 2 || t[0] != '0' || (t[1] != 'x' && t[1] != 'X')) return fail(SignerError::InvalidFormat);
  if (t.size() != 2 + 2 * kKeyBytes) return fail(SignerError::InvalidLength);

  KeyBlock key = make_key_block();
  for (std::size_t i = 0; i < kKeyBytes; ++i) {
    // Digit pairs start after the prefix: i = 0 reads characters 2 and 3, and i = 31 reads 64 and
    // 65.
    const int hi = hex_value(t[2 + 2 * i]);
    const int lo = hex_value(t[3 + 2 * i]);
    if (hi < 0 || lo < 0) return fail(SignerError::InvalidHex);  // the block is wiped as it goes
    (*key)[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  // Zero would pass the range check below, so it needs a test of its own.
  if (std::all_of(key->begin(), key->end(), [](std::uint8_t b) { return b == 0; })) return fail(SignerError::ZeroKey);
  if (!below_group_order(*key)) return fail(SignerError::InvalidKey);

  secp256k1_pubkey pubkey;
  if (secp256k1_ec_pubkey_create(context(), &pubkey, key->data()) != 1) return fail(SignerError::InvalidKey);
  std::array<std::uint8_t, 65> point{};
  // Goes in as the buffer's capacity and comes back as the number of bytes written.
  std::size_t point_len = point.size();
  secp256k1_ec_pubkey_serialize(context(), point.data(), &point_len, &pubkey, SECP256K1_EC_UNCOMPRESSED);
  // The address hashes X ‖ Y without the 0x04 format byte.
  const Digest hash = keccak256(std::span(point).subspan(1));
  ParsedKey parsed{std::move(key), {}};
  // The address is the tail of the hash: 20 bytes of address are bytes 12 to 31.
  std::copy(hash.end() - kAddressBytes, hash.end(), parsed.address.begin());
  return parsed;
}

SignerResult<Address> preview_address(std::string_view text) {
  auto parsed = parse_private_key(text);
  if (!parsed) return fail(parsed.error());
  return parsed->address;  // the key block is wiped when `parsed` goes
}

SignerResult<Address> store_signer_key(SignerState& state, std::string_view text) {
  auto parsed = parse_private_key(text);
  if (!parsed) return fail(parsed.error());
  // Declared outside the locked block so that the old key outlives the lock.
  KeyBlock replaced;
  {
    std::lock_guard lock(state.mu);
    // Key and address change under one lock, so no reader can pair the new key with the old
    // address. Only the key is moved out of `parsed`; its address stays readable for the return.
    replaced = std::exchange(state.key, std::move(parsed->key));
    state.address = parsed->address;
  }
  return parsed->address;  // `replaced` is wiped and released outside the lock
}

void clear_signer_key(SignerState& state) {
  // Declared before the lock guard: locals are destroyed in reverse order, so the mutex is
  // released before the key block goes.
  KeyBlock dropped;
  std::lock_guard lock(state.mu);
  // The address is left in the state. This relies on a moved-from KeyBlock testing false, which is
  // how the other functions see that no key is loaded.
  dropped = std::move(state.key);
}

std::optional<Address> loaded_address(SignerState& state) {
  std::lock_guard lock(state.mu);
  if (!state.key) return std::nullopt;
  return state.address;
}

SignerResult<Signature> sign_digest(const KeyBytes& key, std::span<const std::uint8_t> digest) {
  // The size test must come first, since first<32>() is undefined on a shorter span. A digest at
  // or above n is refused and not reduced modulo n, so 32 bytes of 0xFF give InvalidDigest.
  if (digest.size() != 32 || !below_group_order(digest.first<32>())) return fail(SignerError::InvalidDigest);
  // The caller may pass any bytes as a key, not only ones that went through the parser.
  if (secp256k1_ec_seckey_verify(context(), key.data()) != 1) return fail(SignerError::SigningFailed);

  secp256k1_ecdsa_recoverable_signature sig;
  WipeOnExit wipe_sig{sig};
  // RFC 6979 nonces with no extra data: the same key and digest always give
  // the same signature. The library normalises s to the lower half.
  if (secp256k1_ecdsa_sign_recoverable(context(), &sig, digest.data(), key.data(), secp256k1_nonce_function_rfc6979,
                                       nullptr) != 1)
    return fail(SignerError::SigningFailed);
  Signature out{};
  int recid = -1;
  // Fills the first 64 bytes with r and s; the last byte is left for v.
  secp256k1_ecdsa_recoverable_signature_serialize_compact(context(), out.data(), &recid, &sig);
  // Ids 2 and 3 are possible in principle, when the nonce point's x coordinate is not below n, but
  // v can only be 27 or 28 here.
  if (recid < 0 || recid > 1) return fail(SignerError::SigningFailed);
  out[64] = static_cast<std::uint8_t>(27 + recid);
  return out;
}

SignerResult<Signature> sign_with_loaded_key(SignerState& state, std::span<const std::uint8_t> digest) {
  // Held for the whole signature, because sign_digest works on the state's own key block and not
  // on a copy. A missing key is reported before a bad digest.
  std::lock_guard lock(state.mu);
  if (!state.key) return fail(SignerError::NoSigner);
  return sign_digest(*state.key, digest);
}

std::string format_address(const Address& address) { return hex_text(address); }
std::string format_signature(const Signature& signature) { return hex_text(signature); }

// The prefix literal is split because a hex escape takes every hex digit that follows: joined, the
// E of "Ethereum" would become part of "\x19". For the message "hello" the hashed text ends in
// "5hello".
Digest personal_message_digest(std::span<const std::uint8_t> message) {
  // Protocol bytes: the length is the message's byte count in decimal.
  std::string preimage =
      "\x19"
      "Ethereum Signed Message:\n";
  preimage += std::to_string(message.size());
  preimage.append(reinterpret_cast<const char*>(message.data()), message.size());
  return keccak256(preimage);
}

std::optional<std::vector<std::uint8_t>> decode_hex_payload(std::string_view text) {
  std::string_view t = secrets::trim_white_space(text);
  // Unlike for a key, the prefix is optional. A second one fails as a digit: "0x0x12" gives none.
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
  if (t.size() % 2 != 0) return std::nullopt;
  // Empty text or a bare "0x" ends up here with size 0 and yields an empty vector, not none.
  std::vector<std::uint8_t> out(t.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = hex_value(t[2 * i]);
    const int lo = hex_value(t[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

void SignStats::record(std::uint64_t ecdsa_ns, std::uint64_t total_ns) noexcept {
  // Relaxed order is enough, since each counter is atomic by itself and none of them publishes
  // other data.
  count_.fetch_add(1, std::memory_order_relaxed);
  last_ecdsa_ns_.store(ecdsa_ns, std::memory_order_relaxed);
  last_total_ns_.store(total_ns, std::memory_order_relaxed);
  sum_ecdsa_ns_.fetch_add(ecdsa_ns, std::memory_order_relaxed);
  sum_total_ns_.fetch_add(total_ns, std::memory_order_relaxed);
}

SignStats::View SignStats::read() const noexcept {
  View v{};
  v.count = count_.load(std::memory_order_relaxed);
  v.last_ecdsa_us = static_cast<double>(last_ecdsa_ns_.load(std::memory_order_relaxed)) / 1000.0;
  v.last_total_us = static_cast<double>(last_total_ns_.load(std::memory_order_relaxed)) / 1000.0;
  // Before the first signature the averages stay 0 instead of dividing by zero. Both use the count
  // loaded above: a sum of 10000 ns over 3 signatures gives 3333 ns, shown as 3.333 µs.
  if (v.count != 0) {
    // Integer division first, as the counters' readers expect.
    // NOLINTBEGIN(bugprone-integer-division)
    v.avg_ecdsa_us = static_cast<double>(sum_ecdsa_ns_.load(std::memory_order_relaxed) / v.count) / 1000.0;
    v.avg_total_us = static_cast<double>(sum_total_ns_.load(std::memory_order_relaxed) / v.count) / 1000.0;
    // NOLINTEND(bugprone-integer-division)
  }
  return v;
}

}  // namespace zr::signer
