/*
 * Produces rolling up-or-down price markets for a table of coins and windows, with all times,
 * slugs and ids derived from the clock and the table positions. add_crypto_markets books two
 * markets per coin and window, and crypto_events lays the past, current and next windows over them
 * by alternating parity, taking prices from the walk. settle_crypto_window records a chosen result
 * under the window's slug, which crypto_events prefers to the walk's own result. The remaining
 * functions filter those events, answer opening prices and put window slugs into other answers.
 * Lookups go through the condition id, so booking and reading must compute it alike.
 */
#include "crypto_events.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

namespace zr::sim {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

// Times and lengths here are in milliseconds since the Unix epoch, in UTC unless a name says New
// York.
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 24 * kHour;

// The id names the epoch windows and the price keys, while the hourly and daily texts have their
// own spellings: sol has the series sol-up-or-down-5m but solana-up-or-down-hourly.
struct CoinSpec {
  const char* id;
  const char* name;
  const char* ticker;
  const char* series_stem;  // hourly and daily series; "" for none
  const char* slug_name;    // hourly and daily slugs; "" for none
  bool daily;
};

// A coin's position goes into its token and condition ids, so inserting or reordering entries
// changes the ids of the markets behind it.
constexpr std::array<CoinSpec, 8> kCoins{{
    {"btc", "Bitcoin", "BTC", "btc", "bitcoin", true},
    {"eth", "Ethereum", "ETH", "eth", "ethereum", true},
    {"sol", "Solana", "SOL", "solana", "solana", true},
    {"xrp", "XRP", "XRP", "xrp", "xrp", true},
    {"hype", "Hyperliquid", "HYPE", "hype", "hype", true},
    {"bnb", "BNB", "BNB", "bnb", "bnb", true},
    {"doge", "Dogecoin", "DOGE", "doge", "dogecoin", true},
    {"zec", "Zcash", "ZEC", "", "", false},
}};

enum class Kind { epoch, hourly, daily };

// The length sets the window grid for epoch and hourly kinds. For daily ones it only numbers the
// windows, since their real length can differ from 24 hours.
struct WindowSpec {
  const char* id;
  Kind kind;
  std::int64_t length;
  bool twap;
};

// Positions count here as well: condition_of leaves room for window numbers below 8 before the
// turn bit.
constexpr std::array<WindowSpec, 5> kWindows{{
    {"5m", Kind::epoch, 300'000, true},
    {"15m", Kind::epoch, 900'000, true},
    {"1h", Kind::hourly, kHour, false},
    {"4h", Kind::epoch, 4 * kHour, true},
    {"1d", Kind::daily, kDay, false},
}};

constexpr std::array<const char*, 12> kMonths{"january", "february", "march",     "april",   "may",      "june",
                                              "july",    "august",   "september", "october", "november", "december"};

// The series of a coin's window; "" when the coin has no market for it.
std::string series_of(const CoinSpec& c, const WindowSpec& w) {
  // Epoch windows exist for every coin; the empty stem of zec leaves it with just these.
  if (w.kind == Kind::epoch) return std::string(c.id) + "-up-or-down-" + w.id;
  if (*c.series_stem == 0) return "";
  if (w.kind == Kind::hourly) return std::string(c.series_stem) + "-up-or-down-hourly";
  if (!c.daily) return "";
  // Dogecoin's daily series goes by its full name.
  return std::string(std::string(c.id) == "doge" ? "dogecoin" : c.series_stem) + "-up-or-down-daily";
}

// Rounds down to the day, so a time before 1970 falls on the earlier date instead of being cut
// toward zero.
year_month_day civil(std::int64_t ms) {
  return year_month_day{std::chrono::floor<std::chrono::days>(sys_days{} + std::chrono::milliseconds(ms))};
}

std::int64_t utc_ms(const year_month_day& d, std::int64_t hour_utc) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(sys_days{d}.time_since_epoch()).count() +
         hour_utc * kHour;
}

// Daylight saving in New York: from the second Sunday of March, 2:00 standard
// (7:00 UTC), to the first Sunday of November, 2:00 daylight (6:00 UTC).
bool ny_daylight(std::int64_t ms) {
  const year y = civil(ms).year();
  // Only the year is taken from the instant. Both changes lie far from New Year, so reading that
  // year in UTC does no harm.
  const auto nth_sunday = [&](unsigned m, unsigned n) { return year_month_day{y / month{m} / std::chrono::Sunday[n]}; };
  return ms >= utc_ms(nth_sunday(3, 2), 7) && ms < utc_ms(nth_sunday(11, 1), 6);
}

std::int64_t ny_offset(std::int64_t ms) { return ny_daylight(ms) ? -4 * kHour : -5 * kHour; }

// Shifts the instant by the New York offset and then reads it as if it were UTC. 2 July 02:00 UTC
// becomes 1 July 22:00, so the date is 1 July and hour is 22.
year_month_day ny_date(std::int64_t ms, int& hour) {
  const std::int64_t wall = ms + ny_offset(ms);
  // The second remainder keeps the hour within 0 to 23 for negative times too.
  hour = static_cast<int>(((wall % kDay) + kDay) % kDay / kHour);
  return civil(wall);
}

// The start belongs to the window and the end to the next one.
struct Span {
  std::int64_t start;
  std::int64_t end;
};

Span window_at(const WindowSpec& w, std::int64_t now) {
  if (w.kind != Kind::daily) {
    // Integer division snaps to the grid: for 5m, 1000000 gives 900000 to 1200000. Hourly windows
    // can use the same UTC grid because New York is a whole number of hours away.
    const std::int64_t start = now / w.length * w.length;
    return {start, start + w.length};
  }
  int hour = 0;
  const year_month_day today = ny_date(now, hour);
  const auto noon = [](const year_month_day& d) {
    return ny_instant(static_cast<int>(d.year()), static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()), 12);
  };
  // Daily windows run from noon to noon in New York. The neighbouring noon is found by calendar
  // date, not by adding 24 hours, so a window across a clock change is 23 or 25 hours long.
  const std::int64_t at_noon = noon(today);
  // Exactly at noon the new window has begun.
  if (now < at_noon) return {noon(year_month_day{sys_days{today} - std::chrono::days{1}}), at_noon};
  return {at_noon, noon(year_month_day{sys_days{today} + std::chrono::days{1}})};
}

std::string slug_of(const CoinSpec& c, const WindowSpec& w, Span s) {
  if (w.kind == Kind::epoch) return std::string(c.id) + "-updown-" + w.id + "-" + std::to_string(s.start / 1000);
  int hour = 0;
  // An hourly slug names the hour the window starts, a daily one the date it ends: the window from
  // 1 July noon to 2 July noon is called july-2.
  const year_month_day d = ny_date(w.kind == Kind::hourly ? s.start : s.end, hour);
  const std::string date = std::string(kMonths[static_cast<unsigned>(d.month()) - 1]) + "-" +
                           std::to_string(static_cast<unsigned>(d.day())) + "-" +
                           std::to_string(static_cast<int>(d.year()));
  if (w.kind == Kind::daily) return std::string(c.slug_name) + "-up-or-down-on-" + date;
  // Hour 0 becomes 12am, 12 becomes 12pm and 15 becomes 3pm.
  const int twelve = hour % 12 == 0 ? 12 : hour % 12;
  return std::string(c.slug_name) + "-up-or-down-" + date + "-" + std::to_string(twelve) + (hour < 12 ? "am" : "pm") +
         "-et";
}

std::string iso(std::int64_t ms) {
  const year_month_day d = civil(ms);
  // Remainder kept non-negative so that it fits the floored date from civil.
  const std::int64_t in_day = ((ms % kDay) + kDay) % kDay;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.000Z", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()), static_cast<int>(in_day / kHour),
                static_cast<int>(in_day / 60'000 % 60), static_cast<int>(in_day / 1000 % 60));
  return buf;
}

// Reads "2026-12-01T15:00:00Z" (fraction and offset-free forms); -1 when it does not parse.
std::int64_t parse_iso(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  double sec = 0;
  // All six fields are required, so a bare date is refused. Reading seconds as a double takes in a
  // fraction: 01.5 adds 1500 ms.
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &sec) != 6) return -1;
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!date.ok()) return -1;
  return utc_ms(date, h) + mi * 60'000 + static_cast<std::int64_t>(sec * 1000);
}

