#pragma once
// The relayer-key and auxiliary-slot rows of the command table.

#include <optional>
#include <string>

#include "commands/dispatcher.h"
#include "secrets_bundle/relayer_commands.h"

namespace zr::secrets {

// The wallet until the signer is in place: nobody is signed in, so the
// wallet-keyed commands answer "Not the signed-in wallet.".
class NoWalletSignedIn final : public SignedInWallet {
 public:
  std::optional<std::string> signed_in_address() const override { return std::nullopt; }
};

// Gives rows 26 to 35 (relayer_key_set ... aux_slot_clear) their bodies over
// `cache` and `wallet`, which must outlive the table. Each body checks the
// window with the rules of the call it serves.
void register_relayer_rows(cmd::CommandTable& table, SecretsCache& cache, const SignedInWallet& wallet);

}  // namespace zr::secrets
