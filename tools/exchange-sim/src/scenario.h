#pragma once
// A scenario is the whole world the simulator plays: the catalogue of events
// and markets, the starting books, the seed of the price walk, the user
// channel's credentials and scripted messages, and the fault knobs. It is
// validated once, before any port is opened.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace zr::sim {

using Json = nlohmann::json;

// Prices are kept in thousandths ("mills") so that both tick sizes (0.01 and
// 0.001) and the mirror price 1 - p stay exact integers.
inline constexpr int kPriceScale = 1000;

struct Market {
  std::string condition_id;
  std::string event_id;
  std::string yes_token;
  std::string no_token;
  std::vector<std::string> outcomes;  // two names, yes token's first
  int mid_mills = 500;
  int tick_mills = 10;
  bool neg_risk = false;
  std::string version;  // "" or "v2"
  int fee_rate_bps = 0;
  int min_order_size = 5;
  std::string slug;
  Json gamma;  // pass-through gamma fields of the market
};

struct Event {
  std::string id;
  Json gamma;                        // pass-through gamma fields, without "markets"
  std::vector<std::size_t> markets;  // indices into Scenario::markets
  Json score_script;                 // how a football game's score moves, or null (live_scores.h)
  int seeded_trades = 0;             // public taker trades of the day before the run, per market (data_api.h)
};

struct Credential {
  std::string api_key;
  std::string secret;
  std::string passphrase;
  std::string address;  // lower-case signer the key belongs to; "" = none (no orders)
  std::string nonce = "0";
};

// A trading wallet of the scenario: test keys only. The key is read to find
// the signer's address and is never written anywhere.
struct WalletSpec {
  std::string signer;           // lower-case "0x" address
  int signature_type = 0;       // 0 EOA, 1 proxy, 2 Safe, 3 deposit wallet: picks the funder
  std::int64_t collateral = 0;  // base units
  std::vector<std::pair<std::string, std::int64_t>> holdings;  // token id -> base units
  std::optional<std::int64_t> allowance;                       // every spender; none = unlimited
  // A collateral allowance raised on chain but not yet indexed: reads and
  // order checks see `allowance` until the wallet's first collateral
  // /balance-allowance/update, which indexes this one for every spender.
  std::optional<std::int64_t> allowance_on_update;
  // What the balance reads show beside the ledger: USDC.e on chain (base
  // units), a fixed /v2/value (none: holdings at mid) and the wallet's own
  // auto-redeem approvals (empty: the `approvals` mode).
  std::int64_t usdce = 0;
  std::optional<std::int64_t> value;
  std::string approvals;
};

// Contract addresses (lower-case) and wallet-factory settings.
struct Contracts {
  std::string exchange = "0x00000000000000000000000000000000000000e1";
  std::string neg_risk_exchange = "0x00000000000000000000000000000000000000e2";
  std::string neg_risk_adapter = "0x00000000000000000000000000000000000000e4";
  std::string v2_exchange = "0xe3333700ca9d93003f00f0f71f8515005f6c00aa";
  std::string proxy_factory = "0x00000000000000000000000000000000000000f1";
  std::string proxy_init_code_hash = "0xabababababababababababababababababababababababababababababababab";
  std::string safe_factory = "0x00000000000000000000000000000000000000f1";
  std::string safe_init_code_hash = "0xabababababababababababababababababababababababababababababababab";
  // The chain stand-in's contracts: the collateral tokens and V2 contracts at
  // their published addresses, the rest placeholders the build settings name.
  std::string ctf = "0x00000000000000000000000000000000000000c7";
  std::string collateral_adapter = "0x00000000000000000000000000000000000000a3";
  std::string neg_risk_collateral_adapter = "0x00000000000000000000000000000000000000a4";
  std::string position_manager = "0x006f54f7f9a22e0000cc2ab60031000000ae9fef";
  std::string router = "0x12121212006e4cd160d18e3f00711da5c3372600";
  std::string pusd = "0xc011a7e12a19f7b1f670d46f03b03f3342e82dfb";
  std::string usdce = "0x2791bca1f2de4661ed88a30c99a7a9449aa84174";
  std::string usdc = "0x3c499c542cef5e3811e1192ce70d8cc03d5c3359";
  std::string multicall = "0xca11bde05977b3631167028862be2a173976ca11";
  std::string deposit_factory = "0x00000000000000000000000000000000000000f3";
  std::string deposit_beacon = "0x7a18edfe055488a3128f01f563e5b479d92ffc3a";
  std::string relay_hub = "0x00000000000000000000000000000000000000d1";
  // The two auto-redeem contracts (plain and neg-risk markets): the page
  // counts only spenders of this family, so both carry its prefix.
  std::string auto_redeem = "0xa120000000000000000000000000000000000001";
  std::string auto_redeem_neg_risk = "0xa120000000000000000000000000000000000002";
};

