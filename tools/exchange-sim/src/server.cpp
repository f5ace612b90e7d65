/*
 * Plays a simulated exchange on loopback ports over TLS, one port for each service, from a single
 * event loop that also drives the price walks. One shared state object holds the engine, the fault
 * knobs, the request counters and weak references to the open WebSocket connections, and request
 * handlers read and change it directly. An accepted connection does its TLS handshake, then either
 * answers HTTP requests in a loop or hands its stream to a WebSocket session. Walk steps, orders
 * and control requests yield market frames and owners' events, which are fanned out to the queues
 * of the connections that asked for them. Start-up binds the ports before it accepts on them, and
 * nothing is served until the loop is run.
 */
#include "server.h"

#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <iostream>
#include <map>
#include <set>

#include "account_history.h"
#include "auth/eip712.h"
#include "beast_net.h"
#include "boards.h"
#include "chain/chain.h"
#include "chain/relayer.h"
#include "common/json.h"
#include "crypto_events.h"
#include "crypto_targets.h"
#include "data_api.h"
#include "exchange.h"
#include "images.h"
#include "insight_traders.h"
#include "live_data.h"
#include "maker.h"
#include "match_widgets.h"
#include "ports_table.h"
#include "refusals_table.h"
#include "release_feed.h"
#include "rest.h"
#include "trading.h"

namespace zr::sim {
namespace {

using namespace beast_net;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// Which port a connection came in on. HttpSession picks its answer by this value alone, and the
// values ws and live_data go to a WebSocket upgrade instead of an HTTP answer.
enum class Service {
  ws,
  gamma,
  clob,
  control,
  data,
  gateway,
  identity,
  aux,
  site,
  relayer,
  rpc,
  rpc2,
  rpc3,
  status_page,
  images,
  live_data,
  live,
  widgets,
  releases
};

// The limit is per connection: a session whose queue already holds this many frames is dropped
// when one more is pushed.
constexpr std::size_t kMaxQueuedFrames = 4096;
// Counts the ids of one client text, not the connection's whole subscription; a text with 501 ids
// closes the connection with code 1009.
constexpr std::size_t kMaxAssetsPerSubscribe = 500;
constexpr int kHangMs = 60'000;

void log_line(const std::string& text) { std::cerr << "exchange-sim: " << text << std::endl; }

// Declared ahead because Sim keeps weak pointers to both session types while the sessions
// themselves hold a reference to Sim.
class WsSession;
class LiveSession;

// Gives 64 lower-case hex digits, high half of each byte first: a byte 0xaf becomes "a" then "f".
// note_http uses it so that a test can compare a credential by digest.
std::string sha256_hex(const std::string& text) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : d) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// The status copy's times and the live-data walk are the page's own clock, not the scenario's.
std::int64_t wall_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The state that sessions, timers and control requests share. It has no lock, so its handlers must
// all run on the one thread that runs the io_context.
struct Sim {
  // The parts refer to one another: trading needs the exchange, the chain needs both, and the
  // relayer needs the chain and the maker state. Members are initialised in the order of their
  // declaration, so that order has to keep each part after those it is given.
  Sim(net::io_context& io_, const Scenario& s)
      : io(io_),
        scenario(s),
        exchange(s),
        trading(s, exchange),
        chain(s, trading, exchange),
        relayer(s, chain, maker, exchange),
        walk_timer(io_),
        flood_timer(io_),
        live_walk(s.seed, wall_now_ms()),
        live_timer(io_) {
    knobs = s.knobs;
    // Ids given out at run time go on from the number of scenario knobs: with three loaded, the
    // next one posted gets 4.
    next_knob_id = static_cast<int>(knobs.size()) + 1;
    if (auto m = s.maker.find("modes"); m != s.maker.end()) (void)apply_modes(maker.modes, *m);  // checked at load
    seed_identities(maker, s.maker);
    if (!s.status.is_null()) (void)set_status_copy(status_copy, s.status);  // checked at load
    // Stores the starting prices before any step; step_once adds the next record after each step.
    history.record(exchange);
    if (s.maker.value("account_history", false)) accounts = std::make_unique<AccountHistory>(exchange, chain.funders());
  }

  net::io_context& io;
  // Held by reference, so the scenario must outlive the server. Timers of scripted messages also
  // keep references into it.
  const Scenario& scenario;
  Exchange exchange;
  Trading trading;
  MakerState maker;
  Chain chain;
  Relayer relayer;
  PriceHistory history;
  WalkPrints prints;                         // the walk's trades of the seeded traders, for the insight window
  std::unique_ptr<AccountHistory> accounts;  // only when the scenario seeds account activity
  // Scanned afresh wherever a knob may act, so a knob added or removed takes effect at the next
  // lookup. A pointer to an element is good only within the handler that found it, since adding or
  // erasing knobs can move them.
  std::vector<Knob> knobs;
  int next_knob_id = 1;
  // The count before a new connection is that connection's index, so the first on a path is 0.
  // Refused handshakes are counted too.
  std::map<std::string, int> ws_connections;  // path -> connections opened so far
  std::map<std::string, int> aux_requests;    // aux path -> requests so far
  int live_requests = 0;                      // mapping reads of the live-score feed
  int widget_requests = 0;                    // widget loader fetches
  // The nodes are listed with 0 from the start so that the statistics name them before their first
  // request.
  std::map<std::string, int> rpc_requests = {{"main", 0}, {"rpc1", 0}, {"rpc2", 0}, {"rpc3", 0}};  // per chain node
  // Also the source of the n-th request a knob's `nth` is compared with, so clearing these counts
  // restarts that numbering.
  std::map<std::string, int> http_requests;              // service:path -> requests so far
  std::map<std::string, int> method_requests;            // service:METHOD path -> requests so far
  const ImagePictures pictures = make_image_pictures();  // the image storage's files
  ReleaseFeed releases;                                  // the release feed's offer, key and blocked list
  // Weak, because a session is kept alive by its own pending reads, writes and timers. Once those
  // end it is freed, and live_sessions drops the expired entry.
  std::vector<std::weak_ptr<WsSession>> sessions;
  net::steady_timer walk_timer;
  // A flood of price_change frames on one market (control port), paced from
  // its start so that a late timer catches up instead of lowering the rate.
  struct Flood {
    std::vector<std::string> markets;  // frames go round them in turn
    int rate = 0;
    std::int64_t frames = 0;
    // Besides the progress, this picks the next market in the round and numbers the next frame, so
    // it goes up by one for each step of flood frames made.
    std::int64_t sent = 0;
    bool running = false;
    std::chrono::steady_clock::time_point start;
    int generation = 0;  // a tick of a stopped flood that was already due must not run on
  };
  Flood flood;
  net::steady_timer flood_timer;
  // Covers the market and user channels as well as the live-data service; each adds one when a
  // full queue ends the connection.
  long dropped_slow = 0;
  // User-channel subscribes whose auth was accepted, over the run: a test
  // acts once the channel can hear the events it causes.
  long user_auths = 0;
  // What each market connection's client sent, by connection index, so tests
  // can check the wire order. User-channel texts are not kept: they carry
  // credentials. Bounded: the newest connections and texts.
  std::map<int, std::deque<std::string>> market_received;
  // Refusal presets armed for the next requests of a CLOB path.
  struct Armed {
    int id;
    std::string preset;
    std::string path;
    // Requests still to be refused. exchange_request takes one off per match and erases the entry
    // at 0.
    int remaining;
  };
  std::vector<Armed> armed;
  int next_armed_id = 1;
  // Owners' user-channel events go out before the HTTP answer instead of after.
  bool user_events_first = false;
  StatusCopy status_copy;
  // The identity, aux and relayer requests as received, newest last, for
  // tests of the back end's and the relay client's doors; credential values
  // only as their digests.
  std::map<std::string, std::deque<Json>> received_http;

  // Records a request before it is answered, so it is kept even when a knob replaces the answer.
  // Headers and query are stored as [name, value] pairs rather than as an object, which keeps
  // repeated names and their order.
  void note_http(const std::string& service, const HttpRequest& r) {
    Json headers = Json::array();
    for (const auto& [k, v] : r.headers) {
      const std::string name = lower(k);
      // Compared with lower-cased names, so the spelling a client uses for the header does not let
      // its value through in plain text.
      const bool secret = name == "authorization" || name == "cookie" || name == "relayer_api_key";
      headers.push_back({k, secret ? "sha256:" + sha256_hex(v) : v});
    }
    Json query = Json::array();
    for (const auto& [k, v] : r.query) query.push_back({k, v});
    const std::string* host = auth::find_header(r.headers, "host");
    auto& list = received_http[service];
    list.push_back(
        {{"host", host ? *host : ""}, {"method", r.method}, {"path", r.path}, {"query", query}, {"headers", headers}});
    // Keeps the newest 256 requests of each service.
    if (list.size() > 256) list.pop_front();
    // A count apart from the list above, so it goes on past the 256 requests that list can hold.
    if (service == "aux") ++aux_requests[r.path];
  }

  // The map is ordered by connection index, so erasing from its front removes the oldest
  // connection. When a 65th connection sends a text, the lowest index goes; a text from a
  // connection older than the 64 kept is added and erased again in the same call.
  void note_market_text(int index, const std::string& text) {
    constexpr std::size_t kConnections = 64, kTexts = 256;
    auto& texts = market_received[index];
    texts.push_back(text);
    if (texts.size() > kTexts) texts.pop_front();
    while (market_received.size() > kConnections) market_received.erase(market_received.begin());
  }

  void broadcast(const std::vector<Outgoing>& outs);
  void deliver_user(const std::vector<UserEvent>& events);
  // One walk step: prices move, the scenario clock moves, trades settle on.
  void step_once();
  void knobs_changed();
  void start_walk();
  void flood_tick();
  Json flood_json() const {
    return {{"running", flood.running},
            {"markets", flood.markets},
            {"rate", flood.rate},
            {"frames", flood.frames},
            {"sent", flood.sent}};
  }
  std::vector<std::shared_ptr<WsSession>> live_sessions();

  // The live-data service: its price walk on the real clock, its knobs and connections.
  PriceWalk live_walk;
  LiveDataKnobs live_knobs;
  CryptoSettlements crypto_settled;
  net::steady_timer live_timer;
  std::vector<std::weak_ptr<LiveSession>> live_data_sessions;
  std::map<std::string, int> live_data_connections;  // path -> connections opened so far
  std::vector<std::shared_ptr<LiveSession>> live_data_live();
  void start_live_walk();
};

// The refusal presets, read once from the compiled-in table.
const Json& refusal_presets() {
  // Parsed at the first call and kept for the run. A table that cannot be read gives an empty
  // list, and then arming any preset is refused as unknown.
  static const Json presets = [] {
    auto j = zr::json::parse_strict(kRefusalsTable);
    return j && j->is_object() && j->contains("presets") ? (*j)["presets"] : Json::array();
  }();
  return presets;
}

// An object body goes out as JSON and a non-empty string with the preset's own content type, or
// text/plain without one. Anything else leaves the body empty and sets no Content-Type.
HttpAnswer preset_answer(const Json& p) {
  HttpAnswer a;
  a.status = p.value("status", 500);
  const Json& body = p["body"];
  if (body.is_object()) {
    a.body = body.dump();
    a.headers.emplace_back("Content-Type", "application/json");
  } else if (body.is_string() && !body.get<std::string>().empty()) {
    a.body = body.get<std::string>();
    a.headers.emplace_back("Content-Type", p.value("content_type", "text/plain"));
  }
  if (auto h = p.find("headers"); h != p.end() && h->is_object())
    for (const auto& [k, v] : h->items())
      if (v.is_string()) a.headers.emplace_back(k, v.get<std::string>());
  return a;
}

// Later steps override earlier ones: a reason alone makes a plain error body, a body code makes
// one with both fields. With status 503, code "board_warming" and no reason, the body is {"error":
// "board_warming", "code": "board_warming"}.
HttpAnswer status_knob_answer(const Knob& k) {
  HttpAnswer a;
  if (!k.reason.empty()) a = error_answer(k.status, k.reason);
  if (!k.body_code.empty())
    a = json_answer(k.status, {{"error", k.reason.empty() ? k.body_code : k.reason}, {"code", k.body_code}});
  // Set for every case, so that a knob with neither reason nor code still answers its status, with
  // an empty body.
  a.status = k.status;
  // The default of -1 means no header, while 0 is sent as "Retry-After: 0".
  if (k.status == 429 && k.retry_after >= 0) a.headers.emplace_back("Retry-After", std::to_string(k.retry_after));
  return a;
}

// What a lose_answer knob sends in place of the real answer: an edge page for
// 403, else an empty body with the gateway status.
HttpAnswer lost_answer(const Knob& k) {
  HttpAnswer a;
  a.status = k.status;
  if (k.status == 403) {
    a.body =
        "<!DOCTYPE html><html><head><title>Attention Required!</title></head><body><h1>Sorry, you have been "
        "blocked</h1><p>Ray ID: <strong>8f3a1c2b4d5e6f70</strong></p></body></html>";
    a.headers.emplace_back("Content-Type", "text/html");
  }
  return a;
}

// ---------------------------------------------------------------------------
// WebSocket channels

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  // One connection of the market or user channel. It takes over the TLS stream whose upgrade
  // request HttpSession has already read; `path` comes without its query, and `index` is the
  // connection's number on that path, which knobs can name.
  WsSession(TlsStream&& stream, Sim& sim, std::string path, int index)
      : ws_(std::move(stream)), sim_(sim), path_(std::move(path)), index_(index), lag_timer_(sim.io) {
    market_ = path_ == "/ws/market";
  }