// Consecutive windows of a coin alternate between two booked markets, so the
// next window's market is never the one that just settled. `turn` is 0 or 1.
std::string token_of(std::size_t coin, std::size_t window, bool up, std::size_t turn = 0) {
  // The digits after the prefix are coin, turn, window and side. Coin 0, window 0, turn 0 gives
  // 73001011 for up and 73001012 for down; one digit per part keeps ids unambiguous.
  return "7300" + std::to_string(coin + 1) + std::to_string(turn) + std::to_string(window + 1) + (up ? "1" : "2");
}

std::string condition_of(std::size_t coin, std::size_t window, std::size_t turn = 0) {
  // Room for "0x", 64 hex digits and the terminating zero.
  char buf[67];
  // The low four bits hold the window, with the turn at 8, and the coin sits above them. Coin 1,
  // window 2, turn 1 adds 16 + 2 + 8 = 26, which ends the id in c701a.
  std::snprintf(buf, sizeof buf, "0x%064zx", 0xc7000 + coin * 16 + window + turn * 8);
  return buf;
}

// Parity of the window's number: a 5m start of 900000 is number 3, turn 1, and the next at 1200000
// is number 4, turn 0. Daily starts fall at 16:00 or 17:00 UTC, so consecutive ones still land on
// consecutive day numbers.
std::size_t turn_of(const WindowSpec& w, std::int64_t start) {
  return static_cast<std::size_t>(((start / w.length) % 2 + 2) % 2);
}