// A user-channel message sent as written, beside the engine's own events, on
// every user connection's first auth: only for a test that needs a message
// the engine would never make (another owner's, a malformed one). It neither
// books nor reads the book.
struct ScriptedMessage {
  std::int64_t at_ms = 0;  // after the user channel's subscribe
  Json message;
};

// A resting order the scenario places through the engine at the start, as
// if its owner had posted it: the book holds it and its fills, cancels and
// trade statuses reach the owner's user channel like any order's.
struct SeedOrder {
  std::string id;
  std::string owner;          // API key
  std::string maker_address;  // the funder wallet, lower-case ("" when the scenario names none)
  std::string market;         // condition id
  std::string asset_id;       // one of the market's two tokens
  bool buy = true;
  int price_mills = 0;
  std::int64_t size_units = 0;
};

// Scheduled market-level events of the walk (tick changes, resolutions, new
// markets), fired at a given step so that runs stay reproducible.
struct MarketEvent {
  std::int64_t at_step = 0;
  std::string type;  // "tick_size_change", "market_resolved", "new_market"
  std::string market;
  Json fields;  // the rest of the entry
};

enum class KnobAction {
  silence,           // no market data; PONGs still answered
  no_pong,           // "PING" texts get no answer
  drop_frame,        // the n-th data frame is never sent
  close,             // close frame with code and reason
  tcp_drop,          // abrupt TCP reset
  refuse_handshake,  // upgrade answered with a non-101 status
  binary_frame,
  array_frame,
  non_json_frame,
  repeat_book,       // a book already sent, again, same hash
  split_books,       // initial books one frame each instead of one array
  server_ping_text,  // the server sends "PING"
  ping_frame,        // the server sends a ping frame
  lag,               // delay per message or response
  status,            // HTTP answer with an error status
  lose_answer,       // HTTP: carried out, then answered with a failure or late
  board,             // the gateway's boards: incomplete, or built long ago
  // The maker's identity API and aux host only:
  redirect,       // a redirect to `location` instead of the answer
  set_cookie,     // the answer also carries these Set-Cookie values
  raw,            // this status, Content-Type and body instead of the answer
  truncate_body,  // the answer's head declares its whole body, half of it goes out, then the connection closes
};

struct Knob {
  int id = 0;
  KnobAction action = KnobAction::silence;
  std::string path;       // "/ws/market", "/book", ...
  std::string service;    // HTTP: "gamma", "clob", "gateway" or "data"; empty = gamma or clob (both serve "/markets")
  std::string condition;  // data lag: only requests whose `condition` list names this id (lower case)
  std::optional<int> index;  // n-th connection on that path, from 0
  std::string asset;         // connection subscribed to this asset
  int nth = 0;               // HTTP: n-th request on the path, from 1; 0 = every
  int after_frames = 1;      // one-shot WebSocket actions fire after this many data frames
  int frame = 1;             // drop_frame: which data frame, from 1
  int code = 1000;           // close
  std::string reason;        // close reason, or HTTP error text
  int status = 0;            // refuse_handshake / status
  int retry_after = -1;      // seconds, 429 only
  int lag_ms = 0;
  std::string body_code;               // status: the answer's {"code"} (e.g. "board_warming")
  bool complete = true;                // board: false marks the boards incomplete
  std::int64_t generated_ago_ms = -1;  // board: generatedAt that far behind now
  std::string location;                // redirect
  std::vector<std::string> cookies;    // set_cookie: each a whole Set-Cookie value
  std::string content_type;            // raw
  std::string raw_body;                // raw: the body's bytes (given in base64)
};