  // The request was read from the stream before the session existed, so it is passed to
  // async_accept, which then answers it instead of waiting for another one.
  void start(http::request<http::string_body> req) {
    websocket::stream_base::timeout t{};
    t.handshake_timeout = std::chrono::seconds(30);
    // Without this a quiet client would be cut off by the library's own idle timer; here the
    // scenario alone decides when a connection ends.
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;  // the server sends no ping unless a knob asks
    ws_.set_option(t);
    // A client message above 1 MiB fails the read, which ends the connection's read loop.
    ws_.read_message_max(1 << 20);
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
  }

  bool market() const { return market_; }
  // The API key a user connection proved, "" before that.
  const std::string& user_key() const { return user_key_; }
  // An empty set stands for every market, and an event that names no market passes any filter.
  // With {A} subscribed, events of A and unnamed ones pass and those of B do not.
  bool wants_market(const std::string& condition) const {
    return user_markets_.empty() || condition.empty() || user_markets_.count(condition) != 0;
  }
  bool custom() const { return custom_; }
  bool subscribed(const std::string& asset) const { return assets_.count(asset) != 0; }

  // Every data frame goes through here, so silence and drops apply to all.
  void send_data(std::shared_ptr<const std::string> text) {
    // A silenced frame returns before the count, so it does not use up a number that a drop_frame
    // knob waits for.
    if (closing_ || !open_ || active_knob(KnobAction::silence)) return;
    // Numbers the frames offered, from 1, whether or not they are then dropped. With `frame` at 3,
    // the third is left out and the next one offered is number 4, so just one goes missing.
    ++data_index_;
    for (const Knob& k : sim_.knobs)
      if (k.action == KnobAction::drop_frame && k.frame == data_index_ && knob_matches(k)) return;
    push({Item::text, std::move(text)});
  }

  // A knob posted at run time may already be due on this connection, for instance a close after
  // one frame when five have gone out.
  void knobs_changed() { fire_one_shots(); }

 private:
  // The kind also decides the accounting: `text` frames are delayed by a lag knob and counted as
  // data, while `control_text`, the PING and PONG texts, is neither. `data` is null for a drop,
  // and `code` matters for a close only.
  struct Item {
    enum Kind { text, control_text, binary, ping, close, drop } kind;
    std::shared_ptr<const std::string> data;
    int code = 1000;
  };

  // Unset fields match anything, but the path must be equal. An asset is checked against the
  // subscriptions of this moment, so such a knob starts to match when the client subscribes and
  // stops when it unsubscribes.
  bool knob_matches(const Knob& k) const {
    if (k.path != path_) return false;
    if (k.index && *k.index != index_) return false;
    if (!k.asset.empty() && !assets_.count(k.asset)) return false;
    return true;
  }

  // The first match in list order wins, so of two lag knobs on one path the one added earlier
  // applies.
  const Knob* active_knob(KnobAction a) const {
    for (const Knob& k : sim_.knobs)
      if (k.action == a && knob_matches(k)) return &k;
    return nullptr;
  }

  void on_accept(beast::error_code ec) {
    if (ec) return log_line("WebSocket handshake failed on " + path_ + ": " + ec.message());
    open_ = true;
    // Knobs with `after_frames` at 0 fire here, before the client has sent anything; those tied to
    // an asset still wait for a subscribe.
    fire_one_shots();
    do_read();
  }

  // One read is outstanding at a time, started again by on_read. The captured pointer keeps the
  // session alive while it waits.
  void do_read() {
    ws_.async_read(rbuf_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    // Leaving without another read ends the loop. With open_ false no more data is accepted, and
    // the session is freed when its last pending handler is done.
    if (ec) {
      open_ = false;
      return;
    }
    // Describes the message just read, so it has to be taken before the next read begins.
    const bool text = ws_.got_text();
    std::string msg = beast::buffers_to_string(rbuf_.data());
    rbuf_.consume(rbuf_.size());
    if (!text)
      log_line("binary client frame ignored on " + path_);
    else
      handle_text(msg);
    if (!closing_) do_read();
  }

  // PING and PONG are bare words, handled before the JSON parser would reject them and before the
  // text is recorded for tests.
  void handle_text(const std::string& msg) {
    if (msg == "PING") {
      // Pushed directly and not through send_data, so a silence knob leaves PONGs alone and they
      // do not shift the data frame numbers.
      if (!active_knob(KnobAction::no_pong)) push({Item::control_text, std::make_shared<const std::string>("PONG")});
      return;
    }
    // The client's reply to the server_ping_text knob; it needs no answer.
    if (msg == "PONG") return;
    // Recorded before parsing, so that tests also see texts that are then ignored as malformed.
    if (market_) sim_.note_market_text(index_, msg);
    auto j = zr::json::parse_strict(msg);
    if (!j || !j->is_object()) return log_line("malformed client text ignored on " + path_);
    if (market_)
      handle_market(*j);
    else
      handle_user(*j);
  }

  // Returns false when the key is missing, is no array or holds a non-string. Items before the bad
  // one stay in `out`: ["a", 5] returns false with "a" added.
  static bool string_list(const Json& j, const char* key, std::vector<std::string>& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_array()) return false;
    for (const Json& v : *it) {
      if (!v.is_string()) return false;
      out.push_back(v.get<std::string>());
    }
    return true;
  }

  // Takes two forms. An "operation" adds to or removes from the subscription, while "type":
  // "market" replaces it whole; in both, a book is sent just for assets that were not subscribed
  // the moment before.
  void handle_market(const Json& j) {
    std::vector<std::string> ids;
    if (!string_list(j, "assets_ids", ids)) return log_line("market text without assets_ids ignored");
    if (ids.size() > kMaxAssetsPerSubscribe) {
      push({Item::close, std::make_shared<const std::string>("too many assets"), 1009});
      return;
    }
    std::vector<std::string> added;
    // Looked at first, so a text that has both an operation and a type is treated as an operation.
    if (auto op = j.find("operation"); op != j.end()) {
      if (*op == "subscribe") {
        for (const auto& id : ids)
          if (assets_.insert(id).second) added.push_back(id);
      } else if (*op == "unsubscribe") {
        for (const auto& id : ids) assets_.erase(id);
        return;
      } else {
        return log_line("unknown market operation ignored");
      }
    } else if (j.contains("type") && j["type"].is_string() && lower(j["type"].get<std::string>()) == "market") {
      // Emptying the set makes every listed id count as new, so a repeated subscribe of this form
      // sends the books again. An id listed twice still gives one book.
      assets_.clear();
      for (const auto& id : ids)
        if (assets_.insert(id).second) added.push_back(id);
      // Set by this form only, and switched off again when a later subscribe leaves it out or
      // gives something other than true.
      auto cf = j.find("custom_feature_enabled");
      custom_ = cf != j.end() && cf->is_boolean() && cf->get<bool>();
    } else {
      return log_line("unknown market text ignored");
    }
    // The books are queued before the knobs are tried, so that a frame injected by a knob follows
    // the books this subscribe asked for.
    send_books(added);
    fire_one_shots();
  }

  // Assets the exchange does not know are passed over without an error, and if none is left no
  // frame is sent. Three known assets make one array frame, or three frames under split_books,
  // which also count as three for drop_frame.
  void send_books(const std::vector<std::string>& assets) {
    Json books = Json::array();
    for (const auto& a : assets)
      if (sim_.exchange.knows_asset(a)) books.push_back(sim_.exchange.book_message(a));
    if (books.empty()) return;
    if (active_knob(KnobAction::split_books)) {
      for (const Json& b : books) send_data(std::make_shared<const std::string>(b.dump()));
    } else {
      send_data(std::make_shared<const std::string>(books.dump()));
    }
  }

  // A field that is missing or not a string counts as empty, and known_key then decides. The key
  // is remembered on success only, since deliver_user picks a connection's private events by it.
  bool auth_ok(const Json& auth) {
    if (!auth.is_object()) return false;
    auto field = [&](const char* k) {
      return auth.contains(k) && auth[k].is_string() ? auth[k].get<std::string>() : std::string();
    };
    const std::string key = field("apiKey"), pass = field("passphrase"), secret = field("secret");
    if (!sim_.trading.known_key(key, secret, pass)) return false;
    user_key_ = key;
    return true;
  }

  // Two forms again: "type": "user" proves the key and sets the market filter, and an "operation"
  // changes the filter afterwards. Before the first accepted auth an operation is ignored, without
  // closing the connection.
  void handle_user(const Json& j) {
    std::vector<std::string> markets;
    const bool has_markets = string_list(j, "markets", markets);
    if (j.contains("type") && j["type"].is_string() && lower(j["type"].get<std::string>()) == "user") {
      if (!j.contains("auth") || !auth_ok(j["auth"])) {
        log_line("user channel auth refused");  // the values stay out of the log
        push({Item::close, std::make_shared<const std::string>("invalid auth"), 1008});
        return;
      }
      // A repeated auth replaces the filter rather than adding to it. Without any markets the set
      // stays empty, which wants_market reads as every market.
      user_markets_.clear();
      user_markets_.insert(markets.begin(), markets.end());
      // The scripted messages and the count of accepted auths belong to the connection's first
      // auth; a later one changes the key and the filter but starts neither again.
      if (!authed_) {
        authed_ = true;
        ++sim_.user_auths;
        schedule_script();
      }
      return;
    }
    auto op = j.find("operation");
    if (!authed_ || !has_markets || op == j.end()) return log_line("user text ignored");
    if (*op == "subscribe")
      user_markets_.insert(markets.begin(), markets.end());
    else if (*op == "unsubscribe")
      for (const auto& m : markets) user_markets_.erase(m);
    else
      log_line("unknown user operation ignored");
  }

  void schedule_script() {
    for (const ScriptedMessage& sm : sim_.scenario.raw_user_messages) {
      auto timer = std::make_shared<net::steady_timer>(sim_.io, std::chrono::milliseconds(sm.at_ms));
      // The handler holds its own timer, which would otherwise be destroyed, and so cancelled, at
      // the end of the loop body. The message is captured by reference to the scenario, not
      // copied.
      timer->async_wait([self = shared_from_this(), timer, &sm](beast::error_code ec) {
        if (!ec) self->send_scripted(sm.message);
      });
    }
  }

  void send_scripted(const Json& message) {
    const std::string market = message.value("market", "");
    // The filter is read when the message falls due, so subscribes and unsubscribes made since the
    // auth count.
    if (!user_markets_.empty() && !market.empty() && !user_markets_.count(market)) return;
    // A copy, because the scenario's message is shared by every user connection and each sending
    // gets its own time.
    Json m = message;
    // The scenario clock in milliseconds, as a string. A timestamp written in the scenario is left
    // as it is.
    if (!m.contains("timestamp")) m["timestamp"] = std::to_string(sim_.exchange.now_ms());
    send_data(std::make_shared<const std::string>(m.dump()));
  }

