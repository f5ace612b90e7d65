#pragma once
// The vocabulary of the command layer: every name a window may call, in the
// order of the command table. The list is the single source of the ids and
// their texts; the matcher in command_names.cpp selects by length and then
// compares fixed bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zr::cmd {

#define ZR_COMMAND_NAMES(X)              \
  X(subscribe_ridivedaza_stream)         \
  X(stop_stream)                         \
  X(stop_all_streams)                    \
  X(emit_ridivedaza_stream_data)         \
  X(debug_ridivedaza_subscription_state) \
  X(set_ridivedaza_auth_session)         \
  X(clear_ridivedaza_auth_session)       \
  X(emit_livescores_sync)                \
  X(emit_to_window_if_open)              \
  X(signer_load)                         \
  X(signer_load_from_keychain)           \
  X(signer_is_loaded)                    \
  X(signer_address)                      \
  X(signer_clear)                        \
  X(signer_sign_hash)                    \
  X(signer_sign_personal_message)        \
  X(signer_sign_stats)                   \
  X(signer_preview_address)              \
  X(keychain_save_pk)                    \
  X(keychain_pk_address)                 \
  X(keychain_clear_pk)                   \
  X(zentavrill_session_set)              \
  X(zentavrill_session_get)              \
  X(zentavrill_session_clear)            \
  X(zentavrill_refresh_cookie_clear)     \
  X(relayer_key_set)                     \
  X(relayer_key_get)                     \
  X(relayer_key_clear)                   \
  X(relayer_wallet_key_get)              \
  X(relayer_wallet_key_set)              \
  X(relayer_wallet_key_clear)            \
  X(relayer_wallet_key_adopt)            \
  X(aux_slot_set)                        \
  X(aux_slot_status)                     \
  X(aux_slot_clear)                      \
  X(net_request)                         \
  X(zentavrill_api_request)              \
  X(clipboard_read_for_paste)            \
  X(window_slot_claim)                   \
  X(window_slot_release)                 \
  X(window_slot_places)                  \
  X(window_slot_import)                  \
  X(window_slot_hint)                    \
  X(window_slot_record)                  \
  X(window_slot_unopened)                \
  X(window_slot_sorting)                 \
  X(window_slot_opening)                 \
  X(window_slot_opener_move)             \
  X(window_slot_placing)                 \
  X(window_slot_reveal)                  \
  X(window_slot_await_shown)             \
  X(custom_sound_put)                    \
  X(custom_sound_list)                   \
  X(custom_sound_delete)                 \
  X(rewards_ledger_read)                 \
  X(rewards_ledger_merge)                \
  X(notify_window_opening)               \
  X(notify_window_opened)                \
  X(notify_window_open_failed)           \
  X(notify_window_closing)               \
  X(notify_window_closed)                \
  X(record_shutdown_intent)              \
  X(prepare_updater_install)             \
  X(record_main_thread_stalls)           \
  X(record_window_memory)                \
  X(record_health_breadcrumb)            \
  X(record_market_open)                  \
  X(record_egress_counters)              \
  X(export_crash_report)

enum class CommandId : std::uint8_t {
#define ZR_COMMAND_ID(name) name,
  ZR_COMMAND_NAMES(ZR_COMMAND_ID)
#undef ZR_COMMAND_ID
};

inline constexpr std::size_t kCommandCount = 0
#define ZR_COMMAND_ONE(name) +1
    ZR_COMMAND_NAMES(ZR_COMMAND_ONE)
#undef ZR_COMMAND_ONE
    ;

// The command's name as windows send it.
std::string_view command_name(CommandId id) noexcept;

// The length of the longest command name.
inline constexpr std::size_t kLongestCommandName = std::max({
#define ZR_COMMAND_LENGTH(name) sizeof(#name) - 1,
    ZR_COMMAND_NAMES(ZR_COMMAND_LENGTH)
#undef ZR_COMMAND_LENGTH
});

// True for a byte some command name holds, letters in either case (a name
// that differs only in case still looks like a name).
bool is_command_name_byte(char ch) noexcept;

// The command with exactly this name: no trimming, no case folding, no prefix
// match; allocates nothing and reads only the bytes of `name`.
std::optional<CommandId> match_command(std::string_view name) noexcept;

}  // namespace zr::cmd
