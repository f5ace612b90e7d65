/*
 * Decides whether an update package was signed with the configured key. The key setting is
 * unpacked into an id and a key, the package is hashed chunk by chunk while it arrives, and the
 * finished hash is then checked against the signature file. That check goes from the file's shape
 * to the key id, the package signature and last the trusted comment, and the first failure ends
 * it.
 */
#include "shell/plugins/update_signature.h"

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "common/base64.h"

namespace zr::plugins {

namespace {

// The header reserves plain bytes for the state so that it need not include sodium.h. A larger
// state would be written past the slot, so the build stops instead.
static_assert(sizeof(crypto_generichash_state) <= 384, "hash state does not fit its slot");

// Hashers and checks may start on different threads; call_once makes the later ones wait until the
// start is done. sodium_init returns 1 when the library was already started, which counts as
// success.
std::once_flag sodium_ready;
bool sodium_ready_ok = false;
void init_sodium() {
  // A failed start leaves every check failing, which refuses the package.
  std::call_once(sodium_ready, [] { sodium_ready_ok = sodium_init() >= 0; });
}

// The file's lines without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, so the caller keeps the decoded string alive while using them. A
  // final line end adds no empty line: "a\r\nb\n" gives "a" and "b".
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

Status signature_failure(std::string_view why) { return fail("signature verification failed: " + std::string(why)); }

}  // namespace

Result<UpdatePublicKey> read_update_public_key(std::string_view base64_file_text) {
  const auto text = base64_decode(base64_file_text);
  if (!text) return fail("the update public key is not base64 text");
  const auto lines = lines_of(*text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return fail("the update public key is not a key file");
  const auto raw = base64_decode(lines[1]);
  // 42 bytes are the 2 letters "Ed", the 8-byte key id and the 32-byte key, hence the offsets 2
  // and 10 below.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
    return fail("the update public key is not an Ed25519 key");
  UpdatePublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

PackageHasher::PackageHasher() {
  init_sodium();
  // No key and a 64-byte result; finish must ask for the same length, which is the size of
  // PackageHash.
  crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_), nullptr, 0, 64);
}

void PackageHasher::update(std::string_view bytes) {
  crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_),
                            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

PackageHash PackageHasher::finish() {
  // Finalizing uses the state up, so a hasher serves one package.
  PackageHash out{};
  crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_), out.data(), out.size());
  return out;
}

Status verify_update_signature(const UpdatePublicKey& key, std::string_view base64_signature_file,
                               const PackageHash& package_hash) {
  init_sodium();
  if (!sodium_ready_ok) return signature_failure("the signature library did not start");
  const auto text = base64_decode(base64_signature_file);
  if (!text) return signature_failure("the signature is not base64 text");
  const auto lines = lines_of(*text);
  // Four lines are needed: the untrusted comment, the package signature, the trusted comment and
  // the signature over that comment.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return signature_failure("the signature file cannot be read");
  const auto sig = base64_decode(lines[1]);
  // 74 bytes are 2 letters for the kind, the 8-byte key id and the 64-byte signature, which
  // therefore starts at offset 10.
  if (!sig || sig->size() != 74) return signature_failure("the signature file cannot be read");
  // Only the prehashed form: the whole package need not be held to check it.
  if (sig->compare(0, 2, "ED") != 0) return signature_failure("the signature is not of the prehashed Ed25519 kind");
  // The id serves to give a clearer reason; a signature by another key would fail the check below
  // as well.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0)
    return signature_failure("the package was signed with another key");
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  if (crypto_sign_verify_detached(sig_bytes, package_hash.data(), package_hash.size(), key.key.data()) != 0)
    return signature_failure("the signature does not match the package");
  const auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return signature_failure("the trusted comment's signature cannot be read");
  // Rebuilds the bytes the second signature covers: the 64 raw signature bytes, then the comment
  // without its prefix. A comment "v2" makes 66 bytes.
  std::string signed_comment(sig->data() + 10, 64);
  signed_comment += lines[2].substr(kTrusted.size());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.key.data()) != 0)
    return signature_failure("the trusted comment does not match its signature");
  return {};
}

}  // namespace zr::plugins