  // One-shot knobs fire once per connection when their frame count is reached.
  void fire_one_shots() {
    if (!open_ || closing_) return;
    for (const Knob& k : sim_.knobs) {
      // Compared with the data frames fully written, not those queued. A knob with `after_frames`
      // at 2 therefore fires from on_write after the second, or at once if that many have already
      // gone.
      if (fired_.count(k.id) || !knob_matches(k) || data_sent_ < k.after_frames) continue;
      switch (k.action) {
        case KnobAction::close:
          push({Item::close, std::make_shared<const std::string>(k.reason), k.code});
          break;
        case KnobAction::tcp_drop:
          push({Item::drop, nullptr});
          break;
        case KnobAction::binary_frame:
          push({Item::binary, std::make_shared<const std::string>(std::string("\x00\x01\x02binary", 9))});
          break;
        // Frames made by knobs go straight to push, so silence and drop_frame do not apply to
        // them. As `text` items they still count as sent, which can make another knob's frame
        // count come due.
        case KnobAction::array_frame: {
          Json arr = Json::array();
          for (const auto& a : assets_)
            if (sim_.exchange.knows_asset(a)) arr.push_back(sim_.exchange.book_message(a));
          push({Item::text, std::make_shared<const std::string>(arr.dump())});
          break;
        }
        case KnobAction::non_json_frame:
          push({Item::text, std::make_shared<const std::string>("this is not json {")});
          break;
        case KnobAction::repeat_book: {
          // Without an asset of its own the knob takes the first subscribed one in the set's
          // sorted order, so the choice does not depend on the order of the client's subscribes.
          const std::string asset = !k.asset.empty() ? k.asset : (assets_.empty() ? "" : *assets_.begin());
          if (!sim_.exchange.knows_asset(asset)) continue;  // not fired yet: wait for a subscribe
          push({Item::text,
                std::make_shared<const std::string>(Json::array({sim_.exchange.book_message(asset)}).dump())});
          break;
        }
        case KnobAction::server_ping_text:
          push({Item::control_text, std::make_shared<const std::string>("PING")});
          break;
        case KnobAction::ping_frame:
          push({Item::ping, std::make_shared<const std::string>("sim")});
          break;
        default:
          continue;  // lasting knobs are looked up where they act
      }
      // Reached by the knobs that acted; the `continue` branches above skip it and so stay
      // eligible for the next try.
      fired_.insert(k.id);
    }
  }

  // The one way into the queue. It starts a write only when none is under way, since the stream
  // allows a single write at a time; otherwise on_write carries on with the next item.
  void push(Item item) {
    if (closing_) return;
    if (queue_.size() >= kMaxQueuedFrames) {
      // A reader this far behind would hold memory for everyone: drop it.
      ++sim_.dropped_slow;
      log_line("slow client dropped on " + path_);
      abort_tcp();  // the queue stays until the write in flight has finished with its buffer
      return;
    }
    queue_.push_back(std::move(item));
    if (!writing_) write_next();
  }

  // The flags are set before the socket is closed, so the reads and writes that then fail find the
  // session already closed and start nothing new.
  void abort_tcp() {
    closing_ = true;
    open_ = false;
    beast::error_code ignored;
    auto& sock = beast::get_lowest_layer(ws_).socket();
    // Has to come before close: a zero linger makes closing discard unsent data and reset the
    // connection.
    sock.set_option(net::socket_base::linger(true, 0), ignored);  // RST, not FIN
    sock.close(ignored);
  }

  void write_next() {
    if (queue_.empty() || closing_) {
      writing_ = false;
      return;
    }
    // Stays true through the lag wait below as well, so frames pushed meanwhile queue up behind
    // and keep their order.
    writing_ = true;
    const Knob* lag = active_knob(KnobAction::lag);
    if (lag && queue_.front().kind == Item::text) {
      // Each frame waits its own turn after the one before has been written. With a lag of 200 ms,
      // five waiting frames take at least a second in all.
      lag_timer_.expires_after(std::chrono::milliseconds(lag->lag_ms));
      lag_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->write_front();
      });
      return;
    }
    write_front();
  }

  // The item stays at the front of the queue until on_write, because the asynchronous write reads
  // from its buffer.
  void write_front() {
    // Checked again because the connection may have been closed while the lag timer ran.
    if (queue_.empty() || closing_) {
      writing_ = false;
      return;
    }
    Item& item = queue_.front();
    auto self = shared_from_this();
    switch (item.kind) {
      case Item::text:
      case Item::control_text:
      case Item::binary:
        ws_.text(item.kind != Item::binary);
        ws_.async_write(net::buffer(*item.data), [self](beast::error_code ec, std::size_t) { self->on_write(ec); });
        return;
      case Item::ping:
        ws_.async_ping(websocket::ping_data(item.data->c_str()), [self](beast::error_code ec) { self->on_write(ec); });
        return;
      case Item::close:
        // Set before the close frame goes out, so that nothing is queued behind it and the read
        // loop is not started again.
        closing_ = true;
        ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(item.code), *item.data),
                        [self](beast::error_code) { self->open_ = false; });
        return;
      case Item::drop:
        abort_tcp();
        return;
    }
  }

  void on_write(beast::error_code ec) {
    if (ec || closing_ || queue_.empty()) {
      open_ = false;
      closing_ = true;
      return;
    }
    // Only `text` items count, so PONGs, pings and binary frames do not bring an `after_frames`
    // knob nearer.
    if (queue_.front().kind == Item::text) ++data_sent_;
    queue_.pop_front();
    // Called while writing_ is still true: what a knob pushes here is only queued, and write_next
    // below takes the next item. Clearing writing_ first could start two writes at once.
    fire_one_shots();
    write_next();
  }

  websocket::stream<TlsStream> ws_;
  Sim& sim_;
  std::string path_;
  int index_;
  bool market_ = false;
  bool open_ = false;
  bool closing_ = false;
  bool writing_ = false;
  bool custom_ = false;
  bool authed_ = false;
  std::string user_key_;
  // Ordered, so frames built from the whole subscription list their books in the same order in
  // every run.
  std::set<std::string> assets_;
  std::set<std::string> user_markets_;
  // Ids of the one-shot knobs already spent on this connection. Other connections keep their own
  // set, so the same knob can fire once on each.
  std::set<int> fired_;
  std::deque<Item> queue_;
  // Frames offered to this connection, compared with drop_frame's `frame`.
  int data_index_ = 0;
  // Text frames whose write has finished, compared with `after_frames`. The two counts part when a
  // frame is dropped, is still queued or was made by a knob.
  int data_sent_ = 0;
  beast::flat_buffer rbuf_;
  net::steady_timer lag_timer_;
};

// A connection of the live-data service: the plain feed at "/" or the
// authenticated one at "/ws". Every frame goes out in order through one queue.
class LiveSession : public std::enable_shared_from_this<LiveSession> {
 public:
  LiveSession(TlsStream&& stream, Sim& sim, bool authenticated)
      : ws_(std::move(stream)), sim_(sim), authenticated_(authenticated) {}

  void start(http::request<http::string_body> req) {
    websocket::stream_base::timeout t{};
    t.handshake_timeout = std::chrono::seconds(30);
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    ws_.set_option(t);
    ws_.read_message_max(1 << 20);
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return log_line("live-data handshake failed: " + ec.message());
      self->open_ = true;
      self->do_read();
    });
  }

  // Tells the control port how many connections have proved a key; it stays false on the plain
  // feed, which has no auth.
  bool authed() const { return authed_; }

  // The walk's newest point of every key this connection asked for.
  void tick() {
    // Runs once for each step of the real-time walk. The key named by the `hold` knob is skipped
    // but stays subscribed, so its points come again once the knob is lifted.
    for (const std::string& key : keys_) {
      const auto& points = sim_.live_walk.points(key);
      if (points.empty() || key == sim_.live_knobs.hold) continue;
      send_data(authenticated_ ? auth_point_frame(key, points.back()) : plain_point_frame(key, points.back()));
    }
  }

  void close_with(int code) { push({true, std::make_shared<const std::string>("closed by the control port"), code}); }

  // A walk trade of a market, to a plain-feed connection that subscribed to its slug's activity.
  void activity(const std::string& slug, const std::string& frame) {
    // Walk trades go to the plain feed only, and a frame is sent to those connections that named
    // its market's slug.
    if (!authenticated_ && slugs_.count(slug)) send_data(frame);
  }

 private:
  // `text` is the frame, or the reason when `close` is set; `code` is read for a close only.
  struct Item {
    bool close = false;
    std::shared_ptr<const std::string> text;
    int code = 1000;
  };

  void send_data(const std::string& text) {
    // An empty text means there is nothing to send. PONGs and closes go directly to push, so the
    // silence knob does not hold them back.
    if (text.empty() || sim_.live_knobs.silence) return;
    push({false, std::make_shared<const std::string>(text), 0});
  }

  void do_read() {
    ws_.async_read(rbuf_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec) {
      open_ = false;
      return;
    }
    std::string msg = beast::buffers_to_string(rbuf_.data());
    rbuf_.consume(rbuf_.size());
    if (ws_.got_text()) handle_text(msg);
    if (!closing_) do_read();
  }

  // The client's texts are never logged or kept: the authenticated feed's carry credentials.
  void handle_text(const std::string& msg) {
    // Answered in the case it was asked: "ping" gets "pong" and "PING" gets "PONG".
    if (msg == "PING" || msg == "ping") {
      push({false, std::make_shared<const std::string>(msg == "ping" ? "pong" : "PONG"), 0});
      return;
    }
    auto j = zr::json::parse_strict(msg);
    if (!j || !j->is_object()) return;
    auto text = [&](const char* k) {
      auto it = j->find(k);
      return it != j->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // The plain feed needs no auth and sends no snapshot: a subscribe adds keys and slugs, and the
    // first data follows with the walk's next step. Other actions get no answer.
    if (!authenticated_) {
      if (text("action") == "subscribe") {
        subscribe(plain_feed_keys(*j), false);
        for (const std::string& slug : activity_slugs(*j)) slugs_.insert(slug);
      }
      return;
    }
    const std::string op = text("op");
    if (op == "auth") {
      // The knob replaces the check altogether: even right credentials get this error, and the
      // connection's auth state stays as it was.
      if (!sim_.live_knobs.auth_error.empty()) return send_data(error_frame(sim_.live_knobs.auth_error));
      const Json auth = j->contains("auth") ? (*j)["auth"] : Json();
      auto field = [&](const char* k) {
        return auth.is_object() && auth.contains(k) && auth[k].is_string() ? auth[k].get<std::string>() : "";
      };
      // Assigned on every attempt, so a later auth with wrong credentials takes the right to
      // subscribe away again.
      authed_ = sim_.trading.known_key(field("apiKey"), field("secret"), field("passphrase"));
      send_data(authed_ ? Json{{"op", "authed"}}.dump() : error_frame("auth_invalid"));
    } else if (op == "subscribe") {
      if (!authed_) return send_data(error_frame("auth_required"));
      subscribe(auth_feed_keys(*j), true);
    }
  }

  static std::string error_frame(const std::string& code) { return Json{{"op", "error"}, {"code", code}}.dump(); }

  // Keys only add up; asking for one again sends no second snapshot.
  void subscribe(const std::set<std::string>& keys, bool snapshot) {
    for (const std::string& key : keys) {
      // The insert comes first in the condition, so a held key is registered even though its
      // snapshot is skipped. After the hold is lifted it gets the walk's new points, not the
      // snapshot it missed.
      if (!keys_.insert(key).second || key == sim_.live_knobs.hold) continue;
      if (snapshot) send_data(auth_snapshot_frame(key, sim_.live_walk.points(key)));
    }
  }

  // Follows the same rule as the other channels: one write in flight, the rest queued. Items
  // pushed before the handshake is done or after a close are discarded.
  void push(Item item) {
    if (closing_ || !open_) return;
    if (queue_.size() >= kMaxQueuedFrames) {
      ++sim_.dropped_slow;
      closing_ = true;
      beast::error_code ignored;
      // The queue is left alone here, since a write still in flight refers to the text of its
      // front item.
      beast::get_lowest_layer(ws_).socket().close(ignored);
      return;
    }
    queue_.push_back(std::move(item));
    if (!writing_) write_next();
  }

  void write_next() {
    if (queue_.empty() || closing_) {
      writing_ = false;
      return;
    }
    writing_ = true;
    Item& item = queue_.front();
    auto self = shared_from_this();
    if (item.close) {
      closing_ = true;
      ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(item.code), *item.text),
                      [self](beast::error_code) { self->open_ = false; });
      return;
    }
    ws_.text(true);
    ws_.async_write(net::buffer(*item.text), [self](beast::error_code ec, std::size_t) {
      if (ec) {
        self->open_ = false;
        self->closing_ = true;
        return;
      }
      // Removed only after the write has finished, because the write uses the item's text as its
      // buffer.
      self->queue_.pop_front();
      self->write_next();
    });
  }

  websocket::stream<TlsStream> ws_;
  Sim& sim_;
  bool authenticated_;
  bool open_ = false;
  bool closing_ = false;
  bool writing_ = false;
  bool authed_ = false;
  std::set<std::string> keys_;
  std::set<std::string> slugs_;  // markets whose walk trades this connection gets
  std::deque<Item> queue_;
  beast::flat_buffer rbuf_;
};

// Drops the entries of ended connections while it collects the others. The returned pointers own
// their sessions, so none can be freed while the caller walks the list.
std::vector<std::shared_ptr<LiveSession>> Sim::live_data_live() {
  std::vector<std::shared_ptr<LiveSession>> out;
  std::erase_if(live_data_sessions, [&](const std::weak_ptr<LiveSession>& w) {
    auto s = w.lock();
    if (!s) return true;
    out.push_back(std::move(s));
    return false;
  });
  return out;
}

