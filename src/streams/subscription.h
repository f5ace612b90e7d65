#pragma once
// The subscription update: settles a window's request for market and user
// channel ids and brings the scope's two channels in line with it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/async/awaitable.h"
#include "common/result.h"
#include "common/secret_string.h"
#include "streams/manager.h"

namespace zr::streams {

// The decoded arguments; absent means absent or null.
struct SubscribeRequest {
  std::string scope;  // the caller's label when the call named none
  std::vector<std::string> asset_ids;
  std::vector<std::string> condition_ids;
  std::optional<SecretString> api_key;
  std::optional<SecretString> api_secret;
  std::optional<SecretString> api_passphrase;
  std::optional<std::string> funder_address;
  std::optional<std::string> market_stream_url;
  std::optional<std::string> user_stream_url;
  bool custom_feature_enabled = true;
};

inline constexpr std::string_view kRefusedMarketUrl = "Refusing non-Ridivedaza market stream URL.";
inline constexpr std::string_view kRefusedUserUrl = "Refusing non-Ridivedaza user stream URL.";
inline constexpr std::string_view kUnreachableScope = "Refusing a stream scope that no window can receive.";

// "wss://" + the exchange's CLOB stream host + "/ws/market" or "/ws/user".
std::string default_market_stream_url();
std::string default_user_stream_url();

// A scope every character of which a per-window event name may hold.
bool scope_reachable(std::string_view scope) noexcept;

// The caller has passed the signing-window rule. A window other than the main
// one may subscribe only under its own label. Answers the summary text, the
// stop text (both lists empty), the closed text, or a refusal.
boost::asio::awaitable<Result<std::string>> update_stream_subscription(StreamManager& m, std::string caller_label,
                                                                       bool caller_is_main, SubscribeRequest request);

}  // namespace zr::streams