// Null when no market was booked under that id; callers skip the window or report it.
const Market* market_of(const Exchange& x, std::size_t coin, std::size_t window, std::size_t turn) {
  return x.market(condition_of(coin, window, turn));
}

// With the current and the next window this makes ten per series, laid over two markets, so older
// windows share condition ids and differ by slug.
constexpr int kPastWindows = 8;

// The feed key a window settles on: the 60-second average for averaged
// windows, else the exchange price of coins that have one, else the oracle.
std::string settle_key(const CoinSpec& c, const WindowSpec& w) {
  // The result is a key for the walk, such as btc/usd@twap60 for btc at 5m. The start and end of a
  // window must be read with the same key, or the comparison would mix feeds.
  const char* feed = w.twap ? "/usd@twap60" : PriceWalk::has_exchange(c.id) ? "usdt" : "/usd";
  return std::string(c.id) + feed;
}

// A closed window: outcome prices "1"/"0", the market closed, and the final price.
void close_window(Json& e, bool up, double final_price) {
  e["closed"] = true;
  e["active"] = false;
  Json& m = e["markets"][0];
  m["closed"] = true;
  m["active"] = false;
  // The prices are a JSON array written into a string, not a nested array. Up comes first, in the
  // order of the outcomes set when the market was booked.
  m["outcomePrices"] = Json(up ? std::vector<std::string>{"1", "0"} : std::vector<std::string>{"0", "1"}).dump();
  // Adds to the metadata or creates it, so a priceToBeat set before stays.
  e["eventMetadata"]["finalPrice"] = final_price;
}

// A past window's result from the walk; before the walk began its start and
// end read the same value, so the window's number picks the side instead.
bool past_window_up(const PriceWalk& walk, const std::string& key, const WindowSpec& w, Span s) {
  const double open = walk.value_at(key, s.start);
  const double close = walk.value_at(key, s.end);
  if (open != close) return close >= open;
  // Two of three windows go up: number 3 is down, 4 and 5 are up. It depends on the window alone,
  // so repeated requests agree.
  return (s.start / w.length) % 3 != 0;
}

}  // namespace