// One walk step a second on the real clock, sent to every connection.
void Sim::start_live_walk() {
  // Waits for the next whole second of the real clock: at 400 ms past a second that is 600 ms. As
  // the wait is worked out anew after each step, delays do not add up.
  live_timer.expires_after(std::chrono::milliseconds(1000 - wall_now_ms() % 1000));
  live_timer.async_wait([this](beast::error_code ec) {
    if (ec) return;
    live_walk.step(wall_now_ms());
    for (auto& s : live_data_live()) s->tick();
    start_live_walk();
  });
}

// Sends each message to the market connections that hold at least one of its assets, or to every
// one when it is marked so. Messages of the custom feature also need a connection that switched
// that on.
void Sim::broadcast(const std::vector<Outgoing>& outs) {
  auto live = live_sessions();
  for (const Outgoing& o : outs) {
    // Serialised once and shared by the queues of all receivers, so many connections do not each
    // hold a copy.
    auto shared = std::make_shared<const std::string>(o.message.dump());
    for (auto& s : live) {
      if (!s->market() || (o.custom_feature && !s->custom())) continue;
      std::vector<std::string> mine;
      for (const auto& a : o.assets)
        if (s->subscribed(a)) mine.push_back(a);
      if (mine.empty() && !o.to_everyone) continue;
      // A connection that holds just some of the message's assets gets its own copy with the other
      // entries removed: for a market's two tokens, one that subscribed to the yes token sees a
      // single entry. Holding all of them, it gets the shared text.
      if (o.event_type == "price_change" && mine.size() < o.assets.size()) {
        Json m = o.message;
        Json kept = Json::array();
        for (const Json& e : m["price_changes"])
          if (s->subscribed(e.value("asset_id", ""))) kept.push_back(e);
        m["price_changes"] = kept;
        s->send_data(std::make_shared<const std::string>(m.dump()));
      } else {
        s->send_data(shared);
      }
    }
  }
}

// An event reaches the user connections whose proved key is its owner and whose market filter lets
// it through. The test for an empty key keeps connections without auth out even if an event had an
// empty owner.
void Sim::deliver_user(const std::vector<UserEvent>& events) {
  if (events.empty()) return;
  auto live = live_sessions();
  for (const UserEvent& e : events) {
    auto text = std::make_shared<const std::string>(e.message.dump());
    for (auto& s : live)
      if (!s->market() && !s->user_key().empty() && s->user_key() == e.owner && s->wants_market(e.market))
        s->send_data(text);
  }
}

// The order is part of the behaviour: public walk trades go to the live-data feed, then the step's
// frames to the market channel, and the history records the prices after the move. Relayed calls
// and private trades move on last.
void Sim::step_once() {
  const std::vector<Outgoing> stepped = exchange.step();
  const std::vector<WalkPrint> printed = prints.record(scenario, stepped);
  if (!printed.empty())
    for (auto& s : live_data_live())
      for (const WalkPrint& p : printed) s->activity(p.slug, activity_frame(p));
  broadcast(stepped);
  history.record(exchange);
  relayer.advance();
  // Trades that settle in this step can change books as well as owners' orders; the public frames
  // go out before the private events.
  PrivateOutcome moved = trading.advance();
  broadcast(moved.market);
  deliver_user(moved.user);
}

// Collects the connections still alive and keeps just their entries. The pointers returned hold
// the sessions for as long as the caller uses them, even if one closes meanwhile.
std::vector<std::shared_ptr<WsSession>> Sim::live_sessions() {
  std::vector<std::shared_ptr<WsSession>> out;
  std::vector<std::weak_ptr<WsSession>> kept;
  for (auto& w : sessions)
    if (auto s = w.lock()) {
      out.push_back(s);
      kept.push_back(w);
    }
  sessions.swap(kept);
  return out;
}

void Sim::knobs_changed() {
  for (auto& s : live_sessions()) s->knobs_changed();
}

void Sim::start_walk() {
  // With an interval of 0 no timer is set, and the walk moves only by the control port's /step.
  if (scenario.walk_interval_ms <= 0) return;
  // Counted from the last due time and not from now, so a late handler does not stretch the
  // interval; after a stall the overdue steps follow at once. It needs a first due time, which
  // Server::start sets.
  walk_timer.expires_at(walk_timer.expiry() + std::chrono::milliseconds(scenario.walk_interval_ms));
  walk_timer.async_wait([this](beast::error_code ec) {
    if (ec) return;
    step_once();
    start_walk();
  });
}

// Sends what has fallen due since the flood began, then sets a timer for the next turn until the
// total is reached.
void Sim::flood_tick() {
  if (!flood.running) return;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - flood.start).count();
  // The frames that should have gone out by now, the first of them at once. At 500 a second, 10 ms
  // after the start, that is 1 + 5 = 6; the cap keeps the count from passing the total.
  const std::int64_t due = std::min(flood.frames, 1 + elapsed * flood.rate / 1'000'000);
  // A bounded batch per turn, so that a rate the machine cannot hold still
  // leaves the control port and the other connections their turn.
  constexpr std::int64_t kBatch = 2000;
  for (std::int64_t n = 0; flood.sent < due && n < kBatch; ++n) {
    // Goes round by the running count: with markets A, B and C, the fourth frame (sent is 3) is
    // for A again.
    const auto& market = flood.markets[static_cast<std::size_t>(flood.sent) % flood.markets.size()];
    auto frames = exchange.flood_change(market, flood.sent + 1);
    if (frames.empty()) {  // a market closed: the frame could not be made, so the count would gap
      flood.running = false;
      return;
    }
    ++flood.sent;
    broadcast(frames);
  }
  if (flood.sent >= flood.frames) {
    flood.running = false;
    return;
  }
  // A short pause even when frames are overdue, so that other handlers run in between; `due` makes
  // up for the time lost.
  flood_timer.expires_after(std::chrono::milliseconds(1));
  flood_timer.async_wait([this, generation = flood.generation](beast::error_code ec) {
    if (!ec && generation == flood.generation) flood_tick();
  });
}

// POST /flood {"market" | "markets", "rate", "seconds" | "count"}: one flood at a time.
HttpAnswer start_flood(Sim& sim, const HttpRequest& r) {
  constexpr int kMaxRate = 20000;
  auto j = zr::json::parse_strict(r.body);
  if (!j || !j->is_object()) return error_answer(400, "expected an object");
  if (sim.flood.running) return error_answer(409, "a flood is running; DELETE /flood first");
  constexpr std::size_t kMaxMarkets = 20;
  std::vector<std::string> markets;
  // The list and the single "market" exclude each other, so a request that gives both is refused
  // rather than one being ignored.
  if (auto list = j->find("markets"); list != j->end()) {
    if (j->contains("market") || !list->is_array() || list->empty() || list->size() > kMaxMarkets)
      return error_answer(422, "markets: expected 1..20 condition ids (and no market)");
    // An item that is no string becomes an empty id, which is left for the check of known markets
    // below.
    for (const Json& id : *list) markets.push_back(id.is_string() ? id.get<std::string>() : "");
  } else {
    markets.push_back(j->value("market", ""));
  }
  for (const std::string& market : markets) {
    const Market* m = sim.exchange.market(market);
    if (!m) return error_answer(422, "market: expected a known condition id");
    if (sim.exchange.closed(*m)) return error_answer(422, "market " + market + " is closed");
  }
  auto rate = j->find("rate");
  if (rate == j->end() || !rate->is_number_integer() || *rate < 1 || *rate > kMaxRate)
    return error_answer(422, "rate: expected frames per second, 1..20000");
  auto seconds = j->find("seconds");
  auto count = j->find("count");
  // The two sides are equal when both are missing and when both are given, so one test refuses
  // either mistake.
  if ((seconds == j->end()) == (count == j->end())) return error_answer(422, "expected one of seconds and count");
  std::int64_t frames = 0;
  if (count != j->end()) {
    // The ceiling is the highest rate kept up for the longest time, 20,000 × 3,600, so a count
    // cannot ask for more than seconds could.
    if (!count->is_number_integer() || *count < 1 || *count > 72'000'000)
      return error_answer(422, "count out of range 1..72000000");
    frames = count->get<std::int64_t>();
  } else {
    if (!seconds->is_number() || *seconds <= 0 || *seconds > 3600)
      return error_answer(422, "seconds out of range (0, 3600]");
    // Rounded to the nearest frame and at least one: half a second at 3 a second is 1.5 and gives
    // 2, while 0.01 seconds at 10 a second still gives 1.
    frames = std::max<std::int64_t>(1, std::llround(seconds->get<double>() * rate->get<int>()));
  }
  // Raising the generation makes a tick left over from an earlier flood recognise itself as stale,
  // so it cannot run on under the new one.
  sim.flood = {markets, rate->get<int>(), frames, 0, true, std::chrono::steady_clock::now(), sim.flood.generation + 1};
  // The first frames are queued to the clients here, before the request for the flood is answered.
  sim.flood_tick();
  return json_answer(200, {{"frames", frames}});
}

// ---------------------------------------------------------------------------
// Control port: knobs and manual steps at run time

// POST /ledger {address, pusd?, usdce?}: a funder's pUSD and USDC.e, in
// dollars, from now on (on chain and at the CLOB alike).
HttpAnswer set_wallet_funds(Trading& trading, const HttpRequest& r) {
  auto j = zr::json::parse_strict(r.body);
  if (!j || !j->is_object()) return error_answer(400, "expected {address, pusd, usdce}");
  const Json* address = j->contains("address") ? &(*j)["address"] : nullptr;
  if (!address || !address->is_string() || !auth::parse_address(address->get<std::string>()))
    return error_answer(422, "address: expected 0x and 40 hex digits");
  // An amount that is not given stays unset and is passed on as such, so the request can name one
  // currency or both.
  std::optional<std::int64_t> amounts[2];
  const char* keys[] = {"pusd", "usdce"};
  for (int i = 0; i < 2; ++i) {
    if (!j->contains(keys[i])) continue;
    const Json& v = (*j)[keys[i]];
    // The upper limit also keeps the conversion in range: 10^12 dollars are 10^18 base units,
    // which still fits a signed 64-bit number.
    if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > 1e12)
      return error_answer(422, std::string(keys[i]) + ": expected dollars from 0 to 10^12");
    // A dollar is a million base units, so 12.5 becomes 12,500,000.
    amounts[i] = std::llround(v.get<double>() * 1e6);
  }
  if (!amounts[0] && !amounts[1]) return error_answer(422, "expected pusd or usdce");
  // The address is parsed and written out again in lower case, so any mix of cases in the request
  // names the same wallet.
  trading.set_funds(auth::lower_address(*auth::parse_address(address->get<std::string>())), amounts[0], amounts[1]);
  return json_answer(200, Json::object());
}

// The live-data service's knobs and connections.
HttpAnswer live_data_control(Sim& sim, const HttpRequest& r) {
  if (r.method == "POST") {
    auto j = zr::json::parse_strict(r.body);
    if (!j) return error_answer(400, j.error());
    int close_code = 0;
    // The knobs and an optional close code come out of one body. The code is acted on once, for
    // the connections open now, and is not kept as a setting.
    if (auto read = read_live_data_knobs(*j, sim.live_knobs, close_code); !read) return error_answer(422, read.error());
    if (close_code)
      for (auto& s : sim.live_data_live()) s->close_with(close_code);
  } else if (r.method == "DELETE") {
    // Puts the knobs back to their defaults; the connections stay open and keep their
    // subscriptions.
    sim.live_knobs = {};
  } else if (r.method != "GET") {
    return error_answer(405, "GET, POST or DELETE");
  }
  // Every accepted method ends with the same report, so a POST or DELETE shows its result without
  // a GET after it.
  int open = 0, authed = 0;
  for (auto& s : sim.live_data_live()) {
    ++open;
    if (s->authed()) ++authed;
  }
  return json_answer(200, {{"knobs", live_data_knobs_json(sim.live_knobs)},
                           {"connections", sim.live_data_connections},
                           {"open", open},
                           {"authed", authed}});
}

// Settles a crypto up/down window now: gamma shows it closed with its final
// price, and the stream resolves its booked market.
HttpAnswer settle_crypto_answer(Sim& sim, const HttpRequest& r) {
  if (!sim.scenario.crypto_boards) return error_answer(404, "the scenario has no crypto boards");
  auto j = zr::json::parse_strict(r.body);
  if (!j) return error_answer(400, j.error());
  // The walk's prices and the real clock decide the settlement, since these boards do not follow
  // the scenario clock. Its result is stored in crypto_settled, which the gamma events are later
  // built with.
  auto settled = settle_crypto_window(sim.exchange, sim.live_walk, *j, wall_now_ms(), sim.crypto_settled);
  if (!settled) return error_answer(422, settled.error());
  // Builds the same kind of event that a scenario can schedule, so the market closes and its
  // subscribers hear of it by the usual way.
  MarketEvent ev;
  ev.type = "market_resolved";
  ev.market = settled->condition_id;
  ev.fields = {{"winning_asset_id", settled->winning_token}};
  sim.broadcast(sim.exchange.apply_market_event(ev));
  return json_answer(200, {{"market", settled->condition_id},
                           {"winning_asset_id", settled->winning_token},
                           {"final_price", settled->final_price}});
}

