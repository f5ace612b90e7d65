#pragma once
// The relayer-key and auxiliary-slot rows of the command table.

#include <optional>
#include <string>

#include "commands/command_table.h"
#include "secrets_bundle/relayer_commands.h"

namespace zr::secrets {

// The wallet until the signer is in place: nobody is signed in, so the
// wallet-keyed commands answer "Not the signed-in wallet.".
class NoWalletSignedIn final : public SignedInWallet {
 public:
  std::optional<std::string> signed_in_address() const override { return std::nullopt; }
};

// What the rows' bodies read when they run; both must outlive the table.
struct RelayerRowsDeps {
  SecretsCache* cache = nullptr;
  const SignedInWallet* wallet = nullptr;
};

// relayer_key_set ... aux_slot_clear. Each row's rule is its only window
// check: the bodies run only for callers it lets through.
cmd::RowList relayer_rows(RelayerRowsDeps deps);

}  // namespace zr::secrets
