#pragma once
// The application's command table: the table's rows with the bodies that
// have landed, each owner's rows given by a function of its own module.

#include <memory>

#include "commands/command_table.h"
#include "main/managed_states.h"
#include "streams/stream_rows.h"

namespace zr::platform {
class CredentialStore;
}  // namespace zr::platform

namespace zr::secrets {
class SecretsCache;
class SignedInWallet;
}  // namespace zr::secrets

namespace zr::app {

// What the bodies that have landed need.
struct CommandDeps {
  ManagedStates states;
  secrets::SecretsCache& secrets;
  const secrets::SignedInWallet& wallet;
  // Where the legacy key entry is deleted: the bundle's own credential store.
  std::shared_ptr<platform::CredentialStore> legacy_store;
  // The stream commands; without a manager their rows keep the stand-in.
  streams::StreamRowsDeps streams = {};
};

// The application's table: every row, with the landed bodies in place.
cmd::CommandTable command_table(const CommandDeps& deps);

}  // namespace zr::app