// Dispatches by path and method. Control requests are neither counted nor subject to knobs, so a
// test can always undo a fault it has set. As a rule 400 means a body that cannot be read, 422 a
// value out of bounds and 404 a path or method not served.
HttpAnswer control_answer(Sim& sim, const HttpRequest& r) {
  if (r.path == "/releases" || r.path.rfind("/releases/", 0) == 0) return release_control(sim.releases, r);
  if (r.path == "/live-data") return live_data_control(sim, r);
  if (r.path == "/knobs" && r.method == "GET") {
    Json list = Json::array();
    for (const Knob& k : sim.knobs) list.push_back(knob_to_json(k));
    return json_answer(200, {{"knobs", list}});
  }
  if (r.path == "/knobs" && r.method == "POST") {
    auto j = zr::json::parse_strict(r.body);
    if (!j) return error_answer(400, j.error());
    auto k = parse_knob(*j, "$");
    if (!k) return error_answer(422, k.error());
    // The id is set before the knob is copied into the list, as removal and the one-shot
    // bookkeeping go by it.
    k->id = sim.next_knob_id++;
    sim.knobs.push_back(*k);
    // Comes after the knob is in the list, so open connections that already meet its conditions
    // act on it now.
    sim.knobs_changed();
    return json_answer(200, {{"id", k->id}});
  }
  if (r.path == "/knobs" && r.method == "DELETE") {
    // Lasting faults end with this, as they are looked up at each use. Ids are not given out
    // again, so a connection's record of spent one-shots cannot block a later knob.
    sim.knobs.clear();
    return json_answer(200, Json::object());
  }
  if (r.path.rfind("/knobs/", 0) == 0 && r.method == "DELETE") {
    const std::string id = r.path.substr(7);
    const auto before = sim.knobs.size();
    // Compares texts, so the path must spell the number as it was given out: "/knobs/7" removes
    // knob 7 and "/knobs/07" finds nothing.
    std::erase_if(sim.knobs, [&](const Knob& k) { return std::to_string(k.id) == id; });
    return sim.knobs.size() < before ? json_answer(200, Json::object()) : error_answer(404, "no such knob");
  }
  if (r.path == "/step" && r.method == "POST") {
    int n = 1;
    if (const std::string* v = r.first("n")) {
      // At most five digits, so the number stays below 100,000 and the conversion cannot overflow.
      // Zero is accepted and just reports the clock.
      if (v->empty() || v->size() > 5 || v->find_first_not_of("0123456789") != std::string::npos)
        return error_answer(422, "n is not a number");
      n = std::stoi(*v);
    }
    // The steps run back to back within this handler, so no request or timer comes between them,
    // and their frames are queued before the answer is sent.
    for (int i = 0; i < n; ++i) sim.step_once();
    return json_answer(200, {{"steps", sim.exchange.steps()}, {"now_ms", sim.exchange.now_ms()}});
  }
  if (r.path == "/flood" && r.method == "POST") return start_flood(sim, r);
  if (r.path == "/flood" && r.method == "GET") return json_answer(200, sim.flood_json());
  if (r.path == "/flood" && r.method == "DELETE") {
    // Clearing the flag stops the sending, while the new generation covers a timer handler that is
    // already due and that cancelling can no longer catch. The counts stay, so the answer shows
    // how far the flood got.
    sim.flood.running = false;
    ++sim.flood.generation;
    sim.flood_timer.cancel();
    return json_answer(200, sim.flood_json());
  }
  if (r.path == "/crypto-settle" && r.method == "POST") return settle_crypto_answer(sim, r);
  if (r.path == "/market-event" && r.method == "POST") {
    auto j = zr::json::parse_strict(r.body);
    if (!j || !j->is_object()) return error_answer(400, "expected an object");
    MarketEvent ev;
    ev.type = j->value("type", "");
    ev.market = j->value("market", "");
    // The whole body is kept, including type and market, so the engine finds the type's own fields
    // by name.
    ev.fields = *j;
    if (ev.type != "tick_size_change" && ev.type != "market_resolved" && ev.type != "new_market")
      return error_answer(422, "unknown market event type");
    if (!sim.exchange.market(ev.market)) return error_answer(422, "unknown market");
    sim.broadcast(sim.exchange.apply_market_event(ev));
    return json_answer(200, Json::object());
  }
  if (r.path == "/orders" && r.method == "GET") {
    const std::string* market = r.first("market");
    if (!market || market->empty()) return error_answer(422, "market: expected a condition id");
    if (!sim.exchange.market(*market)) return error_answer(422, "unknown market");
    return json_answer(200, {{"orders", sim.trading.live_orders_json(*market)}});
  }
  if (r.path == "/refusals" && r.method == "GET") {
    Json names = Json::array();
    for (const Json& p : refusal_presets()) names.push_back(p.value("name", ""));
    Json armed = Json::array();
    for (const auto& a : sim.armed)
      armed.push_back({{"id", a.id}, {"preset", a.preset}, {"path", a.path}, {"remaining", a.remaining}});
    return json_answer(200, {{"presets", names}, {"armed", armed}});
  }
  if (r.path == "/refusals" && r.method == "POST") {
    auto j = zr::json::parse_strict(r.body);
    if (!j || !j->is_object()) return error_answer(400, "expected an object");
    const std::string preset = j->value("preset", ""), path = j->value("path", "");
    const bool known = std::any_of(refusal_presets().begin(), refusal_presets().end(),
                                   [&](const Json& p) { return p.value("name", "") == preset; });
    if (!known) return error_answer(422, "unknown preset");
    if (path.empty() || path[0] != '/') return error_answer(422, "expected a path beginning with /");
    auto count = j->find("count");
    // Without a count the preset applies to a single request.
    if (count != j->end() && (!count->is_number_integer() || *count < 1 || *count > 100000))
      return error_answer(422, "count out of range 1..100000");
    const int n = count == j->end() ? 1 : count->get<int>();
    sim.armed.push_back({sim.next_armed_id, preset, path, n});
    return json_answer(200, {{"id", sim.next_armed_id++}});
  }
  if (r.path == "/trade-outcome" && r.method == "POST") {
    auto j = zr::json::parse_strict(r.body);
    if (!j || !j->is_object()) return error_answer(400, "expected an object");
    const std::string status = j->value("status", "");
    if (status != "RETRYING" && status != "FAILED" && status != "CONFIRMED")
      return error_answer(422, "status: expected RETRYING, FAILED or CONFIRMED");
    auto count = j->find("count");
    // Unlike the refusals, a count of 0 is accepted here; when it is left out it is 1.
    if (count != j->end() && (!count->is_number_integer() || *count < 0 || *count > 100000))
      return error_answer(422, "count out of range 0..100000");
    const TradeOutcome o = status == "RETRYING" ? TradeOutcome::retries
                           : status == "FAILED" ? TradeOutcome::fails
                                                : TradeOutcome::settles;
    sim.trading.set_trade_outcome(o, count == j->end() ? 1 : count->get<int>());
    return json_answer(200, Json::object());
  }
  if ((r.path == "/crowd-fill" || r.path == "/being-matched") && r.method == "POST") {
    auto j = zr::json::parse_strict(r.body);
    if (!j || !j->is_object()) return error_answer(400, "expected an object");
    const std::string order = j->value("order", "");
    // Both paths need an order that can still trade; an unknown, filled or cancelled id is refused
    // before anything changes.
    const Order* o = sim.trading.engine().order(order);
    if (!o || o->state != OrderState::live) return error_answer(422, "order: expected a live order id");
    // Shares in whole hundredths, as every order size is; none: all that is left.
    std::int64_t size = 0;
    if (auto shares = j->find("shares"); shares != j->end()) {
      if (!shares->is_number() || *shares <= 0 || *shares > 1e9)
        return error_answer(422, "shares: expected a positive number of shares");
      // Rounds to hundredths of a share first and then scales to units, so the size is a whole
      // number of hundredths: 2.5 shares are 250 of them.
      size = std::llround(shares->get<double>() * 100) * (kUnits / 100);
    }
    // This path only arms the order, so it returns before any fill is made or any frame sent.
    if (r.path == "/being-matched") {
      sim.trading.arm_being_matched(order, size);
      return json_answer(200, Json::object());
    }
    auto filled = sim.trading.crowd_fill(order, size);
    sim.broadcast(filled->market);
    sim.deliver_user(filled->user);
    // Looked up again so that the answer shows the order as the fill has left it.
    const Order* after = sim.trading.engine().order(order);
    return json_answer(200,
                       {{"size_matched", units_text(after->size_matched)}, {"status", order_state_text(after->state)}});
  }
  if (r.path == "/pull" && r.method == "POST") {
    auto j = zr::json::parse_strict(r.body);
    if (!j || !j->is_object()) return error_answer(400, "expected an object");
    const std::string asset = j->value("asset", ""), side = j->value("side", "");
    if (side != "bids" && side != "asks") return error_answer(422, "side: expected bids or asks");
    auto share = j->find("share");
    // A share of 1 takes the whole level and 0 is refused, as it would change nothing.
    if (share == j->end() || !share->is_number() || *share <= 0 || *share > 1)
      return error_answer(422, "share: expected a number above 0 and at most 1");
    auto levels = j->find("levels");
    if (levels != j->end() && (!levels->is_number_integer() || *levels < 1 || *levels > 1000))
      return error_answer(422, "levels out of range 1..1000");
    auto pc =
        sim.exchange.pull(asset, side == "bids", share->get<double>(), levels == j->end() ? 1 : levels->get<int>());
    if (!pc) return error_answer(422, "unknown asset");
    sim.broadcast({*pc});
    return json_answer(200, {{"price_changes", pc->message["price_changes"]}});
  }
  if (r.path == "/status" && r.method == "POST") {
    auto j = zr::json::parse_strict(r.body);
    if (!j) return error_answer(400, j.error());
    if (auto set = set_status_copy(sim.status_copy, *j); !set) return error_answer(422, set.error());
    return json_answer(200, Json::object());
  }
  if (r.path == "/user-events-first" && r.method == "POST") {
    auto j = zr::json::parse_strict(r.body);
    if (!j || !j->is_object() || !j->contains("on") || !(*j)["on"].is_boolean())
      return error_answer(422, "expected {\"on\": true|false}");
    sim.user_events_first = (*j)["on"].get<bool>();
    return json_answer(200, Json::object());
  }
  if (r.path == "/refusals" && r.method == "DELETE") {
    sim.armed.clear();
    return json_answer(200, Json::object());
  }
  if (r.path == "/received" && r.method == "GET") {
    Json list = Json::array();
    for (const auto& [index, texts] : sim.market_received)
      list.push_back({{"index", index}, {"texts", Json(std::vector<std::string>(texts.begin(), texts.end()))}});
    return json_answer(200, {{"market", list}});
  }
  if (r.path == "/eula-acceptances" && r.method == "GET") {
    const auto& list = sim.maker.eula_acceptances;
    return json_answer(200, {{"acceptances", Json(std::vector<Json>(list.begin(), list.end()))}});
  }
  if (r.path == "/modes" && r.method == "GET") return json_answer(200, modes_json(sim.maker.modes));
  if (r.path == "/tiers" && r.method == "POST") return set_taker_tier(sim.maker, r);
  if ((r.path == "/identity/expire-tokens" && r.method == "POST") || (r.path == "/identity" && r.method == "GET"))
    return identity_control(sim.maker, r);
  if (r.path == "/ledger" && r.method == "POST") return set_wallet_funds(sim.trading, r);
  if (r.path == "/event-state" && r.method == "POST")
    return sim.exchange.live_scores().set_event_state(sim.scenario, r);
  if (r.path == "/football-score" && r.method == "POST")
    return sim.exchange.live_scores().set_football(sim.scenario, r);
  if (r.path == "/tennis-score" && r.method == "POST") return sim.exchange.live_scores().set_tennis(sim.scenario, r);
  if (r.path == "/tennis-list" && r.method == "POST") return sim.exchange.live_scores().set_tennis_list(r);
  if (r.path == "/tennis-price" && r.method == "POST")
    return sim.exchange.live_scores().set_tennis_price(sim.scenario, r);
  if (r.path == "/activity" && r.method == "POST") {
    if (!sim.accounts) return error_answer(404, "this scenario seeds no account activity");
    return sim.accounts->append(r, sim.exchange.now_ms());
  }
  if (r.path == "/modes" && r.method == "POST") {
    auto j = zr::json::parse_strict(r.body);
    if (!j) return error_answer(400, j.error());
    if (auto applied = apply_modes(sim.maker.modes, *j); !applied) return error_answer(422, applied.error());
    return json_answer(200, modes_json(sim.maker.modes));
  }
  if (r.path == "/received-http" && r.method == "GET") {
    const std::string* service = r.first("service");
    // These are the services whose requests note_http keeps; any other name is refused instead of
    // answered with an empty list.
    if (!service || (*service != "identity" && *service != "aux" && *service != "data" && *service != "relayer"))
      return error_answer(422, "service: expected identity, aux, data or relayer");
    const auto& list = sim.received_http[*service];
    return json_answer(200, {{"requests", Json(std::vector<Json>(list.begin(), list.end()))}});
  }
  if (r.path == "/requests" && r.method == "GET") {
    // Splits each key at its first colon: "gamma:/events" becomes the entry "/events" under
    // "gamma", and "clob:POST /order" the entry "POST /order" under "clob". Those two groups are
    // present even when empty.
    const auto by_service = [](const std::map<std::string, int>& table) {
      Json counts = {{"clob", Json::object()}, {"gamma", Json::object()}};
      for (const auto& [key, n] : table) {
        const auto colon = key.find(':');
        counts[key.substr(0, colon)][key.substr(colon + 1)] = n;
      }
      return counts;
    };
    return json_answer(200,
                       {{"requests", by_service(sim.http_requests)}, {"methods", by_service(sim.method_requests)}});
  }
  if (r.path == "/requests" && r.method == "DELETE") {
    // Knobs meant for the n-th request read the same counts, so after this the next request on a
    // path is the first again.
    sim.http_requests.clear();
    sim.method_requests.clear();
    return json_answer(200, Json::object());
  }
  if (r.path == "/relay-submits" && r.method == "GET")
    return json_answer(200, {{"submits", sim.relayer.submits_json()}});
  if (r.path == "/preflight-reports" && r.method == "GET")
    return json_answer(200, {{"reports", sim.relayer.preflight_reports()}});
  if (r.path == "/stats" && r.method == "GET") {
    int market = 0, user = 0;
    for (auto& s : sim.live_sessions()) (s->market() ? market : user)++;
    // The two paths are listed with 0 in advance, so a test can read them before the first
    // request.
    Json aux = {{"/tennis", 0}, {"/score", 0}};
    for (const auto& [path, n] : sim.aux_requests) aux[path] = n;
    return json_answer(200, {{"market_connections", market},
                             {"user_connections", user},
                             {"dropped_slow_clients", sim.dropped_slow},
                             {"user_auths", sim.user_auths},
                             {"aux_requests", aux},
                             {"live_requests", sim.live_requests},
                             {"widget_requests", sim.widget_requests},
                             {"rpc_requests", sim.rpc_requests},
                             {"auth",
                              {{"l1_ok", sim.trading.auth_counts().l1_ok},
                               {"l1_refused", sim.trading.auth_counts().l1_refused},
                               {"l2_ok", sim.trading.auth_counts().l2_ok},
                               {"l2_refused", sim.trading.auth_counts().l2_refused}}}});
  }
  return error_answer(404, "not found");
}

