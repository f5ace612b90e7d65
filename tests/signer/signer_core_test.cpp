/*
 * Tests the signer library directly, without commands or windows: hashing, key parsing, the
 * loaded-key state, signing and timing statistics. Keys go in as text and come back as addresses,
 * and the signatures made with them are checked independently by recovering the public key with
 * libsecp256k1. Many inputs sit at the edges of the curve order, where a valid key or digest turns
 * into a refused one.
 */
#include "signer/signer.h"

#include <gtest/gtest.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <algorithm>
#include <set>
#include <string>

namespace zr::signer {
namespace {

// Two lower-case digits per byte, so texts of equal length sort in the same order as the numbers
// they spell. The low-s check relies on this.
std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// The text must be valid hex of 64 digits: the decoded value is used unchecked and copied whole
// into a 32-byte array.
Digest digest_of(std::string_view hex64) {
  auto bytes = decode_hex_payload(hex64);
  Digest d{};
  std::copy(bytes->begin(), bytes->end(), d.begin());
  return d;
}

// The secp256k1 group order n. Keys run from 1 to n - 1, and kHalfN is n / 2 rounded down, the
// largest s of a low-s signature.
const std::string kN = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
const std::string kNMinus1 = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140";
const std::string kHalfN = "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0";
const std::string kOne = std::string(63, '0') + "1";
const std::string kOnes = std::string(64, '1');

// SHA3-256 pads its input differently and gives other hashes for the same text, and with them
// other addresses and signatures.
TEST(Keccak, IsTheEthereumVariantNotSha3) {
  EXPECT_EQ(hex(keccak256(std::string_view())), "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
  EXPECT_EQ(hex(keccak256(std::string_view("abc"))),
            "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45");
}

TEST(SignerError, EveryKindHasItsOwnText) {
  std::set<std::string> texts;
  // Equal texts collapse in the set, so its size matches the count only when each kind has its
  // own. The loop needs the kinds to be numbered from 0 without gaps.
  for (int k = 0; k < kSignerErrorCount; ++k) texts.emplace(signer_error_text(static_cast<SignerError>(k)));
  EXPECT_EQ(texts.size(), static_cast<std::size_t>(kSignerErrorCount));
  EXPECT_EQ(signer_error_text(SignerError::InvalidTypedData), "Invalid EIP-712 typed data JSON");
  EXPECT_EQ(signer_error_text(SignerError::TypedDataEncoding), "Failed to encode EIP-712 message");
  EXPECT_EQ(signer_error_text(SignerError::NoSigner), "No signer loaded; call signer_load first");
}

TEST(ParsePrivateKey, KeyTexts) {
  struct Case {
    std::string text;
    std::optional<SignerError> error;  // none: parses to `address`
    std::string address = {};
  };
  const std::string wire = "19e7e376e7c213b7e7e7e46cc70a5dd086daff2a";
  // The checks go prefix, length, digits, then value, and the first to fail names the error.
  // Length is counted in bytes: 62 digits, 0x and a two-byte é make 66, which passes the length
  // check and fails as hex. An empty address means that only the form of the result is checked.
  const Case cases[] = {
      {"  0x" + kOnes + " \n", std::nullopt, wire},
      {"\u3000\t0x" + kOnes + "\u2028", std::nullopt, wire},  // Unicode white space, not only ASCII
      {"0X" + kOnes, std::nullopt, wire},
      {"0x" + std::string(63, '0') + "1", std::nullopt, "7e5f4552091a69125d5dfcb7b8c2659029395bdf"},
      {"0XABCDEF" + std::string(58, '0'), std::nullopt, {}},  // upper-case digits
      {"0x" + kNMinus1, std::nullopt, {}},
      {"", SignerError::InvalidFormat},
      {"0", SignerError::InvalidFormat},
      {kOnes, SignerError::InvalidFormat},
      {"1x" + kOnes, SignerError::InvalidFormat},
      {"0x" + kOnes.substr(1), SignerError::InvalidLength},
      {"0x" + kOnes + "1", SignerError::InvalidLength},
      {"0x" + kOnes.substr(1) + "\u00e9", SignerError::InvalidLength},  // 67 bytes
      {"0x" + kOnes.substr(2) + "\u00e9", SignerError::InvalidHex},     // 66 bytes
      {"0x" + kOnes.substr(1) + "g", SignerError::InvalidHex},
      {"0x" + std::string(64, '0'), SignerError::ZeroKey},
      {"0x" + kN, SignerError::InvalidKey},
      {"0x" + std::string(64, 'f'), SignerError::InvalidKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_private_key(c.text);
    if (c.error) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(parsed);
    const std::string text = format_address(parsed->address);
    EXPECT_EQ(text.size(), 42u);
    // Addresses are written in lower case, without the mixed-case checksum.
    EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; }));
    if (!c.address.empty()) {
      EXPECT_EQ(text, "0x" + c.address);
    }
  }
}

TEST(SignerState, FailedLoadKeepsKeyAndClearEmpties) {
  SignerState state;
  EXPECT_FALSE(is_loaded(state));
  ASSERT_TRUE(store_signer_key(state, "0x" + kOne));
  auto first = loaded_address(state);

  auto bad = store_signer_key(state, "0x" + std::string(64, '0'));
  ASSERT_FALSE(bad);
  EXPECT_EQ(loaded_address(state), first);
  // Previewing a valid key must not load it.
  EXPECT_TRUE(preview_address("0x" + kOnes));
  EXPECT_EQ(loaded_address(state), first);

  ASSERT_TRUE(store_signer_key(state, "0x" + kOnes));
  EXPECT_NE(loaded_address(state), first);

  clear_signer_key(state);
  clear_signer_key(state);
  EXPECT_FALSE(is_loaded(state));
  EXPECT_EQ(loaded_address(state), std::nullopt);
  // Digest{1} is a valid digest, its first byte 1 and the rest zero, so the missing signer is the
  // only reason to fail.
  auto sig = sign_with_loaded_key(state, Digest{1});
  ASSERT_FALSE(sig);
  EXPECT_EQ(sig.error(), SignerError::NoSigner);
}

TEST(SignDigest, DeterministicLowSAndRecoversTheLoadedAddress) {
  SignerState state;
  // The smallest key, an ordinary one and the largest. The digests likewise include zero and n -
  // 1, the two ends of what is accepted.
  for (const std::string& key : {kOne, kOnes, kNMinus1}) {
    auto address = store_signer_key(state, "0x" + key);
    ASSERT_TRUE(address);
    for (const std::string& d : {kOnes, kNMinus1, std::string(64, '0')}) {
      SCOPED_TRACE(key + " signs " + d);
      const Digest digest = digest_of(d);
      auto a = sign_with_loaded_key(state, digest);
      auto b = sign_with_loaded_key(state, digest);
      ASSERT_TRUE(a);
      ASSERT_TRUE(b);
      EXPECT_EQ(*a, *b);
      // The signature is r in bytes 0 to 31, s in 32 to 63 and v in byte 64. v is 27 plus the
      // recovery id, so 27 is taken off again before the library parses it.
      const std::uint8_t v = (*a)[64];
      EXPECT_TRUE(v == 27 || v == 28);
      EXPECT_LE(hex(std::span(*a).subspan(32, 32)), kHalfN);

      secp256k1_context* verify = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
      secp256k1_ecdsa_recoverable_signature rs;
      ASSERT_EQ(secp256k1_ecdsa_recoverable_signature_parse_compact(verify, &rs, a->data(), v - 27), 1);
      secp256k1_pubkey pub;
      ASSERT_EQ(secp256k1_ecdsa_recover(verify, &pub, &rs, digest.data()), 1);
      std::uint8_t point[65];
      std::size_t len = sizeof(point);
      secp256k1_ec_pubkey_serialize(verify, point, &len, &pub, SECP256K1_EC_UNCOMPRESSED);
      secp256k1_context_destroy(verify);
      // The first byte of an uncompressed point is a format mark and is not hashed. The address is
      // the last 20 bytes of the 32-byte hash, hence the skip of 12.
      const Digest h = keccak256(std::span<const std::uint8_t>(point + 1, 64));
      EXPECT_EQ(hex(std::span(h).subspan(12)), hex(*address));
    }
  }
}

TEST(SignDigest, RefusesDigestsThatAreNotBelowTheOrderOr32Bytes) {
  KeyBytes key{};
  key[31] = 1;
  const std::vector<std::uint8_t> short_digest(31, 1), long_digest(33, 1), empty;
  const Digest n = digest_of(kN), max = digest_of(std::string(64, 'f'));
  using Bytes = std::span<const std::uint8_t>;
  // Lengths of 31, 33 and 0 bytes, then two digests of the right length whose values are n and the
  // largest 32-byte number.
  for (Bytes d : {Bytes(short_digest), Bytes(long_digest), Bytes(empty), Bytes(n), Bytes(max)}) {
    auto sig = sign_digest(key, d);
    ASSERT_FALSE(sig);
    EXPECT_EQ(sig.error(), SignerError::InvalidDigest);
  }
  EXPECT_TRUE(sign_digest(key, digest_of(kNMinus1)));

  // The digest is valid here, so the zero key is what fails, and it has an error of its own.
  auto zero_key = sign_digest(KeyBytes{}, digest_of(kOnes));
  ASSERT_FALSE(zero_key);
  EXPECT_EQ(zero_key.error(), SignerError::SigningFailed);
}

TEST(SignStats, ZeroAtStartThenSumsWithIntegerAverages) {
  SignStats stats;
  const auto zero = stats.read();
  EXPECT_EQ(zero.count, 0u);
  EXPECT_EQ(zero.last_ecdsa_us + zero.last_total_us + zero.avg_ecdsa_us + zero.avg_total_us, 0.0);

  // Times go in as nanoseconds, signing first and total second, and come out as microseconds. The
  // totals add up to 22501, halved to 11250 ns, which reads as 11.25.
  stats.record(3001, 10'500);
  stats.record(4000, 12'001);
  const auto v = stats.read();
  EXPECT_EQ(v.count, 2u);
  EXPECT_DOUBLE_EQ(v.last_ecdsa_us, 4.0);
  EXPECT_DOUBLE_EQ(v.last_total_us, 12.001);
  EXPECT_DOUBLE_EQ(v.avg_ecdsa_us, 3.5);  // 7001 / 2 drops the remainder
  EXPECT_DOUBLE_EQ(v.avg_total_us, 11.25);
}

}  // namespace
}  // namespace zr::signer
