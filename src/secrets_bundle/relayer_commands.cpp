/*
 * Sets, reads, clears and moves the relayer keys and one further token kept in the secrets bundle.
 * Arguments are checked first, so a malformed value or another wallet's address fails before the
 * bundle is touched. Changes go through mutate_bundle, whose callback edits the bundle and answers
 * save, skip or an error; the key getters lock the cache, load the bundle and look the key up.
 * Commands for one wallet get its normalised address from check_signed_in_wallet and use that form
 * for both storing and comparing.
 */
#include "secrets_bundle/relayer_commands.h"

#include <nlohmann/json.hpp>

namespace zr::secrets {

namespace {

constexpr std::size_t kMaxRelayerKeyBytes = 256;

// Every changing command: the bundle's outcome, null on success.
CommandResult changed(const Status& st) {
  if (!st) return fail(st.error());
  return json::Value(nullptr);
}

// The normalised address of the signed-in wallet.
Result<std::string> wallet_for(const SecretsCommandContext& ctx, std::string_view address) {
  return check_signed_in_wallet(ctx.wallet.signed_in_address(), address);
}

}  // namespace

// The result is a view into text, so text must outlive it. Length is measured after trimming: 256
// bytes pass, 257 do not. White space inside the key refuses it instead of being removed.
std::optional<std::string_view> normalize_relayer_key(std::string_view text) {
  const std::string_view key = trim_white_space(text);
  if (key.empty() || key.size() > kMaxRelayerKeyBytes || contains_white_space(key)) return std::nullopt;
  return key;
}

// Both addresses are normalised before comparing, so differences that normalising removes do not
// matter. A malformed argument is reported before the sign-in state is considered; nobody signed
// in and another wallet signed in give the same error.
Result<std::string> check_signed_in_wallet(const std::optional<std::string>& signed_in, std::string_view address) {
  auto normalized = normalize_address(address);
  if (!normalized) return fail(std::string(kNotAWalletAddress));
  if (!signed_in) return fail(std::string(kNotTheSignedInWallet));
  const auto own = normalize_address(*signed_in);
  if (!own || *own != *normalized) return fail(std::string(kNotTheSignedInWallet));
  return std::move(*normalized);
}

CommandResult relayer_key_set(const SecretsCommandContext& ctx, std::string_view value) {
  const auto key = normalize_relayer_key(value);
  if (!key) return fail(std::string(kMalformedRelayerKey));
  return changed(mutate_bundle(ctx.cache, [&](SecretsBundle& b) -> Result<Write> {
    b.relayer_key = SecretString(*key);
    return Write::save;
  }));
}

CommandResult relayer_key_get(const SecretsCommandContext& ctx) {
  auto guard = ctx.cache.lock();
  if (!guard) return fail(guard.error());
  auto loaded = guard->load();
  if (!loaded) return fail(loaded.error());
  // A reference into what load() handed back, so the guard stays in scope until the text has been
  // copied.
  const auto& key = (*loaded)->relayer_key;
  // The bridge needs the text as a JSON value; the reply is the one copy.
  if (!key) return json::Value(nullptr);
  return json::Value(std::string(key->view()));
}

CommandResult relayer_key_clear(const SecretsCommandContext& ctx) {
  return changed(mutate_bundle(ctx.cache, [](SecretsBundle& b) -> Result<Write> {
    // Nothing to clear is answered with skip, not with an error, and the bundle is left as it is.
    if (!b.relayer_key) return Write::skip;
    b.relayer_key.reset();
    return Write::save;
  }));
}

CommandResult relayer_wallet_key_set(const SecretsCommandContext& ctx, std::string_view address,
                                     std::string_view value) {
  auto wallet = wallet_for(ctx, address);
  if (!wallet) return fail(wallet.error());
  const auto key = normalize_relayer_key(value);
  if (!key) return fail(std::string(kMalformedRelayerKey));
  return changed(mutate_bundle(ctx.cache, [&](SecretsBundle& b) -> Result<Write> {
    if (Status st = add_wallet_relayer_key(b, *wallet, *key); !st) return fail(st.error());
    return Write::save;
  }));
}

CommandResult relayer_wallet_key_clear(const SecretsCommandContext& ctx, std::string_view address) {
  auto wallet = wallet_for(ctx, address);
  if (!wallet) return fail(wallet.error());
  return changed(mutate_bundle(ctx.cache, [&](SecretsBundle& b) -> Result<Write> {
    for (auto it = b.relayer_keys.begin(); it != b.relayer_keys.end(); ++it) {
      if (it->address == *wallet) {
        // Erasing invalidates the iterator, so the loop has to end here.
        b.relayer_keys.erase(it);
        return Write::save;
      }
    }
    return Write::skip;
  }));
}

CommandResult relayer_wallet_key_get(const SecretsCommandContext& ctx, std::string_view address) {
  auto wallet = wallet_for(ctx, address);
  if (!wallet) return fail(wallet.error());
  auto guard = ctx.cache.lock();
  if (!guard) return fail(guard.error());
  auto loaded = guard->load();
  if (!loaded) return fail(loaded.error());
  for (const auto& entry : (*loaded)->relayer_keys) {
    if (entry.address == *wallet) return json::Value(std::string(entry.key.view()));
  }
  return json::Value(nullptr);
}

// Moves the unattached key to the given wallet. The answer is true only when the key was attached:
// it is false when there was none, and also when the wallet already had its own, although the
// bundle is then saved because the unattached key has been removed.
CommandResult relayer_wallet_key_adopt(const SecretsCommandContext& ctx, std::string_view address) {
  auto wallet = wallet_for(ctx, address);
  if (!wallet) return fail(wallet.error());
  bool adopted = false;
  Status st = mutate_bundle(ctx.cache, [&](SecretsBundle& b) -> Result<Write> {
    if (!b.relayer_key) return Write::skip;
    SecretString key = std::move(*b.relayer_key);
    // Moving the text out leaves the optional set, so it needs an explicit reset to count as
    // absent.
    b.relayer_key.reset();
    for (const auto& entry : b.relayer_keys) {
      // The wallet's own key wins; the unattached one is dropped.
      if (entry.address == *wallet) return Write::save;
    }
    if (Status added = add_wallet_relayer_key(b, *wallet, key.view()); !added) return fail(added.error());
    adopted = true;
    return Write::save;
  });
  if (!st) return fail(st.error());
  return json::Value(adopted);
}

CommandResult aux_slot_set(const SecretsCommandContext& ctx, std::string_view value) {
  const std::string_view token = trim_white_space(value);
  // Only the ends are trimmed; unlike a relayer key, the token may contain white space and has no
  // length limit here.
  if (token.empty()) return fail(std::string(kEmptyAuxValue));
  return changed(mutate_bundle(ctx.cache, [&](SecretsBundle& b) -> Result<Write> {
    b.ridi_token = SecretString(token);
    return Write::save;
  }));
}

CommandResult aux_slot_status(const SecretsCommandContext& ctx) {
  // The reply says only whether a token was read, never the token itself.
  const bool present = read_bundle_ridi_token(ctx.cache).has_value();
  return json::Value{{"present", present}};
}

CommandResult aux_slot_clear(const SecretsCommandContext& ctx) {
  return changed(mutate_bundle(ctx.cache, [](SecretsBundle& b) -> Result<Write> {
    if (!b.ridi_token) return Write::skip;
    b.ridi_token.reset();
    return Write::save;
  }));
}

}  // namespace zr::secrets
