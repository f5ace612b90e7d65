#pragma once
// The process-wide record of the market-data streams: the channel tasks of each
// scope (a window label), the stored exchange API credentials and the
// parameters of the last completed subscription.
//
// Credentials never sit in a plain string here: every copy lives in a wiping
// buffer, so a replaced, cleared or released one leaves no clear text behind.
// A user slot keeps only a digest of the credentials it was started with,
// which is enough to tell whether they changed.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/async/guarded.h"
#include "common/async/task.h"
#include "common/secret_string.h"
#include "streams/locks.h"

namespace zr::streams {

struct RidiAuthSession {
  SecretString api_key;
  SecretString secret;
  SecretString passphrase;
};

// One subscription update after defaults and credential fill.
struct StreamParams {
  std::string market_url;
  std::string user_url;
  std::vector<std::string> asset_ids;      // normalised, unique, request order
  std::vector<std::string> condition_ids;  // normalised, unique, request order
  std::optional<SecretString> api_key;
  std::optional<SecretString> api_secret;
  std::optional<SecretString> api_passphrase;
  std::optional<std::string> funder_address;
  bool custom_feature_enabled = true;
};

// Counters and last texts of one channel of a scope.
struct ChannelDiag {
  std::uint64_t connect_attempts = 0;
  std::uint64_t connect_success = 0;
  std::uint64_t subscribe_send_ok = 0;
  std::uint64_t subscribe_send_err = 0;
  std::uint64_t frames_received = 0;
  // 64 bits of milliseconds reach far beyond any clock this runs under.
  std::optional<std::uint64_t> last_frame_at_unix_ms;
  std::optional<std::string> last_frame_preview;
  std::optional<std::string> last_error;
  std::optional<std::string> last_close_reason;
  std::optional<std::string> last_subscribe_payload_redacted;
};

// SHA-256 of the credentials and funder address a user task was started with.
using AuthFingerprint = std::array<unsigned char, 32>;

// The full subscribe text of a channel, shared with its task, which sends it
// after every (re)connect. The user channel's text carries the credentials, so
// it is kept in a wiping buffer, beside the redacted form that diagnostics
// show (made when the text is built, so the text is never parsed again).
struct SubscribeText {
  SecretString text;
  std::string redacted;
};
using SubscribeCell = std::shared_ptr<async::Guarded<SubscribeText>>;

struct ChannelSlot {
  std::optional<async::TaskHandle> task;
  std::optional<ControlSender> control;
  SubscribeCell latest_subscribe;
  std::vector<std::string> ids;  // asset ids (market) or condition ids (user)
  std::optional<std::string> url;
  bool custom_feature_enabled = false;              // market slot only
  std::optional<AuthFingerprint> auth_fingerprint;  // user slot only
};

struct ScopeStreams {
  ChannelDiag market_diag;
  ChannelDiag user_diag;
  ChannelSlot market;
  ChannelSlot user;
};

struct StreamRegistry {
  std::unordered_map<std::string, ScopeStreams> scopes;
  std::optional<RidiAuthSession> auth_session;
  std::optional<StreamParams> last_params;
};

using GuardedRegistry = async::Guarded<StreamRegistry>;

// Present only when key, secret and passphrase are all present and not blank.
// The four values go in untrimmed, each with its length in front, so that two
// different tuples never give the same digest (a ':' inside a value cannot
// shift one field into the next).
std::optional<AuthFingerprint> auth_fingerprint(const std::optional<SecretString>& api_key,
                                                const std::optional<SecretString>& api_secret,
                                                const std::optional<SecretString>& api_passphrase,
                                                const std::optional<std::string>& funder_address);

}  // namespace zr::streams
