#pragma once
// Signatures of update packages: Ed25519 (libsodium) in the two-line key and
// signature files of the common signing tool. A package is signed over the
// BLAKE2b-512 hash of its bytes; a second signature covers that signature
// and the signature file's trusted comment, so the comment cannot be changed
// either.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zr::plugins {

struct UpdatePublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

using PackageHash = std::array<unsigned char, 64>;

// The key from the configured setting: the public-key file's text, in base64.
Result<UpdatePublicKey> read_update_public_key(std::string_view base64_file_text);

// Hashes a package as it arrives.
class PackageHasher {
 public:
  PackageHasher();
  void update(std::string_view bytes);
  PackageHash finish();

 private:
  alignas(64) unsigned char state_[384];
};

// Checks the signature file's text (base64, as the feed carries it) against
// the package's hash. Every failure names the signature.
Status verify_update_signature(const UpdatePublicKey& key, std::string_view base64_signature_file,
                               const PackageHash& package_hash);

}  // namespace zr::plugins
