/*
 * Translates command ids to their texts and back, and tells which bytes can occur in a name. The
 * id-to-text table is generated from the list in the header, while the text-to-id matcher is
 * written out by hand. A new command therefore needs a line in the matcher too: added to the list
 * alone, it would have an id and a text, but match_command would still return nullopt for it.
 */
#include "commands/command_names.h"

#include <array>

namespace zr::cmd {

namespace {

// Expands the same list as the enum, so an id's numeric value is its index here:
// subscribe_ridivedaza_stream is 0 and stop_stream is 1. The views point at string literals and
// stay valid for the whole run.
constexpr std::array<std::string_view, kCommandCount> kNames = {
#define ZR_COMMAND_TEXT(name) std::string_view(#name),
    ZR_COMMAND_NAMES(ZR_COMMAND_TEXT)
#undef ZR_COMMAND_TEXT
};

}  // namespace

// There is no range check, so the id must be a real enumerator; a number cast to CommandId that is
// kCommandCount or more would index past the table.
std::string_view command_name(CommandId id) noexcept { return kNames[static_cast<std::size_t>(id)]; }

bool is_command_name_byte(char ch) noexcept {
  // Filled once, at the first call, under the language's thread-safe initialisation of local
  // statics; after that each call is a single lookup.
  static const std::array<bool, 256> bytes = [] {
    std::array<bool, 256> out{};
    for (std::string_view name : kNames)
      for (char c : name) {
        out[static_cast<unsigned char>(c)] = true;
        // The "s" of stop_stream marks both "s" and "S", while "_" has only itself. This widens
        // the byte test alone: match_command still refuses "Stop_stream".
        if (c >= 'a' && c <= 'z') out[static_cast<unsigned char>(c - 'a' + 'A')] = true;
      }
    return out;
  }();
  // Without the cast, a byte from 0x80 up would be a negative index where char is signed.
  return bytes[static_cast<unsigned char>(ch)];
}

// Each name must stand under the case of its own byte count, since under another it could never
// compare equal. "stop_stream" has 11 bytes and matches in the first case; with a trailing space
// it has 12, equals neither name there and ends as nullopt.
std::optional<CommandId> match_command(std::string_view name) noexcept {
  using enum CommandId;
  // Candidates of the same length only; == on equal-length views is one
  // fixed-size byte compare.
  switch (name.size()) {
    case 11:
      // The quoted text and the enumerator beside it are tied only by spelling, so a rename has to
      // change both.
      if (name == "stop_stream") return stop_stream;
      if (name == "signer_load") return signer_load;
      if (name == "net_request") return net_request;
      break;
    case 12:
      if (name == "signer_clear") return signer_clear;
      if (name == "aux_slot_set") return aux_slot_set;
      break;
    case 14:
      if (name == "signer_address") return signer_address;
      if (name == "aux_slot_clear") return aux_slot_clear;
      break;
    case 15:
      if (name == "relayer_key_set") return relayer_key_set;
      if (name == "relayer_key_get") return relayer_key_get;
      if (name == "aux_slot_status") return aux_slot_status;
      break;
    case 16:
      if (name == "stop_all_streams") return stop_all_streams;
      if (name == "signer_is_loaded") return signer_is_loaded;
      if (name == "signer_sign_hash") return signer_sign_hash;
      if (name == "keychain_save_pk") return keychain_save_pk;
      if (name == "window_slot_hint") return window_slot_hint;
      if (name == "custom_sound_put") return custom_sound_put;
      break;
    case 17:
      if (name == "signer_sign_stats") return signer_sign_stats;
      if (name == "keychain_clear_pk") return keychain_clear_pk;
      if (name == "relayer_key_clear") return relayer_key_clear;
      if (name == "window_slot_claim") return window_slot_claim;
      if (name == "custom_sound_list") return custom_sound_list;
      break;
    case 18:
      if (name == "window_slot_places") return window_slot_places;
      if (name == "window_slot_import") return window_slot_import;
      if (name == "window_slot_record") return window_slot_record;
      if (name == "window_slot_reveal") return window_slot_reveal;
      if (name == "record_market_open") return record_market_open;
      break;
    case 19:
      if (name == "keychain_pk_address") return keychain_pk_address;
      if (name == "window_slot_release") return window_slot_release;
      if (name == "window_slot_sorting") return window_slot_sorting;
      if (name == "window_slot_opening") return window_slot_opening;
      if (name == "window_slot_placing") return window_slot_placing;
      if (name == "custom_sound_delete") return custom_sound_delete;
      if (name == "rewards_ledger_read") return rewards_ledger_read;
      if (name == "export_crash_report") return export_crash_report;
      break;
    case 20:
      if (name == "emit_livescores_sync") return emit_livescores_sync;
      if (name == "window_slot_unopened") return window_slot_unopened;
      if (name == "rewards_ledger_merge") return rewards_ledger_merge;
      if (name == "notify_window_opened") return notify_window_opened;
      if (name == "notify_window_closed") return notify_window_closed;
      if (name == "record_window_memory") return record_window_memory;
      break;
    case 21:
      // One byte longer than notify_window_opened and notify_window_closed, which is why these two
      // stand apart from them.
      if (name == "notify_window_opening") return notify_window_opening;
      if (name == "notify_window_closing") return notify_window_closing;
      break;
    case 22:
      if (name == "emit_to_window_if_open") return emit_to_window_if_open;
      if (name == "signer_preview_address") return signer_preview_address;
      if (name == "zentavrill_session_set") return zentavrill_session_set;
      if (name == "zentavrill_session_get") return zentavrill_session_get;
      if (name == "relayer_wallet_key_get") return relayer_wallet_key_get;
      if (name == "relayer_wallet_key_set") return relayer_wallet_key_set;
      if (name == "zentavrill_api_request") return zentavrill_api_request;
      if (name == "record_shutdown_intent") return record_shutdown_intent;
      if (name == "record_egress_counters") return record_egress_counters;
      break;
    case 23:
      if (name == "window_slot_opener_move") return window_slot_opener_move;
      if (name == "window_slot_await_shown") return window_slot_await_shown;
      if (name == "prepare_updater_install") return prepare_updater_install;
      break;
    case 24:
      if (name == "zentavrill_session_clear") return zentavrill_session_clear;
      if (name == "relayer_wallet_key_clear") return relayer_wallet_key_clear;
      if (name == "relayer_wallet_key_adopt") return relayer_wallet_key_adopt;
      if (name == "clipboard_read_for_paste") return clipboard_read_for_paste;
      if (name == "record_health_breadcrumb") return record_health_breadcrumb;
      break;
    case 25:
      // Begins with the whole of signer_load, but the lengths 25 and 11 keep the two apart.
      if (name == "signer_load_from_keychain") return signer_load_from_keychain;
      if (name == "notify_window_open_failed") return notify_window_open_failed;
      if (name == "record_main_thread_stalls") return record_main_thread_stalls;
      break;
    // No name has 26 bytes, so that length goes to the default, as 13 and 30 do.
    case 27:
      if (name == "subscribe_ridivedaza_stream") return subscribe_ridivedaza_stream;
      if (name == "emit_ridivedaza_stream_data") return emit_ridivedaza_stream_data;
      if (name == "set_ridivedaza_auth_session") return set_ridivedaza_auth_session;
      break;
    case 28:
      // The compare is needed even for a lone candidate, because the length alone proves nothing
      // about the bytes.
      if (name == "signer_sign_personal_message") return signer_sign_personal_message;
      break;
    case 29:
      if (name == "clear_ridivedaza_auth_session") return clear_ridivedaza_auth_session;
      break;
    case 31:
      if (name == "zentavrill_refresh_cookie_clear") return zentavrill_refresh_cookie_clear;
      break;
    // The longest name, equal to kLongestCommandName; longer input is turned away without a byte
    // compared.
    case 35:
      if (name == "debug_ridivedaza_subscription_state") return debug_ridivedaza_subscription_state;
      break;
    default:
      break;
  }
  // Reached by an empty name, a length without a case and a text that equals none of its
  // candidates.
  return std::nullopt;
}

}  // namespace zr::cmd
