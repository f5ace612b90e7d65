#pragma once
// Command bodies for the relayer keys and the auxiliary slot. Each takes the
// decoded arguments and answers a JSON value or an error text; the dispatcher
// decodes the arguments and applies the row's window rule before calling
// them, so a body never sees a caller its rule refuses.
//
// Refusals come in one order: the wallet check, the key text, then the
// bundle's own errors.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "secrets_bundle/secrets_bundle.h"

namespace zr::secrets {

// The wallet whose key the signer holds.
class SignedInWallet {
 public:
  virtual ~SignedInWallet() = default;
  // "0x" and 40 hex digits, or none when no key is loaded.
  virtual std::optional<std::string> signed_in_address() const = 0;
};

struct SecretsCommandContext {
  SecretsCache& cache;
  const SignedInWallet& wallet;
};

inline constexpr std::string_view kMalformedRelayerKey = "The relayer key is empty or malformed.";
inline constexpr std::string_view kNotAWalletAddress = "Not a wallet address.";
inline constexpr std::string_view kNotTheSignedInWallet = "Not the signed-in wallet.";
inline constexpr std::string_view kEmptyAuxValue = "Refusing to store an empty value.";

// Trimmed; 1 to 256 UTF-8 bytes without white space inside; none otherwise.
std::optional<std::string_view> normalize_relayer_key(std::string_view text);

// The normalised address when `address` is a wallet address and the signed-in
// wallet's; "Not a wallet address." is decided first.
Result<std::string> check_signed_in_wallet(const std::optional<std::string>& signed_in, std::string_view address);

using CommandResult = Result<json::Value>;

CommandResult relayer_key_set(const SecretsCommandContext& ctx, std::string_view value);
CommandResult relayer_key_get(const SecretsCommandContext& ctx);
CommandResult relayer_key_clear(const SecretsCommandContext& ctx);
CommandResult relayer_wallet_key_set(const SecretsCommandContext& ctx, std::string_view address,
                                     std::string_view value);
CommandResult relayer_wallet_key_clear(const SecretsCommandContext& ctx, std::string_view address);
CommandResult relayer_wallet_key_get(const SecretsCommandContext& ctx, std::string_view address);
CommandResult relayer_wallet_key_adopt(const SecretsCommandContext& ctx, std::string_view address);
CommandResult aux_slot_set(const SecretsCommandContext& ctx, std::string_view value);
// Reports only whether a token is stored, never the token.
CommandResult aux_slot_status(const SecretsCommandContext& ctx);
CommandResult aux_slot_clear(const SecretsCommandContext& ctx);

}  // namespace zr::secrets
