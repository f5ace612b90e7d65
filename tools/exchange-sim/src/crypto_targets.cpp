/*
 * Books six price-level markets for each listed coin and period, and later turns them into events
 * for the week, month and year running in New York. Booking and reading share only the table
 * indexes: both derive the same condition id from coin, period and level, so the markets must be
 * in the exchange before events are read. A booked market carries no level, question or dates;
 * these are worked out on each read from the time and the walk's price at the period's start, so
 * one market serves period after period.
 */
#include "crypto_targets.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "crypto_events.h"

namespace zr::sim {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr std::int64_t kHour = 3'600'000;

// A row's position in kTargetCoins goes into its markets' condition ids and tokens, so moving a
// row gives them to another coin.
struct TargetCoin {
  const char* id;
  const char* name;
  const char* slug_name;
  bool weekly;
  bool monthly;  // also its yearly series; a coin without one is found by slug only
};

constexpr std::array<TargetCoin, 8> kTargetCoins{{
    {"btc", "Bitcoin", "bitcoin", true, true},
    {"eth", "Ethereum", "ethereum", true, true},
    {"sol", "Solana", "solana", true, true},
    {"xrp", "XRP", "xrp", true, true},
    {"hype", "Hyperliquid", "hyperliquid", false, true},
    {"bnb", "BNB", "bnb", false, true},
    {"doge", "Dogecoin", "dogecoin", false, true},
    {"zec", "Zcash", "zcash", false, false},
}};

enum class Period { week, month, year };

struct PeriodSpec {
  Period kind;
  double step;  // the levels lie this fraction of the price apart
};

// With three levels a side the week's lie 3, 6 and 9% from the base, the year's 20, 40 and 60%.
// Three steps must stay below 1: a level of zero or less has no logarithm for decimals_of.
constexpr std::array<PeriodSpec, 3> kPeriods{{{Period::week, 0.03}, {Period::month, 0.06}, {Period::year, 0.2}}};

// Levels per side; the nearest is likelier than the farther ones.
constexpr int kLevelsPerSide = 3;
constexpr std::array<int, kLevelsPerSide> kLevelMids{380, 200, 80};

constexpr std::array<const char*, 12> kMonthNames{"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};

// A yearly event exists for each coin in the table, so zec, with both flags false, has that one
// alone; the table gives 4 weekly, 7 monthly and 8 yearly events.
bool listed(const TargetCoin& c, Period p) { return p == Period::week ? c.weekly : p == Period::year || c.monthly; }

std::string series_of(const TargetCoin& c, Period p) {
  if (p == Period::week) return c.weekly ? std::string(c.slug_name) + "-hit-price-weekly" : "";
  return c.monthly ? std::string(c.slug_name) + "-hit-price-monthly" : "";
}

std::int64_t ny_midnight(const year_month_day& d) {
  return ny_instant(static_cast<int>(d.year()), static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()), 0);
}

// The New York date of an instant: the day whose midnight is the last one passed.
year_month_day ny_today(std::int64_t ms) {
  // Five hours is New York's winter offset, so in summer the guess can be a day early: 04:30 UTC
  // in July is 00:30 there but lands on the day before, and the check against the next midnight
  // moves it on.
  sys_days d = std::chrono::floor<days>(sys_days{} + std::chrono::milliseconds(ms - 5 * kHour));
  if (ms < ny_midnight(year_month_day{d}))
    d -= days{1};
  else if (ms >= ny_midnight(year_month_day{d + days{1}}))
    d += days{1};
  return year_month_day{d};
}

// `start` and `end` are midnights, with `end` just past the period; `last` is the final day inside
// it.
struct Span {
  std::int64_t start;
  std::int64_t end;
  year_month_day first;
  year_month_day last;
};

// On Wednesday, March 4, 2026 the week runs from Monday the 2nd to midnight of the 9th, with the
// 8th as `last`. Each end is its own New York midnight, since this week loses an hour to daylight
// saving and is 167 hours long.
Span period_at(Period p, std::int64_t now) {
  const year_month_day today = ny_today(now);
  year_month_day first = today;
  year_month_day after = today;
  switch (p) {
    case Period::week: {
      const sys_days monday = sys_days{today} - days{std::chrono::weekday{sys_days{today}}.iso_encoding() - 1};
      first = year_month_day{monday};
      after = year_month_day{monday + days{7}};
      break;
    }
    case Period::month:
      first = today.year() / today.month() / 1;
      after = first + std::chrono::months{1};
      break;
    case Period::year:
      first = today.year() / 1 / 1;
      after = (today.year() + std::chrono::years{1}) / 1 / 1;
      break;
  }
  return {ny_midnight(first), ny_midnight(after), first, year_month_day{sys_days{after} - days{1}}};
}

std::string month_name(const year_month_day& d) { return kMonthNames[static_cast<unsigned>(d.month()) - 1]; }
std::string slug_month(const year_month_day& d) { return lower(month_name(d)); }
std::string day_of(const year_month_day& d) { return std::to_string(static_cast<unsigned>(d.day())); }
std::string year_of(const year_month_day& d) { return std::to_string(static_cast<int>(d.year())); }

// Gives "...-hit-march-2-8-2026", "...-hit-march-30-april-5-2026", "...-hit-in-march-2026" or, for
// 2026 as a whole, "...-hit-before-2027". A week over New Year takes the year of its first day.
std::string slug_of(const TargetCoin& c, Period p, const Span& s) {
  const std::string stem = std::string("what-price-will-") + c.slug_name + "-hit-";
  if (p == Period::month) return stem + "in-" + slug_month(s.first) + "-" + year_of(s.first);
  if (p == Period::year) return stem + "before-" + std::to_string(static_cast<int>(s.first.year()) + 1);
  const std::string to = s.first.month() == s.last.month() ? day_of(s.last) : slug_month(s.last) + "-" + day_of(s.last);
  return stem + slug_month(s.first) + "-" + day_of(s.first) + "-" + to + "-" + year_of(s.first);
}

// "March 2-8", "March 30-April 5", "in March", "in 2026".
std::string period_words(Period p, const Span& s) {
  if (p == Period::month) return "in " + month_name(s.first);
  if (p == Period::year) return "in " + year_of(s.first);
  const std::string to = s.first.month() == s.last.month() ? day_of(s.last) : month_name(s.last) + " " + day_of(s.last);
  return month_name(s.first) + " " + day_of(s.first) + "-" + to;
}

// Three significant digits, so levels read as round prices.
double round_level(double v) {
  if (v <= 0) return 0;
  // For 64,890 the exponent is 4, so the unit is 100 and the level 64,900.
  const double unit = std::pow(10.0, std::floor(std::log10(v)) - 2);
  return std::round(v / unit) * unit;
}

// Just enough decimals for the three digits round_level keeps: 0 for 99,700, 2 for 2.48, 3 for
// 0.331. `v` must be above zero.
int decimals_of(double v) { return std::max(0, 2 - static_cast<int>(std::floor(std::log10(v)))); }

// "$99,700", "$2.48", "$0.331".
std::string dollars(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals_of(v), v);
  std::string text = buf;
  const std::size_t dot = text.find('.');
  // Walks left from the point or the end, so an insert doesn't shift the places still to come;
  // stopping at 3 keeps a comma from leading.
  for (std::size_t i = dot == std::string::npos ? text.size() : dot; i > 3; i -= 3) text.insert(i - 3, ",");
  return "$" + text;
}