// Guesses the offset from a nearby instant, then looks it up again at the guess. Noon on 1 July:
// 12:00 UTC plus five hours is in daylight time, so the guess is 16:00 UTC, and the second lookup
// confirms it; in January the result is 17:00.
std::int64_t ny_instant(int y, unsigned m, unsigned d, int hour) {
  const year_month_day date{year{y}, month{m}, day{d}};
  const std::int64_t as_utc = utc_ms(date, hour);
  // The offset of the wall time, checked once: a change at night falls outside the hours used here.
  const std::int64_t guess = as_utc - ny_offset(as_utc + 5 * kHour);
  return as_utc - ny_offset(guess);
}

std::string gamma_time(std::int64_t ms) { return iso(ms); }

// Appends both turns for each coin and window that has a series, under the condition ids market_of
// later asks for.
void add_crypto_markets(Scenario& s) {
  for (std::size_t ci = 0; ci < kCoins.size(); ++ci)
    for (std::size_t wi = 0; wi < kWindows.size(); ++wi)
      for (std::size_t turn = 0; turn < 2; ++turn) {
        if (series_of(kCoins[ci], kWindows[wi]).empty()) continue;
        Market m;
        m.condition_id = condition_of(ci, wi, turn);
        m.event_id = std::string("crypto-") + kCoins[ci].id + "-" + kWindows[wi].id + (turn ? "-b" : "");
        m.yes_token = token_of(ci, wi, true, turn);
        m.no_token = token_of(ci, wi, false, turn);
        m.outcomes = {"Up", "Down"};
        // Both turns get the same slug here, since neither is tied to a date yet; crypto_events
        // and name_crypto_windows put the window's own slug in its place.
        m.slug = std::string(kCoins[ci].id) + "-up-or-down-" + kWindows[wi].id;
        m.gamma = {{"question", std::string(kCoins[ci].name) + " Up or Down"}};
        s.markets.push_back(std::move(m));
      }
}