// ---------------------------------------------------------------------------
// HTTP over TLS, every port; upgrades on the WebSocket port

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  // One accepted connection of any port. The steps follow one another by callbacks: handshake,
  // read, answer, and then the next read as long as the client keeps the connection. The WebSocket
  // ports leave this loop by moving the stream into a session of their own.
  HttpSession(tcp::socket&& socket, ssl::context& tls, Sim& sim, Service svc)
      : stream_(std::move(socket), tls), sim_(sim), svc_(svc), lag_timer_(sim.io) {}

  void start() {
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(30));
    stream_.async_handshake(ssl::stream_base::server, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;  // a client that does not trust the CA ends here
      self->do_read();
    });
  }

 private:
  void do_read() {
    // Starts each request from an empty message, so no header or body of the one before is carried
    // over.
    req_ = {};
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(60));
    http::async_read(stream_, buf_, req_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    // Covers the client closing the connection between requests as well as a timeout or a broken
    // request.
    if (ec) return shutdown();
    if (svc_ == Service::ws) return upgrade();
    if (svc_ == Service::live_data) return upgrade_live_data();
    const auto target = req_.target();
    auto parsed =
        parse_target(std::string(req_.method_string()), std::string_view(target.data(), target.size()), req_.body());
    HttpAnswer answer;
    int lag_ms = 0;
    if (!parsed) {
      answer = error_answer(400, parsed.error());
    } else {
      HttpRequest& r = *parsed;
      r.origin = std::string(req_[http::field::origin]);
      r.request_headers = std::string(req_[http::field::access_control_request_headers]);
      // The headers are copied as a list of pairs, so a header sent twice appears twice.
      for (const auto& field : req_)
        r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      answer = answer_for(r, lag_ms);
    }
    respond(std::move(answer), lag_ms);
  }

  // Chooses the answer by the port's service and returns a delay through `lag_ms`, which respond
  // waits out. Branches that return early skip the CORS headers at the end or add them on their
  // own.
  HttpAnswer answer_for(const HttpRequest& r, int& lag_ms) {
    if (svc_ == Service::control) return control_answer(sim_, r);
    if (svc_ == Service::identity) {
      sim_.note_http("identity", r);
      return maker_request("identity", r, [&] { return identity_answer(sim_.maker, sim_.trading, sim_.exchange, r); });
    }
    if (svc_ == Service::aux) {
      sim_.note_http("aux", r);
      return maker_request("aux", r, [&] { return aux_answer(sim_.maker, sim_.trading, sim_.exchange, r); });
    }
    if (svc_ == Service::live) {
      // Handled before the counters and knobs, so a browser's preflight neither uses up an n-th
      // request nor meets a fault.
      if (is_preflight(r)) return preflight_answer(sim_.scenario, r);
      if (is_mapping_path(r.path)) ++sim_.live_requests;
      HttpAnswer a = maker_request("live", r, [&] { return live_feed_answer(sim_.scenario, r); });
      add_cors(sim_.scenario, r, a);
      return a;
    }
    if (svc_ == Service::widgets) {
      ++sim_.widget_requests;
      return maker_request("widgets", r, [&] { return widget_loader_answer(r); });
    }
    if (svc_ == Service::relayer) {
      sim_.note_http("relayer", r);
      // The relayer's own port and the gateway's /relayer path share one relayer but answer
      // through different functions.
      return sim_.relayer.own_answer(r);
    }
    if (svc_ == Service::releases) {
      // Fetched by the back end only: no CORS.
      int chunk_ms = 0;
      // The pause comes back through `chunk_ms`; a value above 0 makes respond send the body in
      // timed pieces.
      HttpAnswer a = release_answer(sim_.releases, r, chunk_ms);
      a.paced_ms = chunk_ms;
      return a;
    }
    if (svc_ == Service::images) {
      // Fetched by the back end only: no CORS.
      ++sim_.http_requests["images:" + r.path];
      for (const Knob& k : sim_.knobs)
        if (k.service == "images" && k.path == r.path && k.action == KnobAction::lag)
          lag_ms = std::max(lag_ms, k.lag_ms);
      return image_storage_answer(sim_.pictures, r);
    }
    // The rest are fetched by the page too.
    if (svc_ != Service::gamma && svc_ != Service::clob && is_preflight(r)) return preflight_answer(sim_.scenario, r);
    HttpAnswer a;
    if (svc_ == Service::data) {
      sim_.note_http("data", r);
      const int nth = ++sim_.http_requests["data:" + r.path];
      const Knob* status = nullptr;
      for (const Knob& k : sim_.knobs) {
        // A knob must name the service here, because an empty service means gamma or clob. The
        // request number starts at 1, and `nth` at 0 matches each request.
        if (k.service != "data" || k.path != r.path || (k.nth && k.nth != nth)) continue;
        if (!k.condition.empty() && !asks_condition(r, k.condition)) continue;
        // The longest of several matching lags applies, while among status knobs the first one
        // wins.
        if (k.action == KnobAction::lag) lag_ms = std::max(lag_ms, k.lag_ms);
        if (k.action == KnobAction::status && !status) status = &k;
      }
      const DataWorld world{sim_.chain, sim_.maker.modes, sim_.history, sim_.accounts.get(), &sim_.prints};
      a = status ? status_knob_answer(*status) : data_answer(sim_.trading, sim_.exchange, r, &world);
    } else if (svc_ == Service::site && r.path == "/api/crypto/crypto-price" && sim_.scenario.crypto_boards) {
      a = r.method == "GET" ? crypto_price_answer(sim_.live_walk, r, sim_.live_knobs.crypto_price_status)
                            : error_answer(405, "method not allowed");
    } else if (svc_ == Service::site) {
      a = site_answer(sim_.maker, r);
    } else if (svc_ == Service::status_page) {
      a = status_page_answer(sim_.status_copy, r);
    } else if (svc_ == Service::rpc || svc_ == Service::rpc2 || svc_ == Service::rpc3) {
      // The second and third node are known by their port; on the first port the path tells which
      // node is meant.
      const std::string node = svc_ == Service::rpc2 ? "rpc2" : svc_ == Service::rpc3 ? "rpc3" : rpc_node_of(r.path);
      ++sim_.rpc_requests[node];
      const std::string& mode = rpc_mode_of(sim_.maker.modes, node);
      // A hung node answers after every client has given up on it.
      lag_ms = mode == "hang" ? kHangMs : sim_.maker.modes.rpc_lag_ms;
      // A relayed call whose effect was due meanwhile has landed.
      sim_.relayer.advance();
      a = sim_.chain.rpc_answer(r, sim_.maker.modes, mode, node);
    } else if (svc_ == Service::gateway) {
      a = gateway_request(r, lag_ms);
    } else {
      // Returned directly because exchange_request adds the CORS headers itself.
      return exchange_request(r, lag_ms);
    }
    add_cors(sim_.scenario, r, a);
    return a;
  }

  // The identity API's or aux host's answer under the knobs of that service:
  // a redirect or a raw answer in its place, more Set-Cookie values, a cut body.
  template <typename MakeAnswer>
  HttpAnswer maker_request(const std::string& service, const HttpRequest& r, MakeAnswer make_answer) {
    // Counted before the knobs are read, so `nth` at 1 means this service's first request on the
    // path.
    const int nth = ++sim_.http_requests[service + ":" + r.path];
    const Knob* instead = nullptr;
    std::vector<const Knob*> cookies;
    bool truncate = false;
    for (const Knob& k : sim_.knobs) {
      if (k.service != service || k.path != r.path || (k.nth && k.nth != nth)) continue;
      // The first redirect or raw knob stands in for the answer, and make_answer is then not
      // called: the request has no effect on the service. A lose_answer knob differs in that the
      // request is carried out.
      if ((k.action == KnobAction::redirect || k.action == KnobAction::raw) && !instead) instead = &k;
      if (k.action == KnobAction::set_cookie) cookies.push_back(&k);
      if (k.action == KnobAction::truncate_body) truncate = true;
    }
    HttpAnswer a;
    if (!instead) {
      a = make_answer();
    } else if (instead->action == KnobAction::redirect) {
      a.status = instead->status;
      a.headers.emplace_back("Location", instead->location);
    } else {
      a.status = instead->status;
      a.body = instead->raw_body;
      if (!instead->content_type.empty()) a.headers.emplace_back("Content-Type", instead->content_type);
    }
    // Added to whichever answer was chosen, redirects included, and each value as a header of its
    // own.
    for (const Knob* k : cookies)
      for (const std::string& value : k->cookies) a.headers.emplace_back("Set-Cookie", value);
    // Only marks the answer; respond does the cutting when it sends it.
    a.truncated = truncate;
    return a;
  }

  // The gateway: /clob/* is the CLOB itself (same engine, same keys; the
  // path under /clob is what a client signs), /relayer/* the shared relayer.
  HttpAnswer gateway_request(const HttpRequest& r, int& lag_ms) {
    // Matches the prefix itself or a path below it: "/clob" and "/clob/book" are under "/clob",
    // but "/clobber" is not.
    auto under = [&](const std::string& prefix) { return r.path == prefix || r.path.rfind(prefix + "/", 0) == 0; };
    if (under("/relayer")) {
      sim_.note_http("relayer", r);
      HttpRequest inner = r;
      // Takes off the eight characters of "/relayer", so "/relayer/submit" becomes "/submit" and
      // the bare prefix "/".
      inner.path = r.path.size() > 8 ? r.path.substr(8) : "/";
      return sim_.relayer.shared_answer(inner);
    }
    if (is_board_path(r.path)) return board_request(r, lag_ms);
    if (r.path == kStatusCopyPath && r.method == "GET") {
      for (const Knob& k : sim_.knobs)
        if (k.path == r.path && (k.service.empty() || k.service == "gateway") && k.action == KnobAction::status)
          return status_knob_answer(k);
      return status_copy_answer(sim_.status_copy, wall_now_ms());
    }
    // The gateway's own paths are tried before /clob; no value means that the path is not one of
    // them.
    if (auto own = gateway_answer(sim_.maker, sim_.exchange, r)) return *own;
    if (!under("/clob")) return error_answer(404, "not found");
    // With this mode set, requests under /clob get the error and do not reach the engine. The code
    // must be one that gateway_error_codes lists, because at() throws for any other.
    if (const std::string& code = sim_.maker.modes.gateway_error; !code.empty())
      return json_answer(gateway_error_codes().at(code), {{"error", "gateway: " + code}, {"code", code}});
    HttpRequest inner = r;
    // Takes off the five characters of "/clob", so "/clob/order" becomes "/order", the path that
    // the client has signed.
    inner.path = r.path.size() > 5 ? r.path.substr(5) : "/";
    // Switched for the length of the call, so that the request is counted, faulted and answered as
    // one to the CLOB port. It has to be set back, since the next request on this connection is
    // again one to the gateway.
    svc_ = Service::clob;
    HttpAnswer a = exchange_request(inner, lag_ms);
    svc_ = Service::gateway;
    return a;
  }

  // The gateway's boards, under the knobs of service "gateway" (or of none).
  HttpAnswer board_request(const HttpRequest& r, int& lag_ms) {
    const int nth = ++sim_.http_requests["gateway:" + r.path];
    BoardOptions options;
    for (const Knob& k : sim_.knobs) {
      if (k.path != r.path || (!k.service.empty() && k.service != "gateway") || (k.nth && k.nth != nth)) continue;
      if (k.action == KnobAction::lag) lag_ms = k.lag_ms;
      // Returns at once, so knobs later in the list are not read; a lag found before it still
      // applies.
      if (k.action == KnobAction::status) return status_knob_answer(k);
      if (k.action == KnobAction::board) {
        // A later board knob overwrites an earlier one's settings.
        options.complete = k.complete;
        options.generated_ago_ms = k.generated_ago_ms;
      }
    }
    return board_answer(sim_.exchange, options, r);
  }

  HttpAnswer exchange_request(const HttpRequest& r, int& lag_ms) {
    const std::string service = svc_ == Service::gamma ? "gamma" : "clob";
    // Comes before the counters, so preflights do not disturb the n-th request that a knob waits
    // for.
    if (is_preflight(r)) return preflight_answer(sim_.scenario, r);
    const int nth = ++sim_.http_requests[service + ":" + r.path];
    ++sim_.method_requests[service + ":" + r.method + " " + r.path];
    const Knob* status = nullptr;
    const Knob* lose = nullptr;
    for (const Knob& k : sim_.knobs) {
      if (k.path != r.path || (!k.service.empty() && k.service != service) || (k.nth && k.nth != nth)) continue;
      if (k.action == KnobAction::lag) lag_ms = k.lag_ms;
      // For status and lose_answer the first matching knob counts, whereas for the lag above the
      // last one does.
      if (k.action == KnobAction::status && !status) status = &k;
      if (k.action == KnobAction::lose_answer && !lose) lose = &k;
    }
    HttpAnswer a;
    const Json* preset = nullptr;
    if (svc_ == Service::clob)
      for (auto& armed : sim_.armed) {
        if (armed.path != r.path || armed.remaining <= 0) continue;
        // One armed entry is used per request, the first for this path. Two entries on a path
        // therefore act one after the other, and one armed with a count of 3 refuses the next
        // three requests.
        --armed.remaining;
        for (const Json& p : refusal_presets())
          if (p.value("name", "") == armed.preset) preset = &p;
        break;
      }
    std::erase_if(sim_.armed, [](const Sim::Armed& armed) { return armed.remaining <= 0; });
    // A preset goes before a status knob, and both go before the real answer. In either case the
    // engine does not see the request, so a refused order leaves no trace in the book.
    if (preset) {
      a = preset_answer(*preset);
    } else if (status) {
      a = status_knob_answer(*status);
    } else if (svc_ == Service::gamma) {
      a = gamma_answer(sim_.exchange, r);
      // Asked only after gamma itself has no such event: the part after the eight characters of
      // "/events/" is then tried as a crypto target event.
      if (sim_.scenario.crypto_boards && a.status == 404 && r.path.rfind("/events/", 0) == 0)
        if (Json e = crypto_target_event(sim_.exchange, sim_.live_walk, r.path.substr(8), wall_now_ms()); !e.is_null())
          a = json_answer(200, e);
      // Applies to the other successful gamma answers; the /events list is handled below, where
      // events are added to it.
      if (sim_.scenario.crypto_boards && a.status == 200 && r.path != "/events") {
        if (auto parsed = zr::json::parse_strict(a.body)) {
          name_crypto_windows(*parsed, crypto_window_slugs(sim_.exchange, wall_now_ms()));
          a = json_answer(200, *parsed);
        }
      }
      if (sim_.scenario.crypto_boards && a.status == 200 && r.path == "/events") {
        auto extra = asked_crypto_events(sim_.exchange, sim_.live_walk, r, wall_now_ms(), &sim_.crypto_settled);
        for (Json& e : asked_crypto_target_events(sim_.exchange, sim_.live_walk, r, wall_now_ms()))
          extra.push_back(std::move(e));
        // Without crypto events to add, gamma's answer goes out as it was, not parsed and written
        // again.
        if (!extra.empty()) {
          auto parsed = zr::json::parse_strict(a.body);
          Json page = parsed && parsed->is_array() ? *parsed : Json::array();
          for (Json& e : extra) page.push_back(std::move(e));
          a = json_answer(200, page);
        }
      }
    } else if (auto priv = sim_.trading.answer(r)) {
      // Book changes go out at once; the owners' events follow the answer.
      sim_.broadcast(priv->market);
      // By default the owners' events wait in pending_user_ until the answer has been written. The
      // switch lets them go out first, for a client that hears of its order on the user channel
      // before the HTTP answer arrives.
      if (sim_.user_events_first)
        sim_.deliver_user(priv->user);
      else
        pending_user_ = std::move(priv->user);
      a = std::move(priv->answer);
    } else {
      a = clob_answer(sim_.exchange, r);
    }
    // The request has had its effect; only its answer goes astray.
    if (lose && !preset && !status) {
      // A lag here delays the answer of a request already carried out, and the longer of this and
      // a lag knob's applies. Without a status the true answer is sent, only late.
      if (lose->lag_ms) lag_ms = std::max(lag_ms, lose->lag_ms);
      if (lose->status) a = lost_answer(*lose);
    }
    add_cors(sim_.scenario, r, a);
    return a;
  }

  void respond(HttpAnswer answer, int lag_ms) {
    if (answer.status == 0) {
      // A service that is "down": the connection is taken and never answered.
      lag_timer_.expires_after(std::chrono::seconds(30));
      lag_timer_.async_wait([self = shared_from_this()](beast::error_code) { self->shutdown(); });
      return;
    }
    // These three forms write their own bytes and close the connection afterwards, since what they
    // send is cut short or paced in a way a normal response is not.
    if (answer.declared_only != 0) return send_head_only(answer, lag_ms);
    if (answer.truncated) return send_truncated(answer, lag_ms);
    if (answer.paced_ms > 0) return send_paced(answer);
    // Shared with the write's handler, because the response must stay in memory until the write
    // has finished.
    auto res =
        std::make_shared<http::response<http::string_body>>(static_cast<http::status>(answer.status), req_.version());
    res->set(http::field::server, "exchange-sim");
    // insert keeps a header that is already there, so several Set-Cookie values all go out, where
    // set would leave only the last.
    for (const auto& [k, v] : answer.headers) res->insert(k, v);
    res->body() = std::move(answer.body);
    res->keep_alive(req_.keep_alive());
    if (answer.chunked) {
      res->chunked(true);
    } else {
      // Works out the Content-Length from the body; a chunked answer leaves it out.
      res->prepare_payload();
    }
    auto send = [self = shared_from_this(), res] {
      http::async_write(self->stream_, *res, [self, res](beast::error_code ec, std::size_t) {
        // Delivered after the write, even if that failed, since the order has had its effect by
        // then. The exchange leaves the list empty, so the next request on this connection does
        // not send the events again.
        self->sim_.deliver_user(std::exchange(self->pending_user_, {}));
        if (ec || !res->keep_alive()) return self->shutdown();
        self->do_read();
      });
    };
    if (lag_ms <= 0) return send();
    lag_timer_.expires_after(std::chrono::milliseconds(lag_ms));
    lag_timer_.async_wait([send](beast::error_code ec) {
      if (!ec) send();
    });
  }

  // A head that declares a body no byte of which follows; then the
  // connection closes.
  void send_head_only(const HttpAnswer& answer, int lag_ms) {
    send_then_close(std::make_shared<std::string>("HTTP/1.1 " + std::to_string(answer.status) +
                                                  " OK\r\nServer: exchange-sim\r\nContent-Type: image/png\r\n"
                                                  "Content-Length: " +
                                                  std::to_string(answer.declared_only) + "\r\n\r\n"),
                    lag_ms);
  }

  // The answer's head, declaring its whole body, and the first half of that
  // body; then the connection closes.
  void send_truncated(const HttpAnswer& answer, int lag_ms) {
    // Written by hand because the declared length and the bytes sent must differ: a body of 101
    // bytes is declared as 101 and 50 are sent.
    auto text = std::make_shared<std::string>(
        "HTTP/1.1 " + std::to_string(answer.status) + " " +
        std::string(http::obsolete_reason(static_cast<http::status>(answer.status))) + "\r\nServer: exchange-sim\r\n");
    for (const auto& [name, value] : answer.headers) *text += name + ": " + value + "\r\n";
    *text += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n\r\n";
    *text += answer.body.substr(0, answer.body.size() / 2);
    send_then_close(std::move(text), lag_ms);
  }

  // The head declaring the whole body, then the body in eight pieces
  // `paced_ms` apart; then the connection closes.
  void send_paced(const HttpAnswer& answer) {
    auto head =
        std::make_shared<std::string>("HTTP/1.1 " + std::to_string(answer.status) + " OK\r\nServer: exchange-sim\r\n");
    for (const auto& [name, value] : answer.headers) *head += name + ": " + value + "\r\n";
    *head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    auto body = std::make_shared<std::string>(answer.body);
    // An eighth of the body, rounded up and at least one byte. 1,000 bytes go as eight pieces of
    // 125; a short body can take fewer, as 10 bytes go in five pieces of 2.
    const std::size_t piece = std::max<std::size_t>(1, (body->size() + 7) / 8);
    net::async_write(
        stream_, net::buffer(*head),
        [self = shared_from_this(), head, body, piece, ms = answer.paced_ms](beast::error_code ec, std::size_t) {
          if (ec) return self->shutdown();
          self->send_piece(body, 0, piece, ms);
        });
  }

  void send_piece(std::shared_ptr<std::string> body, std::size_t at, std::size_t piece, int ms) {
    // Every piece written leads back here with `at` moved on, so the end of the body closes the
    // connection. An empty body does so straight after the head.
    if (at >= body->size()) return shutdown();
    lag_timer_.expires_after(std::chrono::milliseconds(ms));
    lag_timer_.async_wait([self = shared_from_this(), body, at, piece, ms](beast::error_code ec) {
      if (ec) return self->shutdown();
      // The last piece is what is left, which may be shorter than the others.
      const std::size_t n = std::min(piece, body->size() - at);
      net::async_write(self->stream_, net::buffer(body->data() + at, n),
                       [self, body, at, n, piece, ms](beast::error_code wec, std::size_t) {
                         if (wec) return self->shutdown();
                         self->send_piece(body, at + n, piece, ms);
                       });
    });
  }

  // The text is shared by the timer's and the write's handler and so lives until it has been sent.
  // The connection closes whether the write worked or not.
  void send_then_close(std::shared_ptr<std::string> text, int lag_ms) {
    auto send = [self = shared_from_this(), text] {
      net::async_write(self->stream_, net::buffer(*text),
                       [self, text](beast::error_code, std::size_t) { self->shutdown(); });
    };
    if (lag_ms <= 0) return send();
    lag_timer_.expires_after(std::chrono::milliseconds(lag_ms));
    lag_timer_.async_wait([send](beast::error_code ec) {
      if (!ec) send();
    });
  }

  void upgrade() {
    const std::string path(req_.target().substr(0, req_.target().find('?')));
    if (!websocket::is_upgrade(req_) || (path != "/ws/market" && path != "/ws/user")) {
      respond(error_answer(404, "not a WebSocket path"), 0);
      return;
    }
    // The index is taken before the refusal is tested, so a refused attempt uses one up. A
    // refuse_handshake knob for index 0 turns the first attempt away, and the client's retry,
    // index 1, gets through.
    const int index = sim_.ws_connections[path]++;
    for (const Knob& k : sim_.knobs) {
      if (k.action != KnobAction::refuse_handshake || k.path != path || (k.index && *k.index != index)) continue;
      // Makes respond close the connection after the refusal instead of waiting for another
      // request.
      req_.keep_alive(false);
      respond(error_answer(k.status, k.reason.empty() ? "handshake refused" : k.reason), 0);
      return;
    }
    // The TCP stream's deadline from the read would otherwise go on and end the WebSocket; the
    // session sets the WebSocket layer's own timeouts.
    beast::get_lowest_layer(stream_).expires_never();
    // The stream is moved away, so this object must not use it any more. It starts no further
    // operation and is freed when its handler returns.
    auto session = std::make_shared<WsSession>(std::move(stream_), sim_, path, index);
    sim_.sessions.push_back(session);
    session->start(std::move(req_));
  }

  // The live-data service: the plain feed at the root, the authenticated one at "/ws".
  void upgrade_live_data() {
    const std::string path(req_.target().substr(0, req_.target().find('?')));
    if (!websocket::is_upgrade(req_) || (path != "/" && path != "/ws")) {
      respond(error_answer(404, "not a live-data path"), 0);
      return;
    }
    ++sim_.live_data_connections[path];
    // As in upgrade, the deadline must be lifted before the stream changes hands.
    beast::get_lowest_layer(stream_).expires_never();
    auto session = std::make_shared<LiveSession>(std::move(stream_), sim_, path == "/ws");
    sim_.live_data_sessions.push_back(session);
    session->start(std::move(req_));
  }

  void shutdown() {
    // Allows two seconds for the TLS closing exchange, so a peer that does not answer cannot hold
    // the connection; then the socket is closed either way.
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(2));
    stream_.async_shutdown(
        [self = shared_from_this()](beast::error_code) { beast::get_lowest_layer(self->stream_).close(); });
  }

  TlsStream stream_;
  beast::flat_buffer buf_;
  http::request<http::string_body> req_;
  Sim& sim_;
  // The service of the port, except while gateway_request passes a request on to the CLOB.
  Service svc_;
  net::steady_timer lag_timer_;
  // Private events of the request being answered, held back until its answer is out.
  std::vector<UserEvent> pending_user_;
};