// A short title with its arrow; from ten thousand with a "k" ("↑ $99.7k").
std::string arrow_title(bool up, double v) {
  std::string amount = dollars(v);
  if (v >= 10'000) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "$%gk", v / 1000);
    amount = buf;
  }
  return std::string(up ? "↑ " : "↓ ") + amount;
}

// `c` must refer to the element in kTargetCoins itself; a copy would give a meaningless distance.
std::size_t coin_index(const TargetCoin& c) { return static_cast<std::size_t>(&c - kTargetCoins.data()); }

// One hex digit each for period and level keeps ids apart: coin 1, period 2, level 3 ends in
// c8123. The buffer holds "0x", 64 digits and the terminator.
std::string condition_of(std::size_t coin, std::size_t period, std::size_t level) {
  char buf[67];
  std::snprintf(buf, sizeof buf, "0x%064zx", 0xc8000 + coin * 256 + period * 16 + level);
  return buf;
}

std::string token_of(std::size_t coin, std::size_t period, std::size_t level, bool yes) {
  return "7400" + std::to_string(coin + 1) + std::to_string(period + 1) + std::to_string(level + 1) + (yes ? "1" : "2");
}

}  // namespace

void add_crypto_target_markets(Scenario& s) {
  for (const TargetCoin& c : kTargetCoins)
    for (std::size_t pi = 0; pi < kPeriods.size(); ++pi) {
      if (!listed(c, kPeriods[pi].kind)) continue;
      // Levels 0 to 2 lie above the base and 3 to 5 below, nearest first on each side;
      // crypto_target_events reads the index the same way.
      for (std::size_t li = 0; li < 2 * kLevelsPerSide; ++li) {
        const std::size_t ci = coin_index(c);
        Market m;
        m.condition_id = condition_of(ci, pi, li);
        m.event_id = std::string("crypto-target-") + c.id + "-" + std::to_string(pi);
        m.yes_token = token_of(ci, pi, li, true);
        m.no_token = token_of(ci, pi, li, false);
        m.outcomes = {"Yes", "No"};
        m.mid_mills = kLevelMids[li % kLevelsPerSide];
        m.gamma = Json::object();
        // Named by index, not by date, as the market outlasts the period.
        m.slug = std::string(c.slug_name) + "-price-target-" + std::to_string(pi) + "-" + std::to_string(li);
        s.markets.push_back(std::move(m));
      }
    }
}

