/*
 * Carries out one subscription update for one scope. After the ownership and scope checks it takes
 * the gate and then the scope's mutex, cleans the id lists, and either stops the scope or settles
 * URLs and credentials and reconciles the market channel before the user channel. The parameters
 * are stored as the last subscription only when both channels came through without a closed text.
 * The guards are held through every wait, so two updates of one scope cannot interleave.
 */
#include "streams/subscription.h"

#include <utility>

#include "streams/reconcile.h"
#include "streams/stop.h"
#include "streams/stream_settings.h"
#include "streams/wire.h"

namespace zr::streams {
namespace {

// Each credential the call left out comes from the stored session, field by
// field; a given one, even empty, stays as it is.
void fill_credential(std::optional<SecretString>& arg, const std::optional<RidiAuthSession>& session,
                     SecretString RidiAuthSession::*field) {
  if (!arg && session) arg = (*session).*field;
}

// The totals count the cleaned lists and the differences come from the two reconciliations. Two
// assets of which one is new, with no markets, read "assets=2, markets=0, user_stream=false,
// market_diff=(1+,0-), user_diff=(0+,0-)" when nothing was removed.
std::string summary_text(std::string_view scope, const StreamParams& p, const ReconcileOutcome& market,
                         const ReconcileOutcome& user) {
  std::string s = "Ridivedaza subscription updated [";
  s.append(scope).append("]. assets=").append(std::to_string(p.asset_ids.size()));
  s.append(", markets=").append(std::to_string(p.condition_ids.size()));
  s.append(", user_stream=").append(user.user_stream ? "true" : "false");
  s.append(", market_diff=(").append(std::to_string(market.counts.added)).append("+,");
  s.append(std::to_string(market.counts.removed)).append("-), user_diff=(");
  s.append(std::to_string(user.counts.added)).append("+,").append(std::to_string(user.counts.removed)).append("-)");
  return s;
}

}  // namespace

std::string default_market_stream_url() { return "wss://" + std::string(settings::kClobStreamHost) + "/ws/market"; }
std::string default_user_stream_url() { return "wss://" + std::string(settings::kClobStreamHost) + "/ws/user"; }

bool scope_reachable(std::string_view scope) noexcept { return shell_accepts_event_name(scope); }

boost::asio::awaitable<Result<std::string>> update_stream_subscription(StreamManager& m, std::string caller_label,
                                                                       bool caller_is_main, SubscribeRequest req) {
  const std::string scope = std::move(req.scope);
  // Both refusals come before any lock is taken, so a refused call neither waits nor holds up
  // others.
  if (!controls_scope(caller_label, caller_is_main, scope)) co_return fail(std::string(kOwnStreamsOnly));
  if (!scope_reachable(scope)) co_return fail(std::string(kUnreachableScope));

  // Held shared, so updates of different scopes run side by side, while stop_all_streams, which
  // takes the gate exclusively, waits for them all.
  auto held_gate = co_await m.gate.shared();
  auto mutex = m.scope_locks.lock_for(scope);
  auto held_scope = co_await mutex->lock();
  // Every way out from here releases the scope's mutex first, then the gate.
  struct Release {
    async::AsyncRwLock::Guard& scope;
    async::AsyncRwLock::Guard& gate;
    ~Release() {
      scope.release();
      gate.release();
    }
  } release{held_scope, held_gate};

  // A copy made in one registry access: all three stored fields come from the same session, even
  // if it is replaced or cleared during the waits below.
  auto session = m.registry.with([](const StreamRegistry& reg) { return reg.auth_session; });
  StreamParams params;
  params.asset_ids = normalize_id_list(std::move(req.asset_ids));
  params.condition_ids = normalize_id_list(std::move(req.condition_ids));
  // Tested after cleaning, so a list holding only "" or blanks counts as empty and means stop. The
  // gate that stop_scope_streams requires is already held here.
  if (params.asset_ids.empty() && params.condition_ids.empty()) {
    co_await stop_scope_streams(m, scope);
    co_return "Ridivedaza stream stopped for scope '" + scope + "'.";
  }
  // Checked before the closing mark is cleared: a refused call leaves the
  // window as it was.
  if (req.market_stream_url && !is_ridivedaza_ws_url(*req.market_stream_url))
    co_return fail(std::string(kRefusedMarketUrl));
  if (req.user_stream_url && !is_ridivedaza_ws_url(*req.user_stream_url)) co_return fail(std::string(kRefusedUserUrl));
  m.windows.forget_closing_window(scope);

  params.market_url = req.market_stream_url ? std::move(*req.market_stream_url) : default_market_stream_url();
  params.user_url = req.user_stream_url ? std::move(*req.user_stream_url) : default_user_stream_url();
  params.api_key = std::move(req.api_key);
  params.api_secret = std::move(req.api_secret);
  params.api_passphrase = std::move(req.api_passphrase);
  fill_credential(params.api_key, session, &RidiAuthSession::api_key);
  fill_credential(params.api_secret, session, &RidiAuthSession::secret);
  fill_credential(params.api_passphrase, session, &RidiAuthSession::passphrase);
  params.funder_address = std::move(req.funder_address);
  params.custom_feature_enabled = req.custom_feature_enabled;
  // The copy of the stored secrets is dropped here instead of living on through the channel waits.
  session.reset();

  const ReconcileOutcome market = co_await reconcile_market_channel(m, scope, params);
  // A closed text ends the update before the user channel is touched, and last_params keeps its
  // former value.
  if (market.closed_text) co_return *market.closed_text;
  // Computed after the credentials are filled in, so it covers the values really used, whether
  // given or stored.
  auto fingerprint = auth_fingerprint(params.api_key, params.api_secret, params.api_passphrase, params.funder_address);
  const ReconcileOutcome user = co_await reconcile_user_channel(m, scope, params, fingerprint);
  if (user.closed_text) co_return *user.closed_text;

  // Built before the next statement, which moves the parameters into the registry and leaves the
  // lists unusable for counting.
  std::string summary = summary_text(scope, params, market, user);
  m.registry.with([&](StreamRegistry& reg) { reg.last_params = std::move(params); });
  co_return summary;
}

}  // namespace zr::streams
