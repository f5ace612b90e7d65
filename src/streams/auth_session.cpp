/*
 * Stores, replaces and clears the one set of exchange credentials in the stream registry. Both
 * commands go through retire_session inside the registry's lock, so an old session is cleared
 * before a new one takes its place or the slot is left empty.
 */
#include "streams/auth_session.h"

#include <utility>

#include "common/unicode_space.h"

namespace zr::streams {
namespace {

test_access::RetiredSessionHook& retired_hook() {
  static test_access::RetiredSessionHook hook;
  return hook;
}

// Wipes the stored session in place, then releases it. With the registry's
// lock held.
void retire_session(StreamRegistry& reg) {
  if (!reg.auth_session) return;
  RidiAuthSession& old = *reg.auth_session;
  // The spans are taken before clear() to keep the address and length each text had. The hook
  // reads through them, so it must run before reset() destroys the strings.
  std::span<const char> key(old.api_key.data(), old.api_key.size());
  std::span<const char> secret(old.secret.data(), old.secret.size());
  std::span<const char> passphrase(old.passphrase.data(), old.passphrase.size());
  old.api_key.clear();
  old.secret.clear();
  old.passphrase.clear();
  if (retired_hook()) retired_hook()(key, secret, passphrase);
  reg.auth_session.reset();
}

}  // namespace

Result<std::string> set_ridivedaza_auth_session(GuardedRegistry& registry, std::string_view api_key,
                                                std::string_view api_secret, std::string_view api_passphrase) {
  std::string_view key = trim_unicode_white_space(api_key);
  std::string_view secret = trim_unicode_white_space(api_secret);
  std::string_view passphrase = trim_unicode_white_space(api_passphrase);
  // Trimming comes first, so a value of white space alone counts as empty. The check stands ahead
  // of retire_session, which would already have cleared the old session.
  if (key.empty() || secret.empty() || passphrase.empty()) return fail(std::string(kAuthSessionIncomplete));
  registry.with([&](StreamRegistry& reg) {
    retire_session(reg);
    reg.auth_session.emplace(RidiAuthSession{SecretString(key), SecretString(secret), SecretString(passphrase)});
  });
  return std::string(kAuthSessionStored);
}

Result<std::string> clear_ridivedaza_auth_session(GuardedRegistry& registry) {
  registry.with([](StreamRegistry& reg) { retire_session(reg); });
  return std::string(kAuthSessionCleared);
}

void test_access::set_retired_session_hook(RetiredSessionHook hook) { retired_hook() = std::move(hook); }

}  // namespace zr::streams
