/*
 * Turns the JSON text of a scenario into a Scenario, stopping at the first value that breaks a
 * rule and naming its place with a path such as $.events[0].id. Small need_ helpers check single
 * values, section readers built on them fill the Scenario, and read_scenario runs the readers in a
 * fixed order, because orders, wallets and market events are checked against the markets already
 * read. After loading, move_times_to_run and add_bulk_games tie the board's dates to the real time
 * of the run. Knobs can also be read one at a time and written back as JSON, through the same
 * table of action names.
 */
#include "scenario.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <set>
#include <sstream>

#include "auth/levels.h"
#include "boards.h"
#include "common/json.h"
#include "insight_traders.h"
#include "maker.h"
#include "signer/signer.h"

namespace zr::sim {
namespace {

// Where a value stands and what is wrong with it, kept apart until the outer functions join them:
// parse_scenario puts the scenario's name in front, parse_knob does not.
struct Fault {
  std::string path;
  std::string problem;
};

using Check = Result<void, Fault>;

// The result converts to a failed Check as well as to a failed Result<Knob, Fault>, so readers
// with different success types can all return it.
Unexpected<Fault> bad(const std::string& path, const std::string& problem) { return fail(Fault{path, problem}); }

// An absent optional key leaves out untouched, so the field's default survives. A key that is
// present must hold a non-empty string even when it is optional, so callers may read front() of a
// required string without a further test.
Check need_string(const Json& obj, const char* key, const std::string& where, std::string& out, bool required = true) {
  auto it = obj.find(key);
  if (it == obj.end()) {
    if (required) return bad(where + "." + key, "missing");
    return {};
  }
  if (!it->is_string() || it->get_ref<const std::string&>().empty())
    return bad(where + "." + key, "expected a non-empty string");
  out = it->get<std::string>();
  return {};
}

// An absent key is no error here and keeps the default; callers that need the key test for it
// themselves, as is done for seed and at_step. The range is checked in 64 bits before the cast, so
// lo and hi must fit Int or the cast would lose bits.
template <class Int>
Check need_int(const Json& obj, const char* key, const std::string& where, Int& out, std::int64_t lo, std::int64_t hi) {
  auto it = obj.find(key);
  if (it == obj.end()) return {};
  if (!it->is_number_integer()) return bad(where + "." + key, "expected an integer");
  const auto v = it->get<std::int64_t>();
  if (v < lo || v > hi) return bad(where + "." + key, "out of range " + std::to_string(lo) + ".." + std::to_string(hi));
  out = static_cast<Int>(v);
  return {};
}

// "0x" and 40 hex digits of either case, kept lower-case.
Check need_address(const Json& obj, const char* key, const std::string& where, std::string& out, bool required) {
  auto it = obj.find(key);
  if (it == obj.end()) {
    if (required) return bad(where + "." + key, "missing");
    return {};
  }
  // The type test has to come first, since get_ref throws on a value that is not a string. The
  // length of 42 is the prefix of 2 and 40 digits, and the decoder then judges the digits
  // themselves.
  const bool ok = it->is_string() && it->get_ref<const std::string&>().size() == 42 &&
                  it->get_ref<const std::string&>().rfind("0x", 0) == 0 &&
                  zr::signer::decode_hex_payload(it->get<std::string>());
  if (!ok) return bad(where + "." + key, "expected 0x and 40 hex digits");
  out = it->get<std::string>();
  // std::tolower is undefined for negative values other than EOF, and char may be signed, hence
  // the step through unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return {};
}

// Like need_int, it keeps the default when the key is absent, and it takes no 0 or 1 in place of a
// JSON boolean.
Check need_bool(const Json& obj, const char* key, const std::string& where, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return {};
  if (!it->is_boolean()) return bad(where + "." + key, "expected true or false");
  out = it->get<bool>();
  return {};
}

// Probability prices arrive as numbers; they must sit on the tick grid.
Check need_price(const Json& obj, const char* key, const std::string& where, int tick, int& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return bad(where + "." + key, "missing");
  if (!it->is_number()) return bad(where + "." + key, "expected a number");
  const double p = it->get<double>();
  // A decimal such as 0.29 has no exact binary form, so the scaled price is rounded and may miss
  // the whole number by up to 1e-6. With a tick of 10 mills, 0.5 gives 500 and passes, while 0.505
  // gives 505 and is refused; on a tick of 1 both pass.
  const long mills = std::lround(p * kPriceScale);
  if (std::fabs(p * kPriceScale - static_cast<double>(mills)) > 1e-6 || mills % tick != 0)
    return bad(where + "." + key, "not on the market's tick");
  // Both bounds are themselves refused. With a tick of 10 the mid must lie from 60 to 940 mills,
  // so five steps down from 60 still end at 10, above zero; with a tick of 1 the range is 6 to
  // 994.
  if (mills <= 5 * tick || mills >= kPriceScale - 5 * tick)
    return bad(where + "." + key, "too close to 0 or 1 for a five-level book");
  out = static_cast<int>(mills);
  return {};
}

}  // namespace

// "2026-12-15T20:00:00Z", an optional fraction before the Z (its first three
// digits kept as milliseconds, so "…:00.000Z" and "…:00Z" are one instant);
// nullopt for anything else, so a date the move cannot read fails the load.
std::optional<std::int64_t> read_instant_ms(const Json& v) {
  // Reads in two parts: get_time takes the date and time to the second, and what remains on the
  // stream must be an optional fraction and the closing Z. Checking that remainder is what refuses
  // offsets such as +02:00 and trailing text.
  if (!v.is_string()) return std::nullopt;
  const std::string& text = v.get_ref<const std::string&>();
  std::tm tm{};
  std::istringstream in(text);
  in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%S");
  if (in.fail()) return std::nullopt;
  std::string rest;
  std::getline(in, rest);
  // Text that stops after the seconds leaves rest empty and fails here, so a time without a zone
  // is refused rather than taken as UTC.
  if (rest.empty() || rest.back() != 'Z') return std::nullopt;
  rest.pop_back();
  // With the Z gone, rest is either empty or a dot with at least one digit; a lone dot is refused.
  if (!rest.empty() &&
      (rest[0] != '.' || rest.size() == 1 || rest.find_first_not_of("0123456789", 1) != std::string::npos))
    return std::nullopt;
  std::int64_t ms = 0;
  // Index 0 is the dot, so the digits start at 1 and missing ones count as 0: ".25" gives 250,
  // ".123456" gives 123, and no fraction gives 0.
  for (std::size_t i = 1; i < 4; ++i) ms = ms * 10 + (i < rest.size() ? rest[i] - '0' : 0);
  // timegm takes the fields as UTC; mktime would apply the machine's local zone and shift the
  // instant.
  return static_cast<std::int64_t>(timegm(&tm)) * 1000 + ms;
}

// The inverse of read_instant_ms at millisecond precision. The fraction is written only when it is
// not zero, and padded to three digits, so 7 ms becomes ".007" and does not read back as 700.
static std::string instant_text(std::int64_t ms) {
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  std::ostringstream out;
  out << std::put_time(&tm, "%Y-%m-%dT%H:%M:%S");
  if (const std::int64_t frac = ms % 1000; frac != 0) out << '.' << std::setw(3) << std::setfill('0') << frac;
  out << 'Z';
  return out.str();
}

namespace {

// Evaluates the expression once and returns its fault from the enclosing function. Wrapping the
// error in fail again lets a function returning Result<Knob, Fault> or Result<Scenario, Fault>
// pass on the fault of a Check. The do/while makes it a single statement, so it can stand under an
// if or for without braces.
#define ZR_TRY(expr)                                \
  do {                                              \
    auto zr_check_ = (expr);                        \
    if (!zr_check_) return fail(zr_check_.error()); \
  } while (0)

// One table serves both directions: read_knob looks up the action by name, knob_action_name the
// name by action. A KnobAction without a row here cannot be loaded and is printed as "?".
const std::vector<std::pair<const char*, KnobAction>>& action_names() {
  static const std::vector<std::pair<const char*, KnobAction>> names = {
      {"silence", KnobAction::silence},
      {"no_pong", KnobAction::no_pong},
      {"drop_frame", KnobAction::drop_frame},
      {"close", KnobAction::close},
      {"tcp_drop", KnobAction::tcp_drop},
      {"refuse_handshake", KnobAction::refuse_handshake},
      {"binary_frame", KnobAction::binary_frame},
      {"array_frame", KnobAction::array_frame},
      {"non_json_frame", KnobAction::non_json_frame},
      {"repeat_book", KnobAction::repeat_book},
      {"split_books", KnobAction::split_books},
      {"server_ping_text", KnobAction::server_ping_text},
      {"ping_frame", KnobAction::ping_frame},
      {"lag", KnobAction::lag},
      {"status", KnobAction::status},
      {"lose_answer", KnobAction::lose_answer},
      {"board", KnobAction::board},
      {"redirect", KnobAction::redirect},
      {"set_cookie", KnobAction::set_cookie},
      {"raw", KnobAction::raw},
      {"truncate_body", KnobAction::truncate_body},
  };
  return names;
}

// The statuses that a status knob may answer with. Zero is not among them, so a status knob that
// leaves its status out is refused too; lose_answer and redirect have lists of their own.
const std::set<int>& error_statuses() {
  static const std::set<int> s = {404, 422, 429, 451, 500, 502, 503, 504};
  return s;
}

// The knobs of the maker's identity API and aux host: what a back end's
// door meets from a faulty or hostile host.
Result<Knob, Fault> read_maker_knob(const Json& j, const std::string& where, Knob k) {
  // The knob comes in with action, path and service already set by read_knob, and this adds the
  // fields of the maker actions. Only nth is shared by all four; truncate_body needs nothing more.
  ZR_TRY(need_int(j, "nth", where, k.nth, 0, 1 << 30));
  if (k.action == KnobAction::redirect) {
    ZR_TRY(need_int(j, "status", where, k.status, 100, 599));
    // need_int admits 100 to 599, so a 0 at this point means the key was absent, and the redirect
    // becomes a 302.
    if (k.status == 0) k.status = 302;
    if (k.status != 301 && k.status != 302 && k.status != 303 && k.status != 307 && k.status != 308)
      return bad(where + ".status", "expected one of 301, 302, 303, 307, 308");
    ZR_TRY(need_string(j, "location", where, k.location));
  }
  if (k.action == KnobAction::set_cookie) {
    auto v = j.find("values");
    if (v == j.end() || !v->is_array() || v->empty())
      return bad(where + ".values", "expected a list of Set-Cookie values");
    for (const Json& c : *v) {
      if (!c.is_string()) return bad(where + ".values", "expected texts");
      const std::string text = c.get<std::string>();
      // A line break inside a value would end the Set-Cookie header early and turn the rest of the
      // text into further header lines.
      if (std::any_of(text.begin(), text.end(), [](char ch) { return ch == '\r' || ch == '\n' || ch == '\0'; }))
        return bad(where + ".values", "a value cannot hold a line break");
      k.cookies.push_back(text);
    }
  }
  if (k.action == KnobAction::raw) {
    // Unlike redirect, a raw answer may carry any status from 100 to 599, and 200 when none is
    // given. Its content type and body may be left out, but a key that is present cannot hold an
    // empty string.
    ZR_TRY(need_int(j, "status", where, k.status, 100, 599));
    if (k.status == 0) k.status = 200;
    ZR_TRY(need_string(j, "content_type", where, k.content_type, false));
    std::string b64;
    ZR_TRY(need_string(j, "body_base64", where, b64, false));
    auto body = auth::base64_decode(b64);
    if (!body) return bad(where + ".body_base64", "not base64");
    k.raw_body = std::move(*body);
  }
  return k;
}

// Settles action, path and service first, because they decide which other fields are allowed.
// Combinations that make no sense are refused instead of ignored, so that a knob which could never
// act does not load. The id is left to the caller.
Result<Knob, Fault> read_knob(const Json& j, const std::string& where) {
  if (!j.is_object()) return bad(where, "expected an object");
  Knob k;
  std::string action;
  ZR_TRY(need_string(j, "action", where, action));
  bool known = false;
  for (const auto& [n, a] : action_names()) {
    if (action == n) {
      k.action = a;
      known = true;
    }
  }
  if (!known) return bad(where + ".action", "unknown action \"" + action + "\"");
  ZR_TRY(need_string(j, "path", where, k.path));
  if (k.path.front() != '/') return bad(where + ".path", "expected a path beginning with /");
  // The prefix alone decides whether the knob concerns a WebSocket or an HTTP path, and the rules
  // further down for services and actions hang on it.
  const bool ws = k.path.rfind("/ws/", 0) == 0;
  ZR_TRY(need_string(j, "service", where, k.service, false));
  // A service belongs to HTTP paths only, so on a /ws/ path even a known service name is refused.
  if (!k.service.empty() && (ws || (k.service != "gamma" && k.service != "clob" && k.service != "gateway" &&
                                    k.service != "data" && k.service != "images" && k.service != "identity" &&
                                    k.service != "aux" && k.service != "live" && k.service != "widgets")))
    return bad(where + ".service",
               "expected \"gamma\", \"clob\", \"gateway\", \"data\", \"images\", \"identity\", \"aux\", \"live\" or "
               "\"widgets\" on an HTTP path");
  if (k.service == "images" && k.action != KnobAction::lag) return bad(where + ".action", "only lag applies to images");
  if (k.service == "data" && k.action != KnobAction::lag && k.action != KnobAction::status)
    return bad(where + ".action", "only lag and status apply to data");
  // These four actions and the four services below belong strictly together. The inequality
  // refuses both mismatches: lag with "identity" gets the first message, raw with "clob" the
  // second.
  const bool maker_action = k.action == KnobAction::redirect || k.action == KnobAction::set_cookie ||
                            k.action == KnobAction::raw || k.action == KnobAction::truncate_body;
  const bool maker_service =
      k.service == "identity" || k.service == "aux" || k.service == "live" || k.service == "widgets";
  if (maker_action != maker_service)
    return bad(where + ".action", maker_service
                                      ? "only redirect, set_cookie, raw and truncate_body apply to " + k.service
                                      : "only with service \"identity\", \"aux\", \"live\" or \"widgets\"");
  // Maker knobs leave here, so none of the fields read further down, such as index, lag_ms or
  // after_frames, is looked at for them.
  if (maker_action) return read_maker_knob(j, where, std::move(k));
  ZR_TRY(need_string(j, "condition", where, k.condition, false));
  if (!k.condition.empty() && k.service != "data") return bad(where + ".condition", "only with service \"data\"");
  // Kept in lower case, while read_market stores conditionId as written, so a comparison of the
  // two has to fold the market's side as well.
  k.condition = lower(k.condition);
  const bool http_only =
      k.action == KnobAction::status || k.action == KnobAction::lose_answer || k.action == KnobAction::board;
  if (ws && http_only) return bad(where + ".action", "not a WebSocket action");
  // Of all the actions lag alone fits both kinds of path; what remains after this test on an HTTP
  // path is lag, status, lose_answer or board.
  if (!ws && !http_only && k.action != KnobAction::lag)
    return bad(where + ".action", "only lag, status, lose_answer and board apply to HTTP paths");
  if (k.action == KnobAction::board) {
    if (j.contains("complete")) {
      if (!j["complete"].is_boolean()) return bad(where + ".complete", "expected true or false");
      k.complete = j["complete"].get<bool>();
    }
    if (j.contains("generated_ago_ms")) {
      if (!j["generated_ago_ms"].is_number_integer() || j["generated_ago_ms"].get<std::int64_t>() < 0)
        return bad(where + ".generated_ago_ms", "expected a whole number of ms, 0 or more");
      k.generated_ago_ms = j["generated_ago_ms"].get<std::int64_t>();
    }
  }
  // The key "code" has two meanings: as text on a status knob it is a code for the answer's body,
  // as a number it is a WebSocket close code.
  if (k.action == KnobAction::status && j.contains("code") && j["code"].is_string())
    k.body_code = j["code"].get<std::string>();
  if (j.contains("index")) {
    int idx = 0;
    // Read through a local so that an absent index stays unset, which differs from an index of 0.
    ZR_TRY(need_int(j, "index", where, idx, 0, 1 << 30));
    k.index = idx;
  }
  ZR_TRY(need_string(j, "asset", where, k.asset, false));
  ZR_TRY(need_int(j, "nth", where, k.nth, 0, 1 << 30));
  ZR_TRY(need_int(j, "after_frames", where, k.after_frames, 0, 1 << 30));
  ZR_TRY(need_int(j, "frame", where, k.frame, 1, 1 << 30));
  // Skipped once a text code was taken, since need_int would refuse the string. A text code on any
  // other action, or an empty one on a status knob, still arrives here and fails as not an
  // integer.
  if (k.body_code.empty()) ZR_TRY(need_int(j, "code", where, k.code, 1000, 4999));
  if (j.contains("reason")) {
    if (!j["reason"].is_string()) return bad(where + ".reason", "expected a string");
    k.reason = j["reason"].get<std::string>();
    // A control frame carries at most 125 bytes and the close code takes two of them, which leaves
    // 123 for the reason. size() counts bytes, not characters, so accented text reaches the limit
    // sooner.
    if (k.reason.size() > 123) return bad(where + ".reason", "longer than a close frame allows");
  }
  ZR_TRY(need_int(j, "status", where, k.status, 100, 599));
  ZR_TRY(need_int(j, "retry_after", where, k.retry_after, 0, 86400));
  ZR_TRY(need_int(j, "lag_ms", where, k.lag_ms, 0, 600000));
  if (k.action == KnobAction::status && !error_statuses().count(k.status))
    return bad(where + ".status", "expected one of 404, 422, 429, 451, 500, 502, 503, 504");
  if (k.action == KnobAction::refuse_handshake) {
    if (k.status == 0) k.status = 403;
    // 101 is the status that accepts a WebSocket upgrade, so it cannot stand for a refusal.
    if (k.status == 101) return bad(where + ".status", "a refused handshake needs a status other than 101");
  }
  // An explicit lag_ms of 0 is refused along with an absent one, since a lag knob without a delay
  // would do nothing.
  if (k.action == KnobAction::lag && k.lag_ms == 0) return bad(where + ".lag_ms", "missing");
  // The answer can be lost behind an error status, by a delay, or both, but at least one must be
  // given. The status list differs from that of a status knob: it admits 403 and 524 and leaves
  // out 500 and 503.
  if (k.action == KnobAction::lose_answer) {
    if (k.status != 0 && k.status != 403 && k.status != 502 && k.status != 504 && k.status != 524)
      return bad(where + ".status", "expected one of 403 (an edge page), 502, 504, 524");
    if (k.status == 0 && k.lag_ms == 0) return bad(where, "lose_answer needs a status or lag_ms");
  }
  return k;
}

// Checks one market by itself. Whether its ids are unique is left to read_events, which sees all
// the markets.
Check read_market(const Json& m, const std::string& where, const std::string& event_id, Market& out) {
  if (!m.is_object()) return bad(where, "expected an object");
  out.event_id = event_id;
  ZR_TRY(need_string(m, "conditionId", where, out.condition_id));
  auto tokens = m.find("tokens");
  if (tokens == m.end()) return bad(where + ".tokens", "missing");
  if (!tokens->is_array() || tokens->size() != 2 || !(*tokens)[0].is_string() || !(*tokens)[1].is_string())
    return bad(where + ".tokens", "expected two token ids");
  out.yes_token = (*tokens)[0].get<std::string>();
  out.no_token = (*tokens)[1].get<std::string>();
  if (out.yes_token.empty() || out.yes_token == out.no_token)
    return bad(where + ".tokens", "expected two different non-empty token ids");
  auto outcomes = m.find("outcomes");
  if (outcomes == m.end()) return bad(where + ".outcomes", "missing");
  if (!outcomes->is_array() || outcomes->size() != 2 || !(*outcomes)[0].is_string() || !(*outcomes)[1].is_string())
    return bad(where + ".outcomes", "expected two outcome names");
  out.outcomes = {(*outcomes)[0].get<std::string>(), (*outcomes)[1].get<std::string>()};
  // The tick has to be settled before mid, whose check depends on it. Scaling turns 0.01 into 10
  // mills and 0.001 into 1; without the key the market keeps its default tick.
  if (auto t = m.find("tickSize"); t != m.end()) {
    if (!t->is_number()) return bad(where + ".tickSize", "expected 0.01 or 0.001");
    const long mills = std::lround(t->get<double>() * kPriceScale);
    if (mills != 10 && mills != 1) return bad(where + ".tickSize", "expected 0.01 or 0.001");
    out.tick_mills = static_cast<int>(mills);
  }
  ZR_TRY(need_price(m, "mid", where, out.tick_mills, out.mid_mills));
  ZR_TRY(need_bool(m, "negRisk", where, out.neg_risk));
  ZR_TRY(need_int(m, "feeRateBps", where, out.fee_rate_bps, 0, 10000));
  ZR_TRY(need_int(m, "minOrderSize", where, out.min_order_size, 0, 1000000));
  ZR_TRY(need_string(m, "slug", where, out.slug, false));
  if (auto v = m.find("version"); v != m.end()) {
    if (!v->is_string() || (*v != "v1" && *v != "v2")) return bad(where + ".version", "expected \"v1\" or \"v2\"");
    out.version = v->get<std::string>();
  }
  // The whole object is kept, unchecked keys included, so a scenario can carry extra fields for
  // the market. The keys that steer only the simulator are then taken out of the copy.
  out.gamma = m;
  for (const char* internal : {"tokens", "mid", "tickSize", "feeRateBps", "minOrderSize"}) out.gamma.erase(internal);
  return {};
}

// Fills s.events and s.markets, which the later sections look ids up in. At least one event is
// needed, but an event may have an empty list of markets.
Check read_events(const Json& root, Scenario& s) {
  auto events = root.find("events");
  if (events == root.end()) return bad("$.events", "missing");
  if (!events->is_array() || events->empty()) return bad("$.events", "expected a non-empty array");
  // These sets live across the loop, so an id must be unique in the whole scenario and not just
  // within its event. Yes and no tokens share one set, so a token cannot serve as yes in one
  // market and no in another.
  std::set<std::string> event_ids, condition_ids, token_ids;
  for (std::size_t i = 0; i < events->size(); ++i) {
    const Json& e = (*events)[i];
    const std::string where = "$.events[" + std::to_string(i) + "]";
    if (!e.is_object()) return bad(where, "expected an object");
    Event ev;
    ZR_TRY(need_string(e, "id", where, ev.id));
    // Title and slug are only checked for being there; their values stay in the event's gamma
    // object, so the copies are dropped.
    std::string scratch;
    ZR_TRY(need_string(e, "title", where, scratch));
    ZR_TRY(need_string(e, "slug", where, scratch));
    if (!event_ids.insert(ev.id).second) return bad(where + ".id", "duplicate event id");
    ZR_TRY(need_int(e, "seeded_trades", where, ev.seeded_trades, 0, 20000));
    auto markets = e.find("markets");
    if (markets == e.end()) return bad(where + ".markets", "missing");
    if (!markets->is_array()) return bad(where + ".markets", "expected an array");
    for (std::size_t k = 0; k < markets->size(); ++k) {
      const std::string mwhere = where + ".markets[" + std::to_string(k) + "]";
      Market m;
      ZR_TRY(read_market((*markets)[k], mwhere, ev.id, m));
      if (!condition_ids.insert(m.condition_id).second) return bad(mwhere + ".conditionId", "duplicate condition id");
      if (!token_ids.insert(m.yes_token).second || !token_ids.insert(m.no_token).second)
        return bad(mwhere + ".tokens", "token id used twice");
      // The event refers to its markets by position in s.markets, so the size is taken before the
      // push: the first market gets 0. Positions survive the growth of the vector, where pointers
      // would not, but they would break if markets were later removed or sorted.
      ev.markets.push_back(s.markets.size());
      s.markets.push_back(std::move(m));
    }
    ev.gamma = e;
    ev.gamma.erase("markets");
    // The simulator's own: how the game's score moves (live_scores.h).
    ev.gamma.erase("score_script");
    ev.gamma.erase("seeded_trades");
    // Taken from the source object e, since the copy in ev.gamma has just lost the key. The
    // script's content is not checked here.
    if (auto script = e.find("score_script"); script != e.end()) ev.score_script = *script;
    s.events.push_back(std::move(ev));
  }
  return {};
}

// Reads the two sections about the user's channel and login, each of them optional. Neither
// depends on the markets.
Check read_user(const Json& root, Scenario& s) {
  if (auto c = root.find("credentials"); c != root.end()) {
    if (!c->is_array()) return bad("$.credentials", "expected an array");
    for (std::size_t i = 0; i < c->size(); ++i) {
      const std::string where = "$.credentials[" + std::to_string(i) + "]";
      if (!(*c)[i].is_object()) return bad(where, "expected an object");
      Credential cr;
      ZR_TRY(need_string((*c)[i], "apiKey", where, cr.api_key));
      ZR_TRY(need_string((*c)[i], "secret", where, cr.secret));
      ZR_TRY(need_string((*c)[i], "passphrase", where, cr.passphrase));
      ZR_TRY(need_address((*c)[i], "address", where, cr.address, false));
      if (auto n = (*c)[i].find("nonce"); n != (*c)[i].end()) {
        // The JSON parser marks whole numbers from 0 up as unsigned, so this one test refuses
        // negatives, fractions and strings. The nonce is then kept as decimal text.
        if (!n->is_number_unsigned()) return bad(where + ".nonce", "expected a whole number");
        cr.nonce = std::to_string(n->get<std::uint64_t>());
      }
      s.credentials.push_back(std::move(cr));
    }
  }
  // Unknown keys are otherwise passed over in silence, so without this test a scenario using this
  // key would load with its messages missing.
  if (root.contains("user_messages"))
    return bad("$.user_messages", "renamed raw_user_messages; seed orders through \"orders\" instead");
  if (auto u = root.find("raw_user_messages"); u != root.end()) {
    if (!u->is_array()) return bad("$.raw_user_messages", "expected an array");
    for (std::size_t i = 0; i < u->size(); ++i) {
      const std::string where = "$.raw_user_messages[" + std::to_string(i) + "]";
      const Json& e = (*u)[i];
      if (!e.is_object()) return bad(where, "expected an object");
      ScriptedMessage sm;
      ZR_TRY(need_int(e, "at_ms", where, sm.at_ms, 0, 3600000));
      auto msg = e.find("message");
      if (msg == e.end() || !msg->is_object()) return bad(where + ".message", "expected an object");
      auto type = msg->find("event_type");
      if (type == msg->end() || !type->is_string() || (*type != "order" && *type != "trade"))
        return bad(where + ".message.event_type", "expected \"order\" or \"trade\"");
      // The message is stored whole; beyond its event_type nothing in it is verified, so a
      // scenario can script odd or incomplete ones.
      sm.message = *msg;
      s.raw_user_messages.push_back(std::move(sm));
    }
  }
  return {};
}

// Sizes in shares, whole hundredths; prices on the market's tick.
Check read_orders(const Json& root, Scenario& s) {
  // Needs s.markets filled, because the market, the token and the price grid of an order are
  // checked against it.
  auto list = root.find("orders");
  if (list == root.end()) return {};
  if (!list->is_array()) return bad("$.orders", "expected an array");
  std::set<std::string> ids;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const std::string where = "$.orders[" + std::to_string(i) + "]";
    const Json& o = (*list)[i];
    if (!o.is_object()) return bad(where, "expected an object");
    SeedOrder so;
    ZR_TRY(need_string(o, "id", where, so.id));
    if (!ids.insert(so.id).second) return bad(where + ".id", "used twice");
    ZR_TRY(need_string(o, "owner", where, so.owner));
    ZR_TRY(need_address(o, "maker_address", where, so.maker_address, false));
    ZR_TRY(need_string(o, "market", where, so.market));
    // The iterator is used again for the tokens and the tick, so s.markets must not change within
    // this loop.
    const auto m = std::find_if(s.markets.begin(), s.markets.end(),
                                [&](const Market& mk) { return mk.condition_id == so.market; });
    if (m == s.markets.end()) return bad(where + ".market", "no market of the scenario");
    ZR_TRY(need_string(o, "asset_id", where, so.asset_id));
    if (so.asset_id != m->yes_token && so.asset_id != m->no_token)
      return bad(where + ".asset_id", "not a token of the market");
    std::string side;
    ZR_TRY(need_string(o, "side", where, side));
    if (side != "BUY" && side != "SELL") return bad(where + ".side", "expected \"BUY\" or \"SELL\"");
    so.buy = side == "BUY";
    auto price = o.find("price");
    if (price == o.end() || !price->is_number()) return bad(where + ".price", "expected a number");
    // Rounded with the tolerance of need_price, but with wider limits: a resting order may stand
    // anywhere strictly between 0 and 1. On a tick of 10 mills that is 0.01 to 0.99, where a mid
    // has to keep away from the ends.
    const double mills = price->get<double>() * kPriceScale;
    so.price_mills = static_cast<int>(std::lround(mills));
    if (std::fabs(mills - so.price_mills) > 1e-6 || so.price_mills % m->tick_mills != 0 || so.price_mills <= 0 ||
        so.price_mills >= kPriceScale)
      return bad(where + ".price", "not on the market's tick inside 0..1");
    auto size = o.find("size");
    if (size == o.end() || !size->is_number() || !(size->get<double>() > 0) || size->get<double>() > 1e9)
      return bad(where + ".size", "expected a number of shares above 0");
    const double hundredths = size->get<double>() * 100;
    if (std::fabs(hundredths - std::round(hundredths)) > 1e-6) return bad(where + ".size", "not whole hundredths");
    // A size of 12.34 shares is 1234 hundredths and so 12,340,000 base units. The cap of 10^9
    // shares gives 10^15, well inside 64 bits.
    so.size_units = std::llround(hundredths) * 10'000;  // base units: 10^6 a share
    s.orders.push_back(std::move(so));
  }
  return {};
}

// Turns a decimal amount into base units of a millionth: 2.5 becomes 2,500,000. Digits beyond the
// sixth decimal are rounded, not refused. The cap of 10^12 yields at most 10^18, below the 64-bit
// limit of about 9.2 * 10^18. An absent key leaves out as it was.
Check need_units(const Json& obj, const char* key, const std::string& where, std::int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return {};
  if (!it->is_number() || it->get<double>() < 0 || it->get<double>() > 1e12)
    return bad(where + "." + key, "expected an amount from 0 to 10^12");
  out = std::llround(it->get<double>() * 1e6);
  return {};
}

// Wallets come last, and the function returns early when there are none, so a new section has to
// be read before that point or it would be skipped for scenarios without wallets.
Check read_trading(const Json& root, Scenario& s) {
  if (auto p = root.find("header_prefix"); p != root.end()) {
    if (!p->is_string() || p->get_ref<const std::string&>().empty() ||
        p->get_ref<const std::string&>().find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
      return bad("$.header_prefix", "expected letters, digits and _");
    s.header_prefix = *p;
  }
  if (auto c = root.find("contracts"); c != root.end()) {
    if (!c->is_object()) return bad("$.contracts", "expected an object");
    Contracts& k = s.contracts;
    // Pairs each key with the address of its field, so one loop checks them all and need_address
    // writes straight into s.contracts. A key left out keeps the field's default.
    for (auto [key, slot] : {std::pair{"exchange", &k.exchange},
                             std::pair{"neg_risk_exchange", &k.neg_risk_exchange},
                             std::pair{"neg_risk_adapter", &k.neg_risk_adapter},
                             std::pair{"v2_exchange", &k.v2_exchange},
                             std::pair{"proxy_factory", &k.proxy_factory},
                             std::pair{"safe_factory", &k.safe_factory},
                             std::pair{"ctf", &k.ctf},
                             std::pair{"collateral_adapter", &k.collateral_adapter},
                             std::pair{"neg_risk_collateral_adapter", &k.neg_risk_collateral_adapter},
                             std::pair{"position_manager", &k.position_manager},
                             std::pair{"router", &k.router},
                             std::pair{"pusd", &k.pusd},
                             std::pair{"usdce", &k.usdce},
                             std::pair{"usdc", &k.usdc},
                             std::pair{"multicall", &k.multicall},
                             std::pair{"deposit_factory", &k.deposit_factory},
                             std::pair{"deposit_beacon", &k.deposit_beacon},
                             std::pair{"relay_hub", &k.relay_hub},
                             std::pair{"auto_redeem", &k.auto_redeem},
                             std::pair{"auto_redeem_neg_risk", &k.auto_redeem_neg_risk}})
      ZR_TRY(need_address(*c, key, "$.contracts", *slot, false));
    for (auto [key, slot] : {std::pair{"proxy_init_code_hash", &k.proxy_init_code_hash},
                             std::pair{"safe_init_code_hash", &k.safe_init_code_hash}}) {
      auto it = c->find(key);
      if (it == c->end()) continue;
      // These are 32-byte hashes, for which need_address is too short: 66 characters are the
      // prefix and 64 digits. They are put in lower case like the addresses.
      if (!it->is_string() || it->get_ref<const std::string&>().size() != 66 ||
          !zr::signer::decode_hex_payload(it->get<std::string>()))
        return bad(std::string("$.contracts.") + key, "expected 0x and 64 hex digits");
      *slot = it->get<std::string>();
      for (char& ch : *slot) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
  }
  if (auto f = root.find("builder_fees"); f != root.end()) {
    if (!f->is_object()) return bad("$.builder_fees", "expected an object");
    for (const auto& [code, fee] : f->items()) {
      const std::string where = "$.builder_fees." + code;
      if (!fee.is_object()) return bad(where, "expected {maker, taker}");
      // Starting from 0 means a fee object may name just one side, and the other is then charged
      // nothing.
      int maker = 0, taker = 0;
      ZR_TRY(need_int(fee, "maker", where, maker, 0, 10000));
      ZR_TRY(need_int(fee, "taker", where, taker, 0, 10000));
      s.builder_fees[code] = {{"maker", maker}, {"taker", taker}};
    }
  }
  auto w = root.find("wallets");
  if (w == root.end()) return {};
  if (!w->is_array()) return bad("$.wallets", "expected an array");
  for (std::size_t i = 0; i < w->size(); ++i) {
    const std::string where = "$.wallets[" + std::to_string(i) + "]";
    const Json& e = (*w)[i];
    if (!e.is_object()) return bad(where, "expected an object");
    WalletSpec ws;
    // A private key takes precedence over an address: the address is derived from it and an
    // "address" key beside it is not read. Only the derived address is stored in the wallet.
    if (auto k = e.find("private_key"); k != e.end()) {
      if (!k->is_string()) return bad(where + ".private_key", "expected a test key");
      auto a = zr::signer::preview_address(k->get<std::string>());
      if (!a) return bad(where + ".private_key", "not a key");  // the value stays out of the message
      ws.signer = zr::signer::format_address(*a);
    } else {
      ZR_TRY(need_address(e, "address", where, ws.signer, true));
    }
    ZR_TRY(need_int(e, "signature_type", where, ws.signature_type, 0, 3));
    ZR_TRY(need_units(e, "collateral", where, ws.collateral));
    if (auto h = e.find("holdings"); h != e.end()) {
      if (!h->is_object()) return bad(where + ".holdings", "expected token id -> shares");
      for (const auto& [token, shares] : h->items()) {
        bool known = false;
        // A holding must be in a token of some market of the scenario, which is why the events are
        // read before the wallets.
        for (const Market& m : s.markets) known = known || m.yes_token == token || m.no_token == token;
        if (!known) return bad(where + ".holdings." + token, "unknown token");
        std::int64_t units = 0;
        ZR_TRY(need_units(*h, token.c_str(), where + ".holdings", units));
        ws.holdings.emplace_back(token, units);
      }
    }
    // Read through a local, as are allowance_on_update and value, so that an absent amount stays
    // unset and can be told from a given 0.
    if (e.contains("allowance")) {
      std::int64_t units = 0;
      ZR_TRY(need_units(e, "allowance", where, units));
      ws.allowance = units;
    }
    if (e.contains("allowance_on_update")) {
      std::int64_t units = 0;
      ZR_TRY(need_units(e, "allowance_on_update", where, units));
      ws.allowance_on_update = units;
    }
    if (e.contains("usdce")) ZR_TRY(need_units(e, "usdce", where, ws.usdce));
    if (e.contains("value")) {
      std::int64_t units = 0;
      ZR_TRY(need_units(e, "value", where, units));
      ws.value = units;
    }
    ZR_TRY(need_string(e, "approvals", where, ws.approvals, false));
    if (!ws.approvals.empty() && ws.approvals != "on" && ws.approvals != "off" && ws.approvals != "partial")
      return bad(where + ".approvals", "expected on, off or partial");
    s.wallets.push_back(std::move(ws));
  }
  return {};
}

// Events tied to a step of the simulation. The market must be one of the scenario's even for
// new_market, so a market that appears later has to be declared under events as well.
Check read_market_events(const Json& root, Scenario& s) {
  auto me = root.find("market_events");
  if (me == root.end()) return {};
  if (!me->is_array()) return bad("$.market_events", "expected an array");
  for (std::size_t i = 0; i < me->size(); ++i) {
    const std::string where = "$.market_events[" + std::to_string(i) + "]";
    const Json& e = (*me)[i];
    if (!e.is_object()) return bad(where, "expected an object");
    MarketEvent ev;
    ZR_TRY(need_int(e, "at_step", where, ev.at_step, 1, std::int64_t{1} << 40));
    // need_int passes over an absent key, so its presence is tested apart.
    if (!e.contains("at_step")) return bad(where + ".at_step", "missing");
    ZR_TRY(need_string(e, "type", where, ev.type));
    if (ev.type != "tick_size_change" && ev.type != "market_resolved" && ev.type != "new_market")
      return bad(where + ".type", "expected tick_size_change, market_resolved or new_market");
    ZR_TRY(need_string(e, "market", where, ev.market));
    bool found = false;
    for (const auto& m : s.markets) found = found || m.condition_id == ev.market;
    if (!found) return bad(where + ".market", "unknown condition id");
    if (ev.type == "tick_size_change") {
      auto t = e.find("new_tick_size");
      if (t == e.end() || !t->is_string() || (*t != "0.01" && *t != "0.001"))
        return bad(where + ".new_tick_size", "expected \"0.01\" or \"0.001\"");
    }
    // The whole object travels along, which is how new_tick_size and other keys particular to a
    // type reach the code that acts on the event. Only tick_size_change has such a key checked.
    ev.fields = e;
    s.market_events.push_back(std::move(ev));
  }
  return {};
}

// Every date of a relative scenario must read, or it would stay behind while
// the rest of the board moves.
Check read_relative_times(const Json& root, Scenario& s) {
  auto anchor = root.find("times_relative_to");
  if (anchor == root.end()) return {};
  s.times_relative_to_ms = read_instant_ms(*anchor);
  if (!s.times_relative_to_ms) return bad("$.times_relative_to", "expected a date-time like 2026-12-15T20:31:00Z");
  // Only verifies and changes nothing. move_times_to_run later dereferences the result of
  // read_instant_ms without a test, and relies on this pass for that.
  const auto check = [](const Json& gamma, const std::string& where) -> Check {
    for (const char* field : kDateFields)
      if (auto it = gamma.find(field); it != gamma.end() && !read_instant_ms(*it))
        return bad(where + "." + field, "expected a date-time like 2026-12-15T20:00:00Z to move");
    return {};
  };
  // Indexing a const object by an absent key is undefined, so read_events must have succeeded
  // first: it has established that events is there and that every event has a markets array.
  const Json& events = root["events"];
  for (std::size_t i = 0; i < events.size(); ++i) {
    const std::string where = "$.events[" + std::to_string(i) + "]";
    ZR_TRY(check(events[i], where));
    const Json& markets = events[i]["markets"];
    for (std::size_t k = 0; k < markets.size(); ++k)
      ZR_TRY(check(markets[k], where + ".markets[" + std::to_string(k) + "]"));
  }
  return {};
}

// Reads the plain settings first, then the sections. The first fault ends the load, so a caller
// never gets a half-filled Scenario.
Result<Scenario, Fault> read_scenario(const Json& root) {
  if (!root.is_object()) return bad("$", "expected an object");
  Scenario s;
  if (!root.contains("seed")) return bad("$.seed", "missing");
  // 2^53 is the point up to which a double holds every whole number exactly, so the seed survives
  // JSON tools that keep numbers as doubles.
  ZR_TRY(need_int(root, "seed", "$", s.seed, 0, std::int64_t{1} << 53));
  ZR_TRY(need_int(root, "clock_start_ms", "$", s.clock_start_ms, 0, std::int64_t{1} << 50));
  if (auto c = root.find("clock"); c != root.end()) {
    if (!c->is_string() || (*c != "virtual" && *c != "wall")) return bad("$.clock", "expected \"virtual\" or \"wall\"");
    // Has to be set before clock_offset_ms is looked at, because an offset is refused on a virtual
    // clock.
    s.wall_clock = *c == "wall";
  }
  if (root.contains("clock_offset_ms")) {
    if (!s.wall_clock) return bad("$.clock_offset_ms", "only with \"clock\": \"wall\"");
    ZR_TRY(need_int(root, "clock_offset_ms", "$", s.clock_offset_ms, -(std::int64_t{1} << 40), std::int64_t{1} << 40));
  }
  ZR_TRY(need_int(root, "step_ms", "$", s.step_ms, 1, 3600000));
  ZR_TRY(need_int(root, "walk_interval_ms", "$", s.walk_interval_ms, 0, 3600000));
  if (root.contains("trade_every_step")) {
    if (!root["trade_every_step"].is_boolean()) return bad("$.trade_every_step", "expected true or false");
    s.trade_every_step = root["trade_every_step"].get<bool>();
  }
  ZR_TRY(need_int(root, "clob_page_size", "$", s.clob_page_size, 1, 1000));
  ZR_TRY(need_int(root, "bulk", "$", s.bulk_games, 0, 20000));
  ZR_TRY(need_int(root, "insight_traders", "$", s.insight_traders, 0, kMaxInsightTraders));
  if (root.contains("crypto_boards")) {
    if (!root["crypto_boards"].is_boolean()) return bad("$.crypto_boards", "expected true or false");
    s.crypto_boards = root["crypto_boards"].get<bool>();
  }
  if (auto o = root.find("page_origins"); o != root.end()) {
    if (!o->is_array()) return bad("$.page_origins", "expected an array of origins");
    for (const auto& v : *o) {
      if (!v.is_string()) return bad("$.page_origins", "expected an array of origins");
      s.page_origins.push_back(v.get<std::string>());
    }
  }
  for (const char* key : {"sports", "tags"}) {
    if (auto v = root.find(key); v != root.end()) {
      if (!v->is_array()) return bad(std::string("$.") + key, "expected an array");
      // Only the kind of each entry is checked; the list is then stored as it came, in sports or
      // tags according to the first letter of the key.
      for (std::size_t i = 0; i < v->size(); ++i)
        if (!(*v)[i].is_object())
          return bad(std::string("$.") + key + "[" + std::to_string(i) + "]", "expected an object");
      (key[0] == 's' ? s.sports : s.tags) = *v;
    }
  }
  if (auto p = root.find("profiles"); p != root.end()) {
    if (!p->is_array()) return bad("$.profiles", "expected an array");
    for (std::size_t i = 0; i < p->size(); ++i) {
      const Json& e = (*p)[i];
      const std::string where = "$.profiles[" + std::to_string(i) + "]";
      if (!e.is_object() || !e.contains("name") || !e["name"].is_string())
        return bad(where, "expected {name, proxyWallet}");
      std::string wallet;
      ZR_TRY(need_address(e, "proxyWallet", where, wallet, true));
      // The copy keeps any further keys of the profile and replaces just the wallet with its
      // lower-case form.
      Json profile = e;
      profile["proxyWallet"] = wallet;
      s.profiles.push_back(std::move(profile));
    }
  }
  // read_events must stay first: orders, trading and market events search s.markets, and the check
  // of relative times indexes events without testing for them. The order of the others is free.
  ZR_TRY(read_events(root, s));
  ZR_TRY(read_user(root, s));
  ZR_TRY(read_orders(root, s));
  ZR_TRY(read_trading(root, s));
  ZR_TRY(read_market_events(root, s));
  ZR_TRY(read_relative_times(root, s));
  if (auto k = root.find("knobs"); k != root.end()) {
    if (!k->is_array()) return bad("$.knobs", "expected an array");
    for (std::size_t i = 0; i < k->size(); ++i) {
      auto knob = read_knob((*k)[i], "$.knobs[" + std::to_string(i) + "]");
      if (!knob) return fail(knob.error());
      // Ids count from 1 in list order, so the knob at $.knobs[0] has id 1.
      knob->id = static_cast<int>(i) + 1;
      s.knobs.push_back(*knob);
    }
  }
  if (auto rm = root.find("radar_mappings"); rm != root.end()) {
    if (!rm->is_array()) return bad("$.radar_mappings", "expected an array of rows");
    s.radar_mappings = *rm;
  }
  if (auto mk = root.find("maker"); mk != root.end()) {
    if (auto c = check_maker_section(*mk); !c) return bad("$.maker", c.error());
    s.maker = *mk;
  }
  if (auto st = root.find("status"); st != root.end()) {
    // A throwaway target: set_status_copy is run for its verdict alone, and the scenario keeps the
    // JSON itself.
    StatusCopy check;
    if (auto c = set_status_copy(check, *st); !c) return bad("$.status", c.error());
    s.status = *st;
  }
  return s;
}

}  // namespace

// Parses and checks in two stages; text that is not valid JSON is reported at the root path $.
// Values that are valid JSON but break a rule carry the path of the value itself.
Result<Scenario> parse_scenario(std::string_view text, const std::string& name) {
  auto root = zr::json::parse_strict(text);
  if (!root) return fail("scenario " + name + ": $: " + root.error());
  auto s = read_scenario(*root);
  if (!s) return fail("scenario " + name + ": " + s.error().path + ": " + s.error().problem);
  s->name = name;
  // Result<Scenario, Fault> and the return type differ in their error, so the value is moved out
  // and wrapped anew.
  return std::move(s).value();
}

// The file's path doubles as the scenario's name, and so appears in its error messages.
Result<Scenario> load_scenario(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("scenario " + file + ": $: cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return parse_scenario(text.str(), file);
}

// Shifts the board so that the anchor date falls on the start of the run, keeping the distances
// between dates. Without times_relative_to the dates stay fixed. Events already added by
// add_bulk_games would be shifted as well, though their dates are set for the run from the outset,
// so the move belongs before them.
void move_times_to_run(Scenario& s, std::int64_t real_now_ms) {
  if (!s.times_relative_to_ms) return;
  const std::int64_t run_start = real_now_ms + (s.wall_clock ? s.clock_offset_ms : 0);
  // Cut to whole seconds so that dates keep their own fraction: with the anchor at 20:31:00 and a
  // start at 20:31:05.700, the shift is 5000 ms and the anchor then lags the run by 700 ms. A
  // repeated call at that time finds less than a second left and shifts by 0.
  const std::int64_t shift = (run_start - *s.times_relative_to_ms) / 1000 * 1000;
  const auto move = [shift](Json& gamma) {
    for (const char* field : kDateFields)
      if (auto it = gamma.find(field); it != gamma.end()) *it = instant_text(*read_instant_ms(*it) + shift);
  };
  for (Event& e : s.events) move(e.gamma);
  for (Market& m : s.markets) move(m.gamma);
  // The dates now stand for the run: a second call at the same time moves nothing.
  *s.times_relative_to_ms += shift;
}

// Appends s.bulk_games events without markets, a third each for the rest of today, tomorrow, and
// the five days after that, with days counted in UTC. Their content follows from the index and the
// given time, with no randomness. A second call would append another set.
void add_bulk_games(Scenario& s, std::int64_t real_now_ms) {
  constexpr std::int64_t kDay = 86'400'000;
  const std::int64_t start = real_now_ms + (s.wall_clock ? s.clock_offset_ms : 0);
  // Integer division drops the part of the day already gone, which gives the last UTC midnight.
  const std::int64_t midnight = start / kDay * kDay;
  // The scenario's own event ids, so that the numbering from 700001 can step over those already in
  // use.
  std::set<std::string> taken;
  for (const Event& e : s.events) taken.insert(e.id);
  long next_id = 700001;
  const int n = s.bulk_games;
  // The size of a bucket is its count of games. For n = 7, bucket 0 holds games 0, 3 and 6, size
  // (7 - 0 + 2) / 3 = 3, while buckets 1 and 2 hold two each. A game that exists makes its
  // bucket's size at least 1, so spread never divides by zero.
  for (int i = 0; i < n; ++i) {
    // Games i, i + 3, … share a bucket and spread evenly across it.
    const int bucket = i % 3, k = i / 3, size = (n - bucket + 2) / 3;
    // Puts game k in the middle of its slot when the span is cut into size equal slots: two games
    // across a day start at 6:00 and 18:00.
    const auto spread = [&](std::int64_t from, std::int64_t span) { return from + span * (2 * k + 1) / (2 * size); };
    std::int64_t at = bucket == 0   ? spread(start, midnight + kDay - start)
                      : bucket == 1 ? spread(midnight + kDay, kDay)
                                    : spread(midnight + 2 * kDay, 5 * kDay);
    // Whole seconds keep a fraction out of the printed dates.
    at = at / 1000 * 1000;
    while (taken.count(std::to_string(next_id))) ++next_id;
    const std::string id = std::to_string(next_id++), num = std::to_string(i + 1);
    const std::string league = std::to_string(i % 4 + 1), day = instant_text(at).substr(0, 10);
    Event ev;
    ev.id = id;
    // The 7919 step scatters the volumes while keeping them repeatable: game 1 gets a volume of
    // 7919 * 10 + 1000 = 80190 and a daily one of 8019. The product stays within int because bulk
    // is capped at 20000 on load; a higher cap would need a wider type.
    ev.gamma = {{"id", id},
                {"title", "Bulk Home " + num + " vs. Bulk Away " + num},
                {"slug", "bulk-home-" + num + "-vs-bulk-away-" + num + "-" + day},
                {"startDate", instant_text(start - kDay)},
                {"startTime", instant_text(at)},
                {"endDate", instant_text(at + 3 * 3'600'000)},
                {"active", true},
                {"closed", false},
                {"live", false},
                {"gameId", 800000 + i},
                {"volume", (i * 7919) % 50000 * 10 + 1000},
                {"volume24hr", (i * 7919) % 50000 + 100},
                {"liquidity", 5000},
                {"tags",
                 {{{"id", "1"}, {"slug", "sports"}, {"label", "Sports"}},
                  {{"id", "100639"}, {"slug", "games"}, {"label", "Games"}},
                  {{"id", "100350"}, {"slug", "soccer"}, {"label", "Soccer"}},
                  {{"id", "5010" + league}, {"slug", "bulk-league-" + league}, {"label", "Bulk League " + league}}}}};
    s.events.push_back(std::move(ev));
  }
}

// Applies the same rules as a scenario's knobs list to a single knob. The id is not assigned here,
// whereas read_scenario numbers knobs by position, so a caller adding one has to give it an id.
Result<Knob> parse_knob(const Json& j, const std::string& where) {
  auto k = read_knob(j, where);
  if (!k) return fail(k.error().path + ": " + k.error().problem);
  return *k;
}

const char* knob_action_name(KnobAction a) {
  for (const auto& [n, v] : action_names())
    if (v == a) return n;
  return "?";
}

// A description of the knob, not an exact inverse of read_knob: unset fields are mostly left out,
// and a raw body is shown by its size in body_bytes instead of its content, so such a knob cannot
// be loaded back from this.
Json knob_to_json(const Knob& k) {
  Json j = {{"id", k.id}, {"action", knob_action_name(k.action)}, {"path", k.path}};
  if (k.index) j["index"] = *k.index;
  if (!k.service.empty()) j["service"] = k.service;
  if (!k.condition.empty()) j["condition"] = k.condition;
  if (!k.asset.empty()) j["asset"] = k.asset;
  if (k.nth) j["nth"] = k.nth;
  j["after_frames"] = k.after_frames;
  if (k.action == KnobAction::drop_frame) j["frame"] = k.frame;
  if (k.action == KnobAction::close) j["code"] = k.code;
  if (!k.reason.empty()) j["reason"] = k.reason;
  if (k.status) j["status"] = k.status;
  // Tested against 0 and not for truth, because 0 is a valid wait; a negative value marks it as
  // unset. generated_ago_ms follows the same rule.
  if (k.retry_after >= 0) j["retry_after"] = k.retry_after;
  if (k.lag_ms) j["lag_ms"] = k.lag_ms;
  // Shares the key with the close code above, but the two never meet: body_code is filled only for
  // a status knob.
  if (!k.body_code.empty()) j["code"] = k.body_code;
  if (k.action == KnobAction::board) {
    j["complete"] = k.complete;
    if (k.generated_ago_ms >= 0) j["generated_ago_ms"] = k.generated_ago_ms;
  }
  if (k.action == KnobAction::redirect) j["location"] = k.location;
  if (k.action == KnobAction::set_cookie) j["values"] = k.cookies;
  if (k.action == KnobAction::raw) {
    j["content_type"] = k.content_type;
    j["body_bytes"] = k.raw_body.size();
  }
  return j;
}

}  // namespace zr::sim
