#pragma once
// The maker's own services as the interface's clients read them: the
// gateway's own paths (region probe, warm-up, session), the identity API, the
// auxiliary host and the exchange site's geoblock read. Pure answers over
// one state object; the server owns it on its event-loop thread, and the
// control port switches the modes that make each service misbehave on demand.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "rest.h"
#include "trading.h"

namespace zr::sim {

// Host names the run's certificate carries besides localhost, for the back
// end's doors that refuse loopback names and ports (connect-to maps them).
inline constexpr const char* kIdentityHost = "identity.zentavrill.test";
inline constexpr const char* kAuxHost = "aux.zentavrill-aux.test";
// The maker's main site under the sim domain; served by the aux port.
inline constexpr const char* kAuxSiteHost = "www.zentavrill.test";

// Every switchable behaviour of the maker services, the relayer and the
// chain. The scenario's "maker.modes" sets the start; POST /modes changes it.
struct Modes {
  std::string gateway_time = "ok";  // ok, geo_code, geo_message, html, error, down
  bool warm_ok = true;              // GET /healthz?src=warm
  std::string gateway_error;        // one of the six gateway codes: every /clob/* call answers it
  bool email = true;                // false: both e-mail calls answer email_off_status
  int email_off_status = 404;
  bool sessions_expired = false;       // every identity bearer answers 401
  bool eula_unavailable = false;       // POST /legal/eula-acceptance answers 503
  bool geoblocked = false;             // /api/geoblock
  std::string geoblock_country;        // "" or two capitals: the country /api/geoblock names
  bool register_rate_limited = false;  // register answers 429 rate_limit_exceeded
  bool email_code_expired = false;     // e-mail verify answers 400 code_expired
  std::string relayer = "ok";          // shared relayer: ok, path_not_allowed, disabled, paused, budget, geo
  std::string next_tx;                 // "", STATE_FAILED or STATE_INVALID: how the next transaction ends
  int hold_tx_polls = 0;               // the next transaction stays STATE_NEW for this many /transaction reads
  // null, {"status": 100..599, "body": {...}} or {"hold": true}: every path of
  // both relayer doors answers that status and body, or takes the connection
  // and never answers.
  Json relayer_answer;
  // Every node: ok, rate_limited, unauthorized, forbidden, unavailable, hang.
  std::string rpc = "ok";
  int rpc_lag_ms = 0;
  // One node's own mode ("main", "rpc1", "rpc2", "rpc3" -> a value of `rpc`);
  // a node without one follows `rpc`.
  std::map<std::string, std::string> rpc_nodes;
  // One node's own answer to eth_call / eth_estimateGas (optionally only of
  // calls to one address): {"kind": "revert", "error" | "panic" | "selector"},
  // {"kind": "message_revert", "message"} or {"kind": "no_result"}.
  std::map<std::string, Json> rpc_node_calls;
  // > 0: a relayed call's chain effect lands this many wall-clock ms after
  // /submit, its transaction STATE_NEW until then.
  int chain_effect_delay_ms = 0;
  Json revert;                     // null, or {"error": text} / {"panic": code}, optional "selector", "to"
  std::string approvals = "on";    // /v2/approvals: on, off, partial
  bool leaderboard_array = false;  // /v2/leaderboard answers [{pnl}] instead of {data: {pnl}}
  // /tiers: record, list, wrapped, no_address, others, numbered_name, error, html
  std::string tiers_form = "record";
  // /v2/activity of a wallet with a seeded history (docs/trading.md):
  int activity_error_page = 0;       // that page (from 1) answers 500
  bool activity_data_null = false;   // every answer is {"data": null}
  bool activity_endless = false;     // every page hands out a next cursor
  std::string activity_deep_wallet;  // this wallet's history has 5,100 rows
  // /v2/positions: this wallet holds 20,001 positions, more pages than a reader follows
  std::string positions_deep_wallet;
  // /v2/prices-history: "s" (stamps in seconds, as the exchange sends them) or "ms".
  std::string prices_history_stamps = "s";
  bool prices_history_extremes = false;  // every 10th point priced 0 or 1 in turn
};

// Applies the keys given; fails naming the first bad one (nothing changes then).
Result<void> apply_modes(Modes& m, const Json& j);
Json modes_json(const Modes& m);

// The node a chain-port path names: "/rpc1".."/rpc3", every other path the
// build's own node, "main".
std::string rpc_node_of(const std::string& path);
// The mode that node answers in.
const std::string& rpc_mode_of(const Modes& m, const std::string& node);

// The six codes of a gateway that cannot serve a call, with their statuses.
const std::map<std::string, int>& gateway_error_codes();

struct GatewaySession {
  std::string signer;  // lower-case
  std::int64_t expires_ms = 0;
};

struct MakerState {
  Modes modes;
  // Gateway sessions.
  std::map<std::string, std::pair<std::string, std::string>> challenges;  // id -> (signer, message)
  std::map<std::string, GatewaySession> gateway_tokens;
  // Identity API.
  struct Trader {
    std::string nickname;
    bool nickname_confirmed = false;
    std::string email;
    bool email_verified = false;
    std::string pending_email;
    std::string eula_version;
  };
  std::map<std::string, Trader> traders;                // wallet -> trader
  std::map<std::string, std::string> siwe_messages;     // wallet -> message to sign
  std::map<std::string, GatewaySession> access_tokens;  // token -> wallet
  std::map<std::string, std::string> refresh_tokens;    // cookie value -> wallet
  // The builder code a confirming order must carry (the scenario's maker.builder_code).
  std::string builder_code;
  // Bodies taken at /legal/eula-acceptance, oldest first (the newest 256).
  std::deque<Json> eula_acceptances;
  // Taker tiers set on the control port: wallet -> (tier, 30-day volume).
  std::map<std::string, std::pair<int, double>> tiers;
  std::uint64_t counter = 0;
  std::string next_id(const char* prefix);
};

// The maker section of a scenario: checked before anything listens.
Result<void> check_maker_section(const Json& maker);

// Gateway paths other than /clob/* and /relayer/*; none for those.
std::optional<HttpAnswer> gateway_answer(MakerState& st, const Exchange& x, const HttpRequest& r);
// The session a gateway bearer proves, or none.
const GatewaySession* gateway_session(const MakerState& st, const HttpRequest& r, std::int64_t now_ms);
HttpAnswer identity_answer(MakerState& st, Trading& t, const Exchange& x, const HttpRequest& r);
// The scenario's maker.identities and maker.builder_code (checked at load).
void seed_identities(MakerState& st, const Json& maker);
// Control port: POST /identity/expire-tokens voids every access and refresh
// token; GET /identity?wallet= shows one trader's record.
HttpAnswer identity_control(MakerState& st, const HttpRequest& r);
HttpAnswer aux_answer(const MakerState& st, Trading& t, const Exchange& x, const HttpRequest& r);
// POST /tiers on the control port: {"address", "tier" (0-6), "wv_30d"} sets that wallet's record.
HttpAnswer set_taker_tier(MakerState& st, const HttpRequest& r);
HttpAnswer site_answer(const MakerState& st, const HttpRequest& r);

}  // namespace zr::sim
