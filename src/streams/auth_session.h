#pragma once
// The bodies of the two commands that hold the exchange API credentials in the
// stream registry. The command layer decodes the arguments and applies the
// rows' window rules (main window to set, any but a stats window to clear)
// before these run.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "streams/registry.h"

namespace zr::streams {

inline constexpr std::string_view kAuthSessionIncomplete =
    "Ridivedaza auth session requires api key, secret, and passphrase.";
inline constexpr std::string_view kAuthSessionStored = "Ridivedaza auth session stored.";
inline constexpr std::string_view kAuthSessionCleared = "Ridivedaza auth session cleared.";

// Stores the three values trimmed of white space; an empty
// one refuses the call and keeps the stored session. A replaced session is
// wiped under the registry's lock.
Result<std::string> set_ridivedaza_auth_session(GuardedRegistry& registry, std::string_view api_key,
                                                std::string_view api_secret, std::string_view api_passphrase);

// Succeeds also when nothing was stored.
Result<std::string> clear_ridivedaza_auth_session(GuardedRegistry& registry);

namespace test_access {
// Sees each text of a session that is being replaced or cleared, as the bytes
// it held, after the wipe and before its memory is released; under the
// registry's lock. Empty: no hook.
using RetiredSessionHook =
    std::function<void(std::span<const char> key, std::span<const char> secret, std::span<const char> passphrase)>;
void set_retired_session_hook(RetiredSessionHook hook);
}  // namespace test_access

}  // namespace zr::streams