std::vector<Json> crypto_target_events(const Exchange& x, const PriceWalk& walk, std::int64_t now) {
  std::vector<Json> out;
  for (const TargetCoin& c : kTargetCoins) {
    const std::size_t ci = coin_index(c);
    // The price the board shows: the exchange's where the coin has one.
    const std::string key = PriceWalk::has_exchange(c.id) ? std::string(c.id) + "usdt" : std::string(c.id) + "/usd";
    for (std::size_t pi = 0; pi < kPeriods.size(); ++pi) {
      const Period p = kPeriods[pi].kind;
      if (!listed(c, p)) continue;
      const Span s = period_at(p, now);
      const std::string slug = slug_of(c, p, s);
      const std::string words = period_words(p, s);
      // Levels stay put through the period: they are laid around its opening price.
      const double base = walk.value_at(key, s.start);
      Json markets = Json::array();
      for (std::size_t li = 0; li < 2 * kLevelsPerSide; ++li) {
        // A market the scenario didn't book, or a walk without a price at the start, leaves the
        // event standing with fewer or no levels.
        const Market* m = x.market(condition_of(ci, pi, li));
        if (!m || base <= 0) continue;
        const bool up = li < kLevelsPerSide;
        const double away = kPeriods[pi].step * static_cast<double>(li % kLevelsPerSide + 1);
        // From a base of 65,000 the month's second levels are 12% away: 72,800 and 57,200.
        const double level = round_level(base * (up ? 1 + away : 1 - away));
        Json g = x.gamma_market(*m);
        g["question"] =
            std::string("Will ") + c.name + (up ? " reach " : " dip to ") + dollars(level) + " " + words + "?";
        // The monthly levels have no arrow, so the board reads them off the question.
        g["groupItemTitle"] = p == Period::month ? dollars(level) : arrow_title(up, level);
        g["startDate"] = gamma_time(s.start);
        g["endDate"] = gamma_time(s.end);
        markets.push_back(std::move(g));
      }
      Json e = {{"id", "ct-" + slug},
                {"slug", slug},
                {"ticker", slug},
                {"title", std::string("What price will ") + c.name + " hit " + words + "?"},
                {"startDate", gamma_time(s.start)},
                {"endDate", gamma_time(s.end)},
                {"active", true},
                {"closed", false},
                {"tags", Json::array({{{"id", "21"}, {"slug", "crypto"}, {"label", "Crypto"}}})},
                {"markets", std::move(markets)}};
      if (const std::string series = series_of(c, p); !series.empty()) {
        e["seriesSlug"] = series;
        e["series"] = Json::array({{{"slug", series}}});
      }
      out.push_back(std::move(e));
    }
  }
  return out;
}

std::vector<Json> asked_crypto_target_events(const Exchange& x, const PriceWalk& walk, const HttpRequest& r,
                                             std::int64_t now) {
  // Leaves before any event is built when the read names neither.
  if (r.all("slug").empty() && r.all("series_slug").empty()) return {};
  return asked_events(r, crypto_target_events(x, walk, now));
}

Json crypto_target_event(const Exchange& x, const PriceWalk& walk, const std::string& id, std::int64_t now) {
  if (id.rfind("ct-", 0) != 0) return nullptr;
  // The id holds the period's dates, so one from a past week matches nothing and reads as null.
  for (Json& e : crypto_target_events(x, walk, now))
    if (e.value("id", "") == id) return std::move(e);
  return nullptr;
}

}  // namespace zr::sim
