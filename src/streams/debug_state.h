#pragma once
// The diagnostic snapshot of the stream registry: every scope's channels with
// their counters, the last subscription and the stored credentials, the
// credentials only as previews.

#include "common/json.h"
#include "streams/registry.h"

namespace zr::streams {

// One registry lock for the whole snapshot. Keys of every object, and the
// scopes, come out in byte order. The API key is shown by secret_preview; the
// secret and the passphrase only by their length; a missing credential of the
// last subscription as "<none>".
json::Value debug_subscription_state(GuardedRegistry& registry);

}  // namespace zr::streams