// ---------------------------------------------------------------------------
// Listening

struct Listener {
  tcp::acceptor acceptor;
  Service svc;
};

// Each step runs only if those before it worked, so `ec` keeps the first error. The socket is
// closed again on failure.
Result<void> bind_one(tcp::acceptor& a, const tcp::endpoint& ep) {
  beast::error_code ec;
  a.open(ep.protocol(), ec);
  // Keeps the IPv6 socket to its own family, so it does not compete with the IPv4 listener on the
  // same port number.
  if (!ec && ep.protocol() == tcp::v6()) a.set_option(net::ip::v6_only(true), ec);
  if (!ec) a.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(ep, ec);
  if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    beast::error_code ignored;
    a.close(ignored);
    // bind_service compares these words to choose between giving up, going on without IPv6 and
    // trying another port, so they have to stay the same in both places.
    if (ec == net::error::address_in_use) return fail("in use");
    if (ec == boost::system::errc::address_not_available || ec == net::error::address_family_not_supported)
      return fail("unavailable");
    return fail(ec.message());
  }
  return {};
}

// Both loopback families on one port number, since a client may reach
// "localhost" over either.
Result<int> bind_service(net::io_context& io, int port, Service svc, std::vector<std::unique_ptr<Listener>>& out) {
  const auto v4 = net::ip::make_address("127.0.0.1");
  const auto v6 = net::ip::make_address("::1");
  // With port 0 the system picks a free port on IPv4 and the same number is then asked for on
  // IPv6. If it is taken there, both listeners are closed at the end of the round and another is
  // tried, up to 50 times.
  for (int attempt = 0; attempt < 50; ++attempt) {
    auto l4 = std::make_unique<Listener>(Listener{tcp::acceptor(io), svc});
    auto r4 = bind_one(l4->acceptor, {v4, static_cast<unsigned short>(port)});
    if (!r4) {
      if (port && r4.error() == "in use") return fail("port " + std::to_string(port) + " in use");
      return fail("port " + std::to_string(port) + ": " + r4.error());
    }
    const int bound = l4->acceptor.local_endpoint().port();
    auto l6 = std::make_unique<Listener>(Listener{tcp::acceptor(io), svc});
    auto r6 = bind_one(l6->acceptor, {v6, static_cast<unsigned short>(bound)});
    if (r6) {
      out.push_back(std::move(l4));
      out.push_back(std::move(l6));
      return bound;
    }
    // A machine without IPv6 loopback is still served, on IPv4 alone.
    if (r6.error() == "unavailable") {
      log_line("no IPv6 loopback; serving 127.0.0.1 only on port " + std::to_string(bound));
      out.push_back(std::move(l4));
      return bound;
    }
    // A fixed port allows no other choice, so there is no second round.
    if (port) return fail("port " + std::to_string(port) + " in use");
    // A free IPv4 port that is taken on IPv6: try another.
  }
  return fail("no free port pair on 127.0.0.1 and ::1");
}

}  // namespace

