#pragma once
// The signer, keychain and maker-session commands as rows of the command
// table. Each row decodes its arguments, applies its window rule, then runs
// its body; every failure answers a fixed text that carries no secret.
//
// No body holds two locks at once: the secrets cache is released before the
// signer's lock is taken.

#include <cstdint>
#include <functional>
#include <memory>

#include "commands/command_table.h"
#include "platform/credential_store.h"
#include "secrets_bundle/secrets_bundle.h"
#include "signer/signer.h"

namespace zr::signer {

inline constexpr std::string_view kInvalidDigestHex = "Invalid hex in digest_hex";
inline constexpr std::string_view kInvalidMessageHex = "Invalid hex in message_hex";
inline constexpr std::string_view kEmptyPrivateKey = "Refusing to store an empty private key.";
inline constexpr std::string_view kMalformedPrivateKey = "Refusing to store malformed private key.";
inline constexpr std::string_view kEmptySessionToken = "Refusing to store an empty session token.";

// The rows only hold these; a body reads them when it runs.
struct SignerRowsDeps {
  std::shared_ptr<SignerState> state;
  secrets::SecretsCache* cache = nullptr;
  // Where the legacy key entry is deleted; the bundle's own store in the app.
  std::shared_ptr<platform::CredentialStore> legacy_store;
  SignStats* stats = nullptr;  // the application's services' `sign_stats`
  // Monotonic nanoseconds for the signing timings; the steady clock unless
  // replaced.
  std::function<std::uint64_t()> now_ns;
};

cmd::RowList signer_rows(SignerRowsDeps deps);

}  // namespace zr::signer