// Events come out by coin, then window, then time from oldest to newest. They are rebuilt on each
// call, and the settled pointer may be null.
std::vector<Json> crypto_events(const Exchange& x, const PriceWalk& walk, std::int64_t now,
                                const CryptoSettlements* settled) {
  std::vector<Json> out;
  for (std::size_t ci = 0; ci < kCoins.size(); ++ci) {
    const CoinSpec& c = kCoins[ci];
    for (std::size_t wi = 0; wi < kWindows.size(); ++wi) {
      const WindowSpec& w = kWindows[wi];
      const std::string series = series_of(c, w);
      if (series.empty()) continue;
      const Span current = window_at(w, now);
      std::vector<Span> spans{current};
      // One millisecond before the earliest start lies in the window before it, which also works
      // for daily windows of uneven length. Inserting at the front keeps the list in time order.
      for (int i = 0; i < kPastWindows; ++i) spans.insert(spans.begin(), window_at(w, spans.front().start - 1));
      spans.push_back(window_at(w, current.end));
      for (const Span s : spans) {
        const Market* m = market_of(x, ci, wi, turn_of(w, s.start));
        if (!m) continue;
        const std::string slug = slug_of(c, w, s);
        // A copy, so the window's slug and times below do not touch the booked market that other
        // windows share.
        Json market = x.gamma_market(*m);
        // Each window's market goes by its window's slug, as its event does.
        market["slug"] = slug;
        market["eventStartTime"] = iso(s.start);
        market["endDate"] = iso(s.end);
        if (w.twap) market["cryptoMarketConfig"] = {{"twapEnabled", true}, {"twapLookbackSeconds", 60}};
        Json e = {{"id", "cr-" + slug},
                  {"slug", slug},
                  {"ticker", slug},
                  {"title", std::string(c.name) + " Up or Down"},
                  {"seriesSlug", series},
                  {"series", Json::array({{{"slug", series}}})},
                  {"startTime", iso(s.start)},
                  {"startDate", iso(s.start - kDay)},
                  {"endDate", iso(s.end)},
                  {"active", true},
                  {"closed", false},
                  {"tags", Json::array({{{"id", "21"}, {"slug", "crypto"}, {"label", "Crypto"}}})},
                  {"markets", Json::array({market})}};
        const std::string key = settle_key(c, w);
        // The opening price appears one minute into the window: a start at 900000 shows it from
        // 960000. The next window has none yet.
        if (now >= s.start + 60'000) e["eventMetadata"] = {{"priceToBeat", walk.value_at(key, s.start)}};
        // A recorded settlement comes first and can close a window that is still running; without
        // one, only windows that ended by the current start are closed.
        if (const auto* done = settled ? settled->find(slug) : nullptr)
          close_window(e, done->up, done->final_price);
        else if (s.end <= current.start)
          close_window(e, past_window_up(walk, key, w, s), walk.value_at(key, s.end));
        out.push_back(std::move(e));
      }
    }
  }
  return out;
}

// Takes the events by value so that matches can be moved out instead of copied. With neither a
// slug nor a series asked, the answer is empty rather than everything.
std::vector<Json> asked_events(const HttpRequest& r, std::vector<Json> events) {
  const std::vector<std::string> slugs = r.all("slug");
  const std::vector<std::string> series = r.all("series_slug");
  if (slugs.empty() && series.empty()) return {};
  const std::string* min = r.first("end_date_min");
  const std::string* max = r.first("end_date_max");
  // A missing bound and one that does not parse both become -1, which leaves that side open.
  const std::int64_t lo = min ? parse_iso(*min) : -1;
  const std::int64_t hi = max ? parse_iso(*max) : -1;
  std::vector<Json> out;
  for (Json& e : events) {
    const bool by_slug = std::ranges::find(slugs, e.value("slug", "")) != slugs.end();
    bool by_series = e.contains("seriesSlug") && std::ranges::find(series, e.value("seriesSlug", "")) != series.end();
    if (by_series) {
      const std::int64_t end = parse_iso(e.value("endDate", ""));
      // The bounds are inclusive and restrict series matches only; an event asked for by slug is
      // returned whatever its end date.
      by_series = (lo < 0 || end >= lo) && (hi < 0 || end <= hi);
    }
    if (by_slug || by_series) out.push_back(std::move(e));
  }
  return out;
}

std::vector<Json> asked_crypto_events(const Exchange& x, const PriceWalk& walk, const HttpRequest& r, std::int64_t now,
                                      const CryptoSettlements* settled) {
  // The same test as in asked_events, made early so that a request that can match nothing does not
  // build every window.
  if (r.all("slug").empty() && r.all("series_slug").empty()) return {};
  return asked_events(r, crypto_events(x, walk, now, settled));
}

// A nonzero fail_status replaces every other answer, even for a malformed request.
HttpAnswer crypto_price_answer(const PriceWalk& walk, const HttpRequest& r, int fail_status) {
  if (fail_status != 0) return error_answer(fail_status, "crypto price unavailable");
  const std::string* symbol = r.first("symbol");
  const std::string* start = r.first("eventStartTime");
  if (!symbol || !start) return error_answer(400, "symbol and eventStartTime are required");
  std::string coin = lower(*symbol);
  const std::int64_t at = parse_iso(*start);
  if (at < 0) return error_answer(400, "bad eventStartTime");
  const std::string* twap = r.first("twapEnabled");
  // Only the exact text "true" selects the average; anything else reads the oracle price.
  const std::string key = coin + (twap && *twap == "true" ? "/usd@twap60" : "/usd");
  const double price = walk.value_at(key, at);
  // A price that is not positive is taken as a sign that the walk has no such coin.
  if (price <= 0) return error_answer(404, "unknown symbol");
  return json_answer(200, {{"openPrice", price}});
}

// Maps condition ids to the slugs they stand for now. Two windows per series are the limit:
// current and next have opposite turns, while a third would share an id with one of them.
std::map<std::string, std::string> crypto_window_slugs(const Exchange& x, std::int64_t now) {
  std::map<std::string, std::string> out;
  for (std::size_t ci = 0; ci < kCoins.size(); ++ci)
    for (std::size_t wi = 0; wi < kWindows.size(); ++wi) {
      const CoinSpec& c = kCoins[ci];
      const WindowSpec& w = kWindows[wi];
      if (series_of(c, w).empty()) continue;
      const Span current = window_at(w, now);
      for (const Span s : {current, window_at(w, current.end)}) {
        const Market* m = market_of(x, ci, wi, turn_of(w, s.start));
        if (m) out.emplace(m->condition_id, slug_of(c, w, s));
      }
    }
  return out;
}

// Rewrites the answer in place at any depth. Objects whose conditionId is not in the map keep
// their slug, but their children are still visited.
void name_crypto_windows(Json& answer, const std::map<std::string, std::string>& slugs) {
  if (answer.is_array()) {
    for (Json& item : answer) name_crypto_windows(item, slugs);
    return;
  }
  if (!answer.is_object()) return;
  if (const auto id = answer.find("conditionId"); id != answer.end() && id->is_string())
    if (const auto slug = slugs.find(id->get<std::string>()); slug != slugs.end()) answer["slug"] = slug->second;
  for (auto& [key, value] : answer.items())
    if (value.is_array() || value.is_object()) name_crypto_windows(value, slugs);
}

// The pointer refers to the stored entry, so a later add for the same slug changes what it shows.
const CryptoSettlement* CryptoSettlements::find(const std::string& slug) const {
  const auto it = by_slug_.find(slug);
  return it == by_slug_.end() ? nullptr : &it->second;
}

// Settling a slug again replaces the earlier result.
void CryptoSettlements::add(const std::string& slug, CryptoSettlement s) { by_slug_[slug] = s; }

// Finds the window by building the slugs of the candidates and comparing, so a slug is never taken
// apart. Nothing is recorded when it fails.
Result<SettledWindow> settle_crypto_window(const Exchange& x, const PriceWalk& walk, const Json& body, std::int64_t now,
                                           CryptoSettlements& settled) {
  if (!body.is_object()) return fail("expected an object");
  const std::string slug = lower(body.value("slug", ""));
  const std::string outcome = body.value("outcome", "");
  if (outcome != "up" && outcome != "down") return fail("outcome: expected \"up\" or \"down\"");
  const bool up = outcome == "up";
  for (std::size_t ci = 0; ci < kCoins.size(); ++ci)
    for (std::size_t wi = 0; wi < kWindows.size(); ++wi) {
      const CoinSpec& c = kCoins[ci];
      const WindowSpec& w = kWindows[wi];
      if (series_of(c, w).empty()) continue;
      const Span current = window_at(w, now);
      for (const Span s : {window_at(w, current.start - 1), current, window_at(w, current.end)}) {
        if (slug_of(c, w, s) != slug) continue;
        const Market* m = market_of(x, ci, wi, turn_of(w, s.start));
        if (!m) return fail("slug: no booked market");
        const std::string key = settle_key(c, w);
        const double target = walk.value_at(key, s.start);
        // A window that has ended is priced at its end, one still running at the present moment.
        double final_price = walk.value_at(key, std::min(now, s.end));
        // A price given by the caller is used as it is. Otherwise the walk's price is kept if it
        // agrees with the outcome, where a tie counts as up; with a target of 50000 and a walk at
        // 50100, settling down gives 49995.
        if (body.contains("final_price") && body["final_price"].is_number()) {
          final_price = body["final_price"].get<double>();
        } else if (up != (final_price >= target)) {
          // The walk's price on the side the caller settles, a hair past the target.
          final_price = up ? target * 1.0001 : target * 0.9999;
        }
        // Written as a negation so that a NaN is refused as well.
        if (!(final_price > 0)) return fail("final_price: expected a price above 0");
        settled.add(slug, {up, final_price});
        // Names the token of the winning side, with up as the yes token.
        return SettledWindow{m->condition_id, up ? m->yes_token : m->no_token, final_price};
      }
    }
  return fail("slug: not a crypto window of the previous, current or next window");
}

}  // namespace zr::sim
