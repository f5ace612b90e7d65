/*
 * Turns HTTP requests into answers for two read-only services over the Exchange, with the parsing,
 * JSON and CORS helpers they share. parse_target decodes a raw target into an HttpRequest;
 * gamma_answer and clob_answer then pick a route by path and read parameters through checked
 * helpers. A bad parameter comes back as a failed Result, which the route turns into a 4xx answer.
 * Filters run on the same JSON that is sent out, so a field missing there counts as missing for
 * filtering. No state is kept here between requests: paging cursors carry their own offset.
 */
#include "rest.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <set>

#include "common/json.h"

namespace zr::sim {
namespace {

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Plus signs become spaces only for query parts; parse_target leaves them as they are in the path.
Result<std::string> decode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      // Both digits must lie inside the text: in "%4" the index 0 + 2 reaches the size 2 and
      // fails. "%41" passes and gives 4 * 16 + 1 = 65, the letter A.
      if (i + 2 >= s.size()) return fail("bad percent escape");
      const int hi = hexval(s[i + 1]), lo = hexval(s[i + 2]);
      if (hi < 0 || lo < 0) return fail("bad percent escape");
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (plus_is_space && s[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// A plain range test accepts any char, including negative ones, for which std::isdigit is
// undefined.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Comma lists and repeated keys mean the same to the filters.
std::vector<std::string> values(const HttpRequest& r, const std::string& key) {
  // Empty pieces are dropped, so "a,,b," gives "a" and "b". A key sent with an empty value gives
  // an empty list, which the filters treat as not sent.
  std::vector<std::string> out;
  for (const std::string& v : r.all(key)) {
    std::size_t start = 0;
    while (start <= v.size()) {
      std::size_t comma = v.find(',', start);
      if (comma == std::string::npos) comma = v.size();
      std::string piece = v.substr(start, comma - start);
      if (!piece.empty()) out.push_back(piece);
      start = comma + 1;
    }
  }
  return out;
}

Result<int> int_param(const HttpRequest& r, const std::string& key, int fallback, int lo, int hi) {
  const std::string* v = r.first(key);
  if (!v) return fallback;
  // At most nine digits are let through, so stoi cannot overflow: 999999999 still fits a 32-bit
  // int. Signs are refused along with other non-digits.
  if (v->empty() || v->size() > 9 || !std::all_of(v->begin(), v->end(), is_digit))
    return fail(key + " is not a number");
  const int n = std::stoi(*v);
  if (n < lo || n > hi) return fail(key + " out of range");
  return n;
}

// The result has three values: -1 when the key is absent, otherwise 0 or 1. Callers test for >= 0
// or compare with one value, so an absent flag must not be read as a plain bool.
Result<int> bool_param(const HttpRequest& r, const std::string& key) {
  const std::string* v = r.first(key);
  if (!v) return -1;
  if (*v == "true") return 1;
  if (*v == "false") return 0;
  return fail(key + " must be true or false");
}

// Tag values may be texts or whole numbers, so 12 and "12" both match a wanted "12".
bool has_tag(const Json& ev, const std::string& key, const std::string& want) {
  auto tags = ev.find("tags");
  if (tags == ev.end() || !tags->is_array()) return false;
  for (const Json& t : *tags) {
    if (!t.is_object() || !t.contains(key)) continue;
    const Json& v = t[key];
    if ((v.is_string() && v.get<std::string>() == want) ||
        (v.is_number_integer() && std::to_string(v.get<long long>()) == want))
      return true;
  }
  return false;
}

bool in_series(const Json& ev, const std::string& key, const std::set<std::string>& want) {
  auto series = ev.find("series");
  if (series == ev.end() || !series->is_array()) return false;
  for (const Json& s : *series)
    if (s.is_object() && s.contains(key) && s[key].is_string() && want.count(s[key].get<std::string>())) return true;
  return false;
}

// A time filter's bound, as an instant: the page sends toISOString() texts
// with milliseconds, scenarios write whole seconds, and both must compare.
struct TimeBound {
  // Borrowed, not owned: event_filter points it at string literals.
  const char* field;
  // Both ends are inclusive, and an empty end leaves that side open.
  std::optional<std::int64_t> lo, hi;
};

// There are two layers: a failed Result means an unreadable time, while a successful one holding
// nothing means the key was not sent.
Result<std::optional<std::int64_t>> instant_param(const HttpRequest& r, const std::string& key) {
  const std::string* v = r.first(key);
  if (!v) return std::optional<std::int64_t>{};
  auto ms = read_instant_ms(Json(*v));
  if (!ms) return fail(key + " is not a date-time like 2026-12-15T20:00:00Z");
  return std::optional<std::int64_t>{*ms};
}

// An event whose field is missing or unreadable fails as soon as either bound is set, but passes
// when neither is.
bool within(const Json& ev, const TimeBound& b) {
  if (!b.lo && !b.hi) return true;
  auto it = ev.find(b.field);
  if (it == ev.end()) return false;
  const auto at = read_instant_ms(*it);
  return at && (!b.lo || *at >= *b.lo) && (!b.hi || *at <= *b.hi);
}

// An empty list or a flag of -1 means no such filter. Values within one list are alternatives,
// while the different filters must all hold.
struct EventFilter {
  std::vector<std::string> ids, slugs, tag_ids, tag_slugs, frequency_slugs, exclude_tags;
  std::set<std::string> series_ids, series_slugs;
  std::vector<TimeBound> times;
  int active = -1, closed = -1, live = -1, include_markets = -1;
};

Result<EventFilter> event_filter(const HttpRequest& r) {
  EventFilter f;
  f.ids = values(r, "id");
  f.slugs = r.all("slug");
  f.tag_ids = values(r, "tag_id");
  f.tag_slugs = r.all("tag_slug");
  f.frequency_slugs = r.all("frequency_tag_slug");
  f.exclude_tags = values(r, "exclude_tag_id");
  for (auto& v : values(r, "series_id")) f.series_ids.insert(v);
  for (auto& v : values(r, "series_slug")) f.series_slugs.insert(v);
  // related_tags widens a tag to its related ones; the scenarios relate none,
  // so it is only checked. The "_" key busts caches and means nothing here.
  int related = -1;
  // Pairing each key with the address of its slot lets one loop parse and store every flag. The
  // first bad one ends the whole parse.
  for (auto [key, slot] : {std::pair{"active", &f.active}, std::pair{"closed", &f.closed}, std::pair{"live", &f.live},
                           std::pair{"include_markets", &f.include_markets}, std::pair{"related_tags", &related}}) {
    auto b = bool_param(r, key);
    if (!b) return fail(b.error());
    *slot = *b;
  }
  // Each base gives two keys, so "start_date" reads start_date_min and start_date_max and compares
  // them with the event's startDate. An entry is added even when neither was sent; within() lets
  // such an entry pass.
  for (auto [field, base] :
       {std::pair{"startDate", "start_date"}, std::pair{"endDate", "end_date"}, std::pair{"startTime", "start_time"}}) {
    auto lo = instant_param(r, std::string(base) + "_min");
    if (!lo) return fail(lo.error());
    auto hi = instant_param(r, std::string(base) + "_max");
    if (!hi) return fail(hi.error());
    f.times.push_back({field, *lo, *hi});
  }
  // The version is checked but not stored, so it does not change which events match.
  for (const std::string& v : r.all("version"))
    if (v != "v1" && v != "v2") return fail("unknown version " + v);
  return f;
}

// Gives false for an empty list. The exclusion test in event_matches relies on that, while the
// including filters check for an empty list first.
bool any_tag(const Json& ev, const char* key, const std::vector<std::string>& want) {
  return std::any_of(want.begin(), want.end(), [&](auto& t) { return has_tag(ev, key, t); });
}

bool event_matches(const Event& e, const Json& ev, const EventFilter& f) {
  if (!f.ids.empty() && std::find(f.ids.begin(), f.ids.end(), e.id) == f.ids.end()) return false;
  if (!f.slugs.empty() && std::find(f.slugs.begin(), f.slugs.end(), ev.value("slug", "")) == f.slugs.end())
    return false;
  if (!f.tag_ids.empty() && !any_tag(ev, "id", f.tag_ids)) return false;
  if (!f.tag_slugs.empty() && !any_tag(ev, "slug", f.tag_slugs)) return false;
  if (!f.frequency_slugs.empty() && !any_tag(ev, "slug", f.frequency_slugs)) return false;
  if (any_tag(ev, "id", f.exclude_tags)) return false;
  if (!f.series_ids.empty() && !in_series(ev, "id", f.series_ids)) return false;
  if (!f.series_slugs.empty() && !in_series(ev, "slug", f.series_slugs)) return false;
  const bool closed = ev.value("closed", false);
  // A closed event never counts as active, whatever its own flag says: with both flags true,
  // active=true drops it and active=false keeps it.
  const bool active = ev.value("active", true) && !closed;
  if (f.closed >= 0 && closed != (f.closed == 1)) return false;
  if (f.active >= 0 && active != (f.active == 1)) return false;
  // Only live=true narrows the result; live=false is accepted and filters nothing.
  if (f.live == 1 && !ev.value("live", false)) return false;
  return std::all_of(f.times.begin(), f.times.end(), [&](const TimeBound& b) { return within(ev, b); });
}

// The order of one field: numbers by value, texts (ISO times, titles) as
// text, a number and a text by kind.
int field_rank(const Json& a, const Json& b) {
  // Both values must already be a number or a text, because get_ref below needs a real string. The
  // comparator in matching_events sorts out everything else before calling.
  if (a.is_number() != b.is_number()) return a.is_number() ? -1 : 1;
  if (a.is_number()) {
    const double x = a.get<double>(), y = b.get<double>();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  return a.get_ref<const std::string&>().compare(b.get_ref<const std::string&>());
}

Result<std::vector<Json>> matching_events(const Exchange& x, const HttpRequest& r) {
  auto f = event_filter(r);
  if (!f) return fail(f.error());
  auto ascending = bool_param(r, "ascending");
  if (!ascending) return fail(ascending.error());
  std::vector<Json> out;
  for (const Event& e : x.scenario().events) {
    // An absent flag is -1, so markets are included unless include_markets=false was sent. The
    // event is built before filtering because event_matches reads its JSON.
    Json ev = x.gamma_event(e, f->include_markets != 0);
    if (event_matches(e, ev, *f)) out.push_back(std::move(ev));
  }
  if (const std::string* order = r.first("order"); order && !order->empty()) {
    // Lives outside the lambda because `field` returns a reference, which must stay valid after
    // the call.
    const Json none;
    const auto field = [&](const Json& e) -> const Json& {
      auto it = e.find(*order);
      return it == e.end() ? none : *it;
    };
    // The stable sort keeps events with equal fields in scenario order, so pages fetched one after
    // another agree.
    std::stable_sort(out.begin(), out.end(), [&](const Json& a, const Json& b) {
      // Events without the field (or with null) go last either way.
      const Json &fa = field(a), &fb = field(b);
      const bool ma = !fa.is_number() && !fa.is_string(), mb = !fb.is_number() && !fb.is_string();
      // Two events that both lack the field compare as equal. Returning true for both orders would
      // break the strict ordering the sort requires.
      if (ma || mb) return !ma && mb;
      const int c = field_rank(fa, fb);
      // Without `ascending` the value is -1, so the order is descending by default.
      return *ascending == 1 ? c < 0 : c > 0;
    });
  }
  return out;
}

const char* kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const std::string& in) {
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8 |
                       static_cast<unsigned char>(in[i + 2]);
    // Three bytes form 24 bits, taken out as four groups of six from the top down.
    for (int k = 18; k >= 0; k -= 6) out.push_back(kB64[(v >> k) & 63]);
  }
  // One leftover byte gives two characters and "==", two give three and "=". For "-1" (0x2D 0x31)
  // the result is "LTE=".
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out.push_back(kB64[(v >> 18) & 63]);
    out.push_back(kB64[(v >> 12) & 63]);
    out.push_back(i + 1 < in.size() ? kB64[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace

// The offset is encoded as decimal text: 0 becomes "MA==" and -1, the end marker, becomes "LTE=".
std::string clob_cursor(long offset) { return base64(std::to_string(offset)); }

Result<long> clob_offset(const std::string& cursor) {
  std::string text;
  unsigned acc = 0;
  int bits = 0;
  for (char c : cursor) {
    if (c == '=') break;
    const char* at = std::strchr(kB64, c);
    // strchr also finds the terminating zero of the alphabet, so a zero character needs its own
    // test.
    if (c == 0 || !at) return fail("invalid next_cursor");
    acc = (acc << 6) | static_cast<unsigned>(at - kB64);
    bits += 6;
    // A byte is taken as soon as eight bits are waiting. Bits already used stay in `acc` and drop
    // off its top, which does no harm as the mask keeps only the lowest eight after the shift.
    if (bits >= 8) {
      bits -= 8;
      text.push_back(static_cast<char>((acc >> bits) & 255));
    }
  }
  // At most nine characters are accepted, so stol cannot overflow. A lone "-" passes this test,
  // since no characters remain to be checked, and is refused by name below.
  const bool digits =
      !text.empty() && text.size() < 10 && std::all_of(text.begin() + (text[0] == '-' ? 1 : 0), text.end(), is_digit);
  // The order matters: stol throws on text without digits, so the first two tests must come before
  // it. Encoding the number again refuses other spellings of an offset: "007" reads as 7, whose
  // cursor is "Nw==", and missing padding or text after "=" differs too.
  if (!digits || text == "-" || clob_cursor(std::stol(text)) != cursor || std::stol(text) < -1)
    return fail("invalid next_cursor");
  return std::stol(text);
}

namespace {

std::string cursor_for(long offset) {
  // Opaque to clients; an offset in text is enough for a fixed catalogue.
  return "o" + std::to_string(offset);
}

// One routine serves both paging styles. Offset pages are a bare array with a limit of 100 by
// default and 1000 at most; keyset pages are an object with the events and perhaps a cursor, 20 by
// default.
HttpAnswer events_page(const Exchange& x, const HttpRequest& r, bool keyset) {
  auto events = matching_events(x, r);
  if (!events) return error_answer(422, events.error());
  // Keyset pages hold at most 100 events.
  auto limit = int_param(r, "limit", keyset ? 20 : 100, 0, keyset ? 100 : 1000);
  if (!limit) return error_answer(422, limit.error());
  long offset = 0;
  if (keyset) {
    if (const std::string* c = r.first("after_cursor"); c && !c->empty()) {
      // Accepts "o" and one to nine digits, the form cursor_for writes, which keeps stol in range.
      if (c->size() < 2 || (*c)[0] != 'o' || !std::all_of(c->begin() + 1, c->end(), is_digit) || c->size() > 10)
        return error_answer(422, "bad after_cursor");
      offset = std::stol(c->substr(1));
    }
  } else {
    auto off = int_param(r, "offset", 0, 0, 1 << 30);
    if (!off) return error_answer(422, off.error());
    offset = *off;
  }
  Json page = Json::array();
  const long total = static_cast<long>(events->size());
  // An offset past the end gives an empty page, not an error.
  for (long i = offset; i < total && i < offset + *limit; ++i) page.push_back((*events)[static_cast<std::size_t>(i)]);
  if (!keyset) return json_answer(200, page);
  Json body = {{"events", page}};
  // The cursor is left out on the last page, which is how a client knows to stop. With 45 events
  // and a limit of 20 the pages give "o20", then "o40", then none, as 40 + 20 is not below 45.
  if (offset + *limit < total) body["next_cursor"] = cursor_for(offset + *limit);
  return json_answer(200, body);
}

HttpAnswer gamma_markets(const Exchange& x, const HttpRequest& r) {
  const auto cids = values(r, "condition_ids");
  const auto ids = values(r, "id");
  auto limit = int_param(r, "limit", 100, 0, 1000);
  auto offset = int_param(r, "offset", 0, 0, 1 << 30);
  auto active = bool_param(r, "active");
  auto closed = bool_param(r, "closed");
  // All four are parsed before any is read; the first failure in this order is the one reported.
  for (auto* p : {&limit, &offset, &active, &closed})
    if (!*p) return error_answer(422, p->error());
  std::vector<Json> found;
  for (const Market& m : x.scenario().markets) {
    Json g = x.gamma_market(m);
    if (!cids.empty() && std::find(cids.begin(), cids.end(), m.condition_id) == cids.end()) continue;
    // The id may be a text or a number. dump() suits the number, but on a text it would add quotes
    // and never match.
    if (!ids.empty() && std::find(ids.begin(), ids.end(),
                                  g["id"].is_string() ? g["id"].get<std::string>() : g["id"].dump()) == ids.end())
      continue;
    if (*closed >= 0 && g["closed"].get<bool>() != (*closed == 1)) continue;
    if (*active >= 0 && g["active"].get<bool>() != (*active == 1)) continue;
    g["events"] = Json::array({{{"id", m.event_id}}});
    found.push_back(std::move(g));
  }
  Json page = Json::array();
  // Offset and limit count the markets left after filtering, not positions in the scenario.
  for (std::size_t i = static_cast<std::size_t>(*offset);
       i < found.size() && page.size() < static_cast<std::size_t>(*limit); ++i)
    page.push_back(found[i]);
  return json_answer(200, page);
}

HttpAnswer public_search(const Exchange& x, const HttpRequest& r) {
  const std::string* q = r.first("q");
  if (!q || q->empty()) return error_answer(422, "q is required");
  // The limit applies to events, tags and profiles separately, so one answer may hold up to three
  // times as many rows.
  auto limit = int_param(r, "limit_per_type", 20, 0, 1000);
  if (!limit) return error_answer(422, limit.error());
  const std::string* status = r.first("events_status");
  const std::string needle = lower(*q);
  Json events = Json::array();
  for (const Event& e : x.scenario().events) {
    if (static_cast<int>(events.size()) >= *limit) break;
    Json ev = x.gamma_event(e, true);
    if (lower(ev.value("title", "")).find(needle) == std::string::npos) continue;
    // Any other status text filters nothing. Missing flags are read as active and not closed.
    if (status && *status == "active" && (!ev.value("active", true) || ev.value("closed", false))) continue;
    if (status && *status == "closed" && !ev.value("closed", false)) continue;
    events.push_back(std::move(ev));
  }
  Json tags = Json::array();
  for (const Json& t : x.scenario().tags)
    if (lower(t.value("label", "")).find(needle) != std::string::npos && static_cast<int>(tags.size()) < *limit)
      tags.push_back(t);
  // Profiles only when asked for, as the real search does; a name matches by
  // a case-blind part of it.
  Json profiles = Json::array();
  const std::string* want = r.first("search_profiles");
  if (want && *want == "true")
    for (const Json& p : x.scenario().profiles)
      if (lower(p.value("name", "")).find(needle) != std::string::npos && static_cast<int>(profiles.size()) < *limit)
        profiles.push_back(p);
  return json_answer(200, {{"events", events}, {"tags", tags}, {"profiles", profiles}});
}

// One bad entry fails the whole list. Entries are kept whole because /prices also reads their
// "side".
Result<std::vector<Json>> body_list(const HttpRequest& r) {
  auto j = zr::json::parse_strict(r.body);
  if (!j || !j->is_array()) return fail("body must be a JSON list");
  std::vector<Json> out;
  for (const Json& e : *j) {
    if (!e.is_object() || !e.contains("token_id") || !e["token_id"].is_string())
      return fail("each entry needs a token_id");
    out.push_back(e);
  }
  return out;
}

// On success the pointer refers into the request's query and lasts only as long as the request.
// `err` is filled exactly when null is returned, so callers can return it as it stands.
const std::string* token_param(const Exchange& x, const HttpRequest& r, HttpAnswer& err) {
  const std::string* t = r.first("token_id");
  if (!t || t->empty()) {
    err = error_answer(400, "Invalid payload");
    return nullptr;
  }
  if (!x.knows_asset(*t)) {
    err = error_answer(404, "No orderbook exists for the requested token id");
    return nullptr;
  }
  return t;
}

}  // namespace

std::vector<std::string> HttpRequest::all(const std::string& key) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : query)
    if (k == key) out.push_back(v);
  return out;
}

// Null means the key was not sent, while a key with no value gives a pointer to an empty text. The
// pointer is into `query` and is lost if that changes.
const std::string* HttpRequest::first(const std::string& key) const {
  for (const auto& [k, v] : query)
    if (k == key) return &v;
  return nullptr;
}

Result<HttpRequest> parse_target(std::string method, std::string_view target, std::string body) {
  HttpRequest r;
  r.method = std::move(method);
  r.body = std::move(body);
  const std::size_t q = target.find('?');
  auto path = decode(target.substr(0, q), false);
  if (!path) return fail(path.error());
  r.path = *path;
  if (q == std::string_view::npos) return r;
  std::string_view rest = target.substr(q + 1);
  // The query is split on "&" and "=" before decoding, so escaped separators stay part of a value.
  // "tag_id=1%2C2&live" gives tag_id "1,2", which values() later splits, and live with an empty
  // value.
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    auto k = decode(pair.substr(0, eq), true);
    auto v = decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
    if (!k || !v) return fail("bad percent escape");
    r.query.emplace_back(*k, *v);
  }
  return r;
}

std::string lower(std::string s) {
  // The cast matters: std::tolower is undefined for negative char values, which bytes of non-ASCII
  // text can be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

HttpAnswer json_answer(int status, const Json& body) {
  HttpAnswer a;
  a.status = status;
  a.body = body.dump();
  a.headers.emplace_back("Content-Type", "application/json");
  return a;
}

// The double braces make an object with one member, so errors share the form {"error": "..."}.
HttpAnswer error_answer(int status, const std::string& text) { return json_answer(status, {{"error", text}}); }

HttpAnswer gamma_answer(const Exchange& x, const HttpRequest& r) {
  if (r.method != "GET") return error_answer(405, "method not allowed");
  if (r.path == "/sports") return json_answer(200, x.scenario().sports);
  if (r.path == "/events") return events_page(x, r, false);
  // Must come before the "/events/" prefix test, which would take "keyset" for an event id.
  if (r.path == "/events/keyset") return events_page(x, r, true);
  // rfind with position 0 can only match at the start, so this is a prefix test; 8 is the length
  // of "/events/".
  if (r.path.rfind("/events/", 0) == 0) {
    const std::string id = r.path.substr(8);
    for (const Event& e : x.scenario().events)
      if (e.id == id) return json_answer(200, x.gamma_event(e, true));
    return error_answer(404, "event not found");
  }
  if (r.path == "/markets") return gamma_markets(x, r);
  if (r.path == "/tags") {
    auto limit = int_param(r, "limit", 100, 0, 1000);
    auto carousel = bool_param(r, "is_carousel");
    if (!limit) return error_answer(422, limit.error());
    if (!carousel) return error_answer(422, carousel.error());
    Json out = Json::array();
    for (const Json& t : x.scenario().tags) {
      if (*carousel == 1 && !t.value("is_carousel", false)) continue;
      if (static_cast<int>(out.size()) < *limit) out.push_back(t);
    }
    return json_answer(200, out);
  }
  if (r.path == "/public-search") return public_search(x, r);
  return error_answer(404, "not found");
}

// The method is part of each route's test here, so a known path with the wrong method falls
// through to 404, where gamma_answer would give 405.
HttpAnswer clob_answer(const Exchange& x, const HttpRequest& r) {
  HttpAnswer err;
  const bool get = r.method == "GET";
  if (get && r.path == "/ok") return json_answer(200, "OK");
  if (get && r.path == "/time") return json_answer(200, x.now_ms() / 1000);
  if (get && r.path == "/book") {
    const std::string* t = token_param(x, r, err);
    return t ? json_answer(200, x.rest_book(*t)) : err;
  }
  if (get && (r.path == "/midpoint" || r.path == "/tick-size" || r.path == "/neg-risk" || r.path == "/fee-rate")) {
    const std::string* t = token_param(x, r, err);
    if (!t) return err;
    // The dereference relies on token_param having confirmed that the exchange knows this token.
    const Market& m = *x.market_of_asset(*t);
    if (r.path == "/midpoint") return json_answer(200, {{"mid", price_text((x.best_bid(*t) + x.best_ask(*t)) / 2)}});
    // The cast makes the division fractional; a tick is below one whole unit and must not be cut
    // to 0.
    if (r.path == "/tick-size")
      return json_answer(200, {{"minimum_tick_size", x.tick_mills(m) / static_cast<double>(kPriceScale)}});
    if (r.path == "/neg-risk") return json_answer(200, {{"neg_risk", m.neg_risk}});
    return json_answer(200, {{"base_fee", m.fee_rate_bps}});
  }
  if (get && r.path == "/price") {
    const std::string* t = token_param(x, r, err);
    if (!t) return err;
    const std::string* side = r.first("side");
    if (!side || (*side != "BUY" && *side != "SELL")) return error_answer(400, "Invalid side");
    // A BUY request reads the best bid and a SELL request the best ask; /prices below follows the
    // same rule.
    return json_answer(200, {{"price", price_text(*side == "BUY" ? x.best_bid(*t) : x.best_ask(*t))}});
  }
  if (r.method == "POST" && (r.path == "/books" || r.path == "/prices" || r.path == "/last-trades-prices")) {
    auto list = body_list(r);
    if (!list) return error_answer(400, list.error());
    // /prices answers with an object keyed by token, so two entries for one token with different
    // sides merge under that key. The other two routes answer with a list.
    Json out = r.path == "/prices" ? Json::object() : Json::array();
    for (const Json& e : *list) {
      const std::string t = e["token_id"].get<std::string>();
      // Unknown tokens are skipped without an error, so the answer can be shorter than the request
      // and must be matched by token, not by position.
      if (!x.knows_asset(t)) continue;
      if (r.path == "/books") {
        out.push_back(x.rest_book(t));
      } else if (r.path == "/prices") {
        const std::string side = e.value("side", "");
        if (side != "BUY" && side != "SELL") return error_answer(400, "Invalid side");
        out[t][side] = price_text(side == "BUY" ? x.best_bid(t) : x.best_ask(t));
      } else {
        out.push_back({{"token_id", t}, {"price", price_text(x.last_trade(t))}, {"side", x.last_trade_side(t)}});
      }
    }
    return json_answer(200, out);
  }
  if (get && r.path == "/markets") {
    long offset = 0;
    if (const std::string* c = r.first("next_cursor"); c && !c->empty()) {
      auto o = clob_offset(*c);
      if (!o) return error_answer(400, o.error());
      offset = *o;
    }
    const auto& ms = x.scenario().markets;
    Json data = Json::array();
    const long n = static_cast<long>(ms.size());
    const long size = x.scenario().clob_page_size;
    // The end cursor decodes to -1, so sending it back gives an empty page and the end cursor
    // again.
    if (offset >= 0)
      for (long i = offset; i < n && i < offset + size; ++i)
        data.push_back(x.clob_market(ms[static_cast<std::size_t>(i)]));
    // With 5 markets and a page size of 2 the offsets run 0, 2, 4; then 4 + 2 reaches 5 and the
    // cursor becomes the end marker. Unlike keyset pages, the field is always present.
    const std::string next = clob_cursor(offset < 0 || offset + size >= n ? -1 : offset + size);
    return json_answer(200, {{"data", data}, {"next_cursor", next}, {"limit", size}, {"count", data.size()}});
  }
  if (get && r.path.rfind("/markets/", 0) == 0) {
    const Market* m = x.market(r.path.substr(9));
    return m ? json_answer(200, x.clob_market(*m)) : error_answer(404, "market not found");
  }
  if (get && r.path.rfind("/clob-markets/", 0) == 0) {
    const Market* m = x.market(r.path.substr(14));
    return m ? json_answer(200, x.clob_market_info(*m)) : error_answer(404, "market not found");
  }
  return error_answer(404, "not found");
}

bool is_preflight(const HttpRequest& r) { return r.method == "OPTIONS"; }

// The caller's own origin is echoed when it is on the scenario's list, and "Vary: Origin" tells
// caches that the answer depends on it. Requested headers are echoed back, with Content-Type as
// the fallback when none are named.
HttpAnswer preflight_answer(const Scenario& s, const HttpRequest& r) {
  if (std::find(s.page_origins.begin(), s.page_origins.end(), r.origin) == s.page_origins.end())
    return error_answer(403, "origin not allowed");
  HttpAnswer a;
  a.status = 204;
  a.headers = {{"Access-Control-Allow-Origin", r.origin},
               {"Access-Control-Allow-Methods", "GET, POST, DELETE, OPTIONS"},
               {"Access-Control-Allow-Headers", r.request_headers.empty() ? "Content-Type" : r.request_headers},
               {"Access-Control-Max-Age", "600"},
               {"Vary", "Origin"}};
  return a;
}

// An unlisted origin leaves the answer unchanged, and the browser then keeps it from the page.
// Headers are appended, not replaced, so this belongs on answers that do not carry them yet.
void add_cors(const Scenario& s, const HttpRequest& r, HttpAnswer& a) {
  if (r.origin.empty()) return;
  if (std::find(s.page_origins.begin(), s.page_origins.end(), r.origin) == s.page_origins.end()) return;
  a.headers.emplace_back("Access-Control-Allow-Origin", r.origin);
  a.headers.emplace_back("Vary", "Origin");
}

}  // namespace zr::sim