// The declaration order matters: io comes first, so it is built before and destroyed after the
// timers, sockets and acceptors that belong to it.
struct Server::Impl {
  explicit Impl(const Scenario& s) : tls(ssl::context::tls_server), sim(io, s) {}

  net::io_context io{1};
  ssl::context tls;
  Sim sim;
  // Held by pointer, so that a listener keeps its address when the list grows; accept's handlers
  // refer to it.
  std::vector<std::unique_ptr<Listener>> listeners;
  Ports ports;

  void accept(Listener& l) {
    l.acceptor.async_accept([this, &l](beast::error_code ec, tcp::socket socket) {
      // The acceptor has been closed, so the chain of accepts ends. After any other error the next
      // accept is started all the same.
      if (ec == net::error::operation_aborted) return;
      if (!ec) {
        beast::error_code ignored;
        // Sends small frames at once instead of letting TCP gather them, which would blur the
        // timing between frames.
        socket.set_option(tcp::no_delay(true), ignored);
        // A fixed kernel buffer keeps what one stalled reader can hold bounded;
        // the frame queue above it is bounded too.
        socket.set_option(net::socket_base::send_buffer_size(256 * 1024), ignored);
        std::make_shared<HttpSession>(std::move(socket), tls, sim, l.svc)->start();
      }
      accept(l);
    });
  }
};

Result<Ports> fixed_ports() {
  auto j = zr::json::parse_strict(kPortsTable);
  if (!j || !j->is_object()) return fail("ports table is not a JSON object");
  Ports p;
  // Pairs each key of the table with the field it fills. All keys are required, and the first that
  // is missing or outside 1 to 65535 ends the reading with an error.
  for (auto [key, slot] :
       {std::pair{"ws", &p.ws}, std::pair{"gamma", &p.gamma}, std::pair{"clob", &p.clob},
        std::pair{"control", &p.control}, std::pair{"data", &p.data}, std::pair{"gateway", &p.gateway},
        std::pair{"identity", &p.identity}, std::pair{"aux", &p.aux}, std::pair{"site", &p.site},
        std::pair{"relayer", &p.relayer}, std::pair{"rpc", &p.rpc}, std::pair{"status", &p.status},
        std::pair{"images", &p.images}, std::pair{"livedata", &p.livedata}, std::pair{"live", &p.live},
        std::pair{"widgets", &p.widgets}, std::pair{"releases", &p.releases}, std::pair{"rpc2", &p.rpc2},
        std::pair{"rpc3", &p.rpc3}}) {
    auto it = j->find(key);
    if (it == j->end() || !it->is_number_integer() || *it < 1 || *it > 65535)
      return fail(std::string("ports table: ") + key + " is not a port");
    *slot = it->get<int>();
  }
  return p;
}

// Names the ports by the same keys that the fixed table uses, so the two can be compared or
// exchanged.
std::string ports_json(const Ports& p) {
  Json j = {{"aux", p.aux},           {"clob", p.clob},         {"control", p.control},   {"data", p.data},
            {"gamma", p.gamma},       {"gateway", p.gateway},   {"identity", p.identity}, {"images", p.images},
            {"live", p.live},         {"livedata", p.livedata}, {"relayer", p.relayer},   {"rpc", p.rpc},
            {"status", p.status},     {"site", p.site},         {"widgets", p.widgets},   {"ws", p.ws},
            {"releases", p.releases}, {"rpc2", p.rpc2},         {"rpc3", p.rpc3}};
  return j.dump();
}

// Maps host names to the ports that stand for them; the two aux hosts share one port.
std::string hosts_json(const Ports& p) {
  return Json{{kIdentityHost, p.identity}, {kAuxHost, p.aux}, {kAuxSiteHost, p.aux}, {kImageStorageHost, p.images}}
      .dump();
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, as destroying the pointer to it requires.
Server::~Server() = default;

// Sets up TLS, binds every service and only then begins to accept. On a failure the half-built
// state is destroyed on return, which closes the ports already bound. A null `fixed` makes each
// service take a free port.
Result<std::unique_ptr<Server>> Server::start(const Scenario& s, const RunCertificates& certs, const Ports* fixed) {
  auto impl = std::make_unique<Impl>(s);
  SSL_CTX* ctx = impl->tls.native_handle();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
  // This list governs TLS 1.2; the suites of TLS 1.3 are set separately and keep their defaults.
  // The names here need a certificate with an ECDSA key.
  SSL_CTX_set_cipher_list(ctx,
                          "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
                          "ECDHE-ECDSA-CHACHA20-POLY1305");
  SSL_CTX_set1_groups_list(ctx, "X25519:P-256:P-384");
  beast::error_code ec;
  impl->tls.use_certificate_chain(net::buffer(certs.server_cert_pem), ec);
  if (!ec) impl->tls.use_private_key(net::buffer(certs.server_key_pem), ssl::context::pem, ec);
  if (ec) return fail("TLS set-up failed: " + ec.message());

  // Ties each service to its field of Ports, so one loop can both read a fixed number and store
  // the bound one. A service missing from this table would have no listener.
  const std::pair<Service, int Ports::*> services[] = {{Service::ws, &Ports::ws},
                                                       {Service::gamma, &Ports::gamma},
                                                       {Service::clob, &Ports::clob},
                                                       {Service::control, &Ports::control},
                                                       {Service::data, &Ports::data},
                                                       {Service::gateway, &Ports::gateway},
                                                       {Service::identity, &Ports::identity},
                                                       {Service::aux, &Ports::aux},
                                                       {Service::site, &Ports::site},
                                                       {Service::relayer, &Ports::relayer},
                                                       {Service::rpc, &Ports::rpc},
                                                       {Service::rpc2, &Ports::rpc2},
                                                       {Service::rpc3, &Ports::rpc3},
                                                       {Service::status_page, &Ports::status},
                                                       {Service::images, &Ports::images},
                                                       {Service::live_data, &Ports::livedata},
                                                       {Service::live, &Ports::live},
                                                       {Service::widgets, &Ports::widgets},
                                                       {Service::releases, &Ports::releases}};
  for (const auto& [svc, member] : services) {
    auto bound = bind_service(impl->io, fixed ? fixed->*member : 0, svc, impl->listeners);
    if (!bound) return fail(bound.error());
    impl->ports.*member = *bound;
  }
  // Known only after binding when the port was chosen by the system, so it is filled in before the
  // first connection is accepted.
  impl->sim.releases.port = impl->ports.releases;
  for (auto& l : impl->listeners) impl->accept(*l);
  // Gives start_walk the due time it counts from, so the first step comes one interval from now.
  impl->sim.walk_timer.expires_after(std::chrono::milliseconds(0));
  impl->sim.start_walk();
  impl->sim.start_live_walk();
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Ports Server::ports() const { return impl_->ports; }

std::string Server::release_public_key() const { return release_public_key_file(impl_->sim.releases.key); }

// Blocks the calling thread and does all the work there; the accepts and timers set up in start
// wait until this is called.
void Server::run() { impl_->io.run(); }

// Makes run return soon, without waiting for open connections: handlers not yet run stay in the
// io_context and are discarded with it.
void Server::stop() { impl_->io.stop(); }

}  // namespace zr::sim
