#pragma once
// What the application keeps for its whole run and hands to the rows of each
// module and to the window-event handlers. The start-up host owns the one of
// the application; tests build their own.

#include <memory>
#include <utility>

#include "commands/window_rules.h"
#include "common/async/rw_lock.h"
#include "crash_report/window_records.h"
#include "custom_sounds/sound_store.h"
#include "secrets_bundle/secrets_bundle.h"
#include "signer/signer.h"
#include "streams/locks.h"
#include "streams/registry.h"

namespace zr::platform {
class CredentialStore;
}

namespace zr::app {

struct AppServices {
  // `secret_store` is the platform's secure storage the secrets cache reads
  // and writes; the custom sounds live under the application data folder
  // unless told otherwise.
  explicit AppServices(std::shared_ptr<platform::CredentialStore> secret_store,
                       secrets::SecretsCache::Options secret_options = {},
                       sounds::SoundStoreDeps sound_deps = sounds::real_sound_store_deps())
      : secrets(std::move(secret_store), std::move(secret_options)), sound_index(std::move(sound_deps)) {}
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;

  secrets::SecretsCache secrets;
  // The streams: the registry and the two lock levels above it (see
  // streams/locks.h for their order).
  streams::GuardedRegistry stream_registry;
  async::AsyncRwLock stream_gate;
  streams::ScopeLocks scope_locks;
  sounds::SoundStore sound_index;
  signer::SignStats sign_stats;
  // Windows announced as closing: the commands add them, the window events,
  // the streams and the window-slot code read and forget them.
  rules::ClosingWindows closing_windows;
  // Which window opened each window still opening.
  journal::WindowOpeners window_openers;
};

}  // namespace zr::app
