/*
 * Builds the command table from the row lists of the separate modules. rows_over passes each
 * module its share of Owners, and joined merges the lists and reports conflicts. The same path
 * serves two tables: command_table fills Owners with live services, while command_table_rows
 * leaves it empty and replaces the bodies, so both take their rows from one place. The live rows
 * keep pointers into the services, which must therefore outlive the table.
 */
#include "main/app_commands.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <utility>

#include "app_state/fatal.h"
#include "clipboard_paste/clipboard_rows.h"
#include "crash_report/export.h"
#include "crash_report/health.h"
#include "crash_report/lifecycle.h"
#include "crash_report/window_records.h"
#include "custom_sounds/sound_rows.h"
#include "platform/platform.h"
#include "rewards_ledger/ledger_rows.h"
#include "secrets_bundle/relayer_rows.h"
#include "signer/signer_rows.h"
#include "tennis_net/net_rows.h"
#include "window_slots/slot_rows.h"

namespace zr::app {

namespace {

// What the owners' rows hold; null everywhere for the stand-in table, whose
// bodies never run.
struct Owners {
  ManagedStates states;
  AppServices* services = nullptr;
  const secrets::SignedInWallet* wallet = nullptr;
  std::shared_ptr<platform::CredentialStore> legacy_store;
  streams::StreamRowsDeps streams;
  std::shared_ptr<platform::Clipboard> clipboard;
  std::function<Result<bool>(const std::string&)> window_is_active;
  std::function<bool(std::string_view)> window_exists;
  std::shared_ptr<journal::SlotOpenings> slot_openings;
  CommandDeps::SlotPorts slot_ports;
  tennis_net::NetRowsDeps net;
  affiliate_api::ApiRowsDeps identity;
};

std::vector<cmd::RowList> rows_over(const Owners& o) {
  AppServices* const s = o.services;
  secrets::SecretsCache* const secrets = s ? &s->secrets : nullptr;
  streams::GuardedRegistry* const stream_registry = s ? &s->stream_registry : nullptr;
  std::vector<cmd::RowList> lists;
  lists.push_back(signer::signer_rows({.state = o.states.signer,
                                       .cache = secrets,
                                       .legacy_store = o.legacy_store,
                                       .stats = s ? &s->sign_stats : nullptr,
                                       .now_ns = {}}));
  lists.push_back(secrets::relayer_rows({.cache = secrets, .wallet = o.wallet}));
  lists.push_back(streams::stream_session_rows(stream_registry));
  lists.push_back(sounds::custom_sound_rows(s ? &s->sound_index : nullptr));
  clipboard_paste::ClipboardRowsDeps paste_deps;
  paste_deps.clipboard = o.clipboard;
  paste_deps.window_is_active = o.window_is_active;
  // Without a registry the function stays empty rather than capturing a null pointer.
  if (stream_registry)
    paste_deps.auth_session_set = [registry = stream_registry] {
      // Only a yes or no leaves the callback, so no reference to the registry's contents escapes
      // it.
      return registry->with([](const streams::StreamRegistry& r) { return r.auth_session.has_value(); });
    };
  lists.push_back(clipboard_paste::clipboard_rows(std::move(paste_deps)));
  lists.push_back(journal::lifecycle_rows());
  lists.push_back(journal::window_record_rows({.slots = o.slot_openings,
                                               .window_exists = o.window_exists,
                                               .openers = s ? &s->window_openers : nullptr,
                                               .closing = s ? &s->closing_windows : nullptr}));
  lists.push_back(journal::health_rows());
  lists.push_back(journal::export_rows());
  ledger::LedgerRowsDeps ledger_deps;
  // The folder is looked up at each call, not while the table is being built.
  ledger_deps.app_data_dir = [] { return platform::make_linux_platform()->app_data_dir(); };
  lists.push_back(ledger::rewards_ledger_rows(std::move(ledger_deps)));
  lists.push_back(window_slots::window_slot_rows({.slots = o.states.window_slots,
                                                  .capture = o.slot_ports.capture,
                                                  .screens = o.slot_ports.screens,
                                                  .openings = o.slot_ports.openings}));
  // Without a manager the stream rows keep their shapes with stand-in bodies.
  auto stream_rows = streams::stream_rows(o.streams);
  // The rows are built in either case, so a command keeps its arguments and rule even when its
  // body is replaced. The manager decides here; for the next two lists it is the client maker.
  lists.push_back(o.streams.manager ? std::move(stream_rows) : cmd::with_stand_in_bodies(std::move(stream_rows)));
  auto net_rows = tennis_net::net_request_rows(o.net);
  lists.push_back(o.net.make_client ? std::move(net_rows) : cmd::with_stand_in_bodies(std::move(net_rows)));
  auto api_rows = affiliate_api::api_request_rows(o.identity);
  lists.push_back(o.identity.make_client ? std::move(api_rows) : cmd::with_stand_in_bodies(std::move(api_rows)));
  return lists;
}

cmd::CommandTable joined(const std::vector<cmd::RowList>& lists) {
  auto out = cmd::join_rows(lists);
  // Every problem is printed first, because the fatal message of a debug build names only the
  // first one. With NDEBUG defined the program goes on with the table that the join produced.
  for (const std::string& problem : out.problems) std::cerr << "[ERROR] command table: " << problem << "\n";
#ifndef NDEBUG
  if (!out.problems.empty()) fatal("the command table is inconsistent: " + out.problems.front());
#endif
  return std::move(out.table);
}

// The refresh cookie lives in the bundle's `refresh` field; each use holds
// the secrets lock for the read or the write alone, never across the network.
affiliate_api::ApiRowsDeps refresh_in_bundle(affiliate_api::ApiRowsDeps deps, secrets::SecretsCache& cache) {
  if (!deps.read_refresh)
    deps.read_refresh = [c = &cache] {
      std::optional<SecretString> value;
      const auto st = secrets::mutate_bundle(*c, [&value](secrets::SecretsBundle& b) -> Result<secrets::Write> {
        value = b.refresh;
        // Skip marks this as a read: the token is copied out and no save is requested.
        return secrets::Write::skip;
      });
      // A failed bundle access reads the same as no stored token: the caller gets nothing in both
      // cases.
      return st ? value : std::nullopt;
    };
  if (!deps.store_refresh)
    deps.store_refresh = [c = &cache](const SecretString& value) {
      (void)secrets::mutate_bundle(*c, [&value](secrets::SecretsBundle& b) -> Result<secrets::Write> {
        b.refresh = value;
        return secrets::Write::save;
      });
    };
  if (!deps.clear_refresh) deps.clear_refresh = [c = &cache] { secrets::clear_bundle_refresh(*c); };
  return deps;
}

}  // namespace

std::vector<cmd::RowList> owner_rows(const CommandDeps& deps) {
  // A copy, because deps is const and an empty token reader is filled in below.
  tennis_net::NetRowsDeps net = deps.net;
  if (!net.aux_token)
    net.aux_token = [cache = &deps.services.secrets] { return secrets::read_bundle_ridi_token(*cache); };
  // The services and the wallet go in as addresses, unlike the shared pointers and functions, so
  // the caller has to keep both alive for as long as the rows can run.
  return rows_over(Owners{.states = deps.states,
                          .services = &deps.services,
                          .wallet = &deps.wallet,
                          .legacy_store = deps.legacy_store,
                          .streams = deps.streams,
                          .clipboard = deps.clipboard,
                          .window_is_active = deps.window_is_active,
                          .window_exists = deps.window_exists,
                          .slot_openings = deps.slot_openings,
                          .slot_ports = deps.slot_ports,
                          .net = std::move(net),
                          .identity = refresh_in_bundle(deps.identity, deps.services.secrets)});
}

cmd::CommandTable command_table(const CommandDeps& deps) { return joined(owner_rows(deps)); }

cmd::CommandTable command_table_rows() {
  std::vector<cmd::RowList> lists;
  for (auto& list : rows_over(Owners{})) lists.push_back(cmd::with_stand_in_bodies(std::move(list)));
  return joined(lists);
}

}  // namespace zr::app
