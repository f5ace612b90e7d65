#pragma once
// The application's command table: each owner's rows, given by a function of
// its own module, joined with the command layer's stand-ins.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "affiliate_api/api_rows.h"
#include "commands/command_table.h"
#include "common/result.h"
#include "crash_report/window_records.h"
#include "main/app_services.h"
#include "main/managed_states.h"
#include "streams/stream_rows.h"
#include "tennis_net/net_rows.h"
#include "window_slots/slot_rows.h"

namespace zr::platform {
class Clipboard;
class CredentialStore;
}  // namespace zr::platform

namespace zr::secrets {
class SignedInWallet;
}  // namespace zr::secrets

namespace zr::app {

// What the bodies that have landed need.
struct CommandDeps {
  ManagedStates states;
  // The secrets cache, the stream registry, the sound store, the signing
  // timings, the closing set and the openers the rows share.
  AppServices& services;
  const secrets::SignedInWallet& wallet;
  // Where the legacy key entry is deleted: the bundle's own credential store.
  std::shared_ptr<platform::CredentialStore> legacy_store;
  // The stream commands; without a manager their rows keep the stand-in.
  streams::StreamRowsDeps streams = {};
  // The sign-in paste: the desktop's clipboard, and whether a window is the
  // active one (asked on the main thread, answered on any).
  std::shared_ptr<platform::Clipboard> clipboard = {};
  std::function<Result<bool>(const std::string& label)> window_is_active = {};
  // Main thread: whether the shell lists a window of that label.
  std::function<bool(std::string_view label)> window_exists = {};
  // The slot store behind notify_window_opened and notify_window_open_failed;
  // null while there is none, and then those commands only record.
  std::shared_ptr<journal::SlotOpenings> slot_openings = {};
  // The window-slot commands' window questions, threads and main-thread hop
  // (the store itself is `states.window_slots`); a command whose port is
  // missing answers its unavailable text.
  struct SlotPorts {
    std::shared_ptr<window_slots::CapturePort> capture;
    window_slots::ScreensThread screens;
    window_slots::OpeningPorts openings;
  };
  SlotPorts slot_ports = {};
  // The pages' web requests; without a client maker the row keeps its
  // stand-in. An empty token reader reads the bundle's auxiliary bearer.
  tennis_net::NetRowsDeps net = {};
  // The main window's identity-service requests; without a client maker the
  // row keeps its stand-in. Empty refresh functions use the secrets bundle.
  affiliate_api::ApiRowsDeps identity = {};
};

// Each owner's rows over `deps`, in the order the table joins them. A
// command is claimed by one owner at most.
std::vector<cmd::RowList> owner_rows(const CommandDeps& deps);

// The application's table: the owners' rows joined with the stand-ins of the
// commands not yet landed. A command claimed twice is fatal in debug builds.
cmd::CommandTable command_table(const CommandDeps& deps);

// Every command's row (its arguments, rule and run mode) with a body that
// answers "NAME: not available in this build".
cmd::CommandTable command_table_rows();

}  // namespace zr::app