struct Scenario {
  std::string name;
  std::uint64_t seed = 1;
  std::int64_t clock_start_ms = 0;
  bool wall_clock = false;           // timestamps from the real clock (benchmarks)
  std::int64_t clock_offset_ms = 0;  // added to the real clock: an exchange whose clock runs ahead
  // The instant the scenario's event and market dates were written for; set,
  // the dates move with the run (move_times_to_run). Unset, they stay as written.
  std::optional<std::int64_t> times_relative_to_ms;
  int step_ms = 1000;           // scenario time per walk step
  int walk_interval_ms = 1000;  // real time between steps; 0 = stepped by the control port only
  // Every walk step also trades part of one best level of every open market,
  // so last traded prices and traded volume move all the time (the demo board).
  bool trade_every_step = false;
  int clob_page_size = 100;
  std::vector<std::string> page_origins;
  std::vector<Credential> credentials;
  std::string header_prefix = "RIDI_";
  Contracts contracts;
  std::vector<WalletSpec> wallets;
  Json builder_fees = Json::object();  // code -> {"maker","taker"} bps
  Json sports = Json::array();
  Json tags = Json::array();
  // Public profiles gamma's search answers: {name, proxyWallet, pseudonym?}.
  Json profiles = Json::array();
  std::vector<Event> events;
  std::vector<Market> markets;
  std::vector<ScriptedMessage> raw_user_messages;
  std::vector<SeedOrder> orders;
  std::vector<MarketEvent> market_events;
  std::vector<Knob> knobs;
  Json maker = Json::object();          // the maker services' section (docs/services.md)
  Json radar_mappings = Json::array();  // the live-score feed's event-to-widget-match rows (docs/services.md)
  Json status;                          // the status page and the gateway's copy at start (null: none)
  // Synthetic games added at the run's start (add_bulk_games), for feeds of
  // many pages; none by default.
  int bulk_games = 0;
  // Seeded traders holding every market, for the insight window (insight_traders.h); none by default.
  int insight_traders = 0;
  // The crypto boards' up/down markets and their wall-clock events
  // (crypto_events.h); off by default.
  bool crypto_boards = false;
};

// "scenario <name>: <json path>: <problem>" on any fault.
Result<Scenario> parse_scenario(std::string_view text, const std::string& name);
Result<Scenario> load_scenario(const std::string& file);

// "2026-12-15T20:00:00Z", an optional fraction before the Z; nullopt for anything else.
std::optional<std::int64_t> read_instant_ms(const Json& v);

// The event and market fields holding a date ("2026-12-15T20:00:00Z").
inline constexpr const char* kDateFields[] = {"startDate", "endDate", "startTime", "gameStartTime"};

// For a scenario with times_relative_to: moves every date by (run start -
// anchor), whole seconds, so a game written as kicked off half an hour before
// the anchor kicked off half an hour before the run. The run start is the
// exchange's own clock at `real_now_ms`: the real clock, plus clock_offset_ms
// on a wall clock. A virtual clock keeps its clock_start_ms; a scenario that
// wants both in step starts its clock at the run. No-op without the anchor.
void move_times_to_run(Scenario& s, std::int64_t real_now_ms);

// Adds the scenario's `bulk_games`: games without markets, a third each
// later today (UTC, after the run's start), tomorrow and over the five days
// after, in the sports, games and soccer tags and one of four leagues. Ids
// count up from 700001, skipping the scenario's own. The run start is the
// exchange's clock at `real_now_ms`, as for move_times_to_run.
void add_bulk_games(Scenario& s, std::int64_t real_now_ms);

// Reads one knob; `where` prefixes the json path of an error.
Result<Knob> parse_knob(const Json& j, const std::string& where);
Json knob_to_json(const Knob& k);
const char* knob_action_name(KnobAction a);

}  // namespace zr::sim
