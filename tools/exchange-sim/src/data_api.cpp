/*
 * Answers the GET reads about wallets and markets from the simulator's state. data_answer checks
 * the method, path and condition list, lets world_answer take the six reads that need a DataWorld,
 * and handles positions, activity and trades itself. Those three gather rows from several sources
 * (the engine's fills, the ledger, the chain, seeded traders and account history), filter them,
 * and as a rule cut the page last. The wallet address of a request is lower-cased first and
 * compared as plain text after that. Past prices come from PriceHistory, which has to be fed by
 * record calls before it shows any moves.
 */
#include "data_api.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <tuple>

#include "account_history.h"
#include "chain/chain.h"
#include "insight_traders.h"
#include "maker.h"

namespace zr::sim {
namespace {

double dollars(std::int64_t units) { return static_cast<double>(units) / kUnits; }
double price_of(int mills) { return mills / static_cast<double>(kPriceScale); }

// One fill of the wallet: its own side, token, price and size.
struct Fill {
  // Points at the engine's own trade, so a Fill must not outlive it.
  const Trade* trade;
  bool taker;
  std::string asset;
  bool yes;
  Side side;
  int price;
  std::int64_t size;
};

// A taker gets one row per maker it met, each at that maker's price, and a wallet that was on both
// sides of a trade gets rows for both. The address is compared exactly, so its case matters.
std::vector<Fill> fills_of(Trading& t, const Exchange& x, const std::string& wallet) {
  std::vector<Fill> out;
  for (const Trade* tr : t.engine().trades()) {
    const Market* m = x.market(tr->condition);
    if (!m) continue;
    const bool taker_yes = tr->asset == m->yes_token;
    if (tr->taker_address == wallet) {
      // A maker on the other token is seen from the taker's side by the complement: a NO maker at
      // 0.40 gives the YES taker 0.60.
      for (const MakerFill& f : tr->makers)
        out.push_back(
            {tr, true, tr->asset, taker_yes, tr->side, f.yes == taker_yes ? f.price : kPriceScale - f.price, f.size});
    }
    for (const MakerFill& f : tr->makers)
      if (!f.maker_address.empty() && f.maker_address == wallet)
        out.push_back({tr, false, f.asset, f.yes, f.side, f.price, f.size});
  }
  return out;
}

Json market_fields(const Exchange& x, const Market& m, bool yes);

// The taker who made a market's seeded trades: no wallet of any scenario.
constexpr const char* kSeedTaker = "0x5eed00000000000000000000000000000000feed";

// A market's seeded public trades (its event's `seeded_trades`, n): n rows
// spread over the day before the run's start on both tokens near the
// market's mid, newest first; the sixth row listed twice, as a feed can
// repeat one; and ten rows from the day before, which a day's read drops.
std::vector<Json> seeded_trades(const Exchange& x, const Market& m, int n) {
  const Scenario& s = x.scenario();
  // A wall clock has no start of its own: the hour the request falls in stands for it.
  const std::int64_t start_s = s.wall_clock ? x.now_ms() / 3'600'000 * 3'600 : s.clock_start_ms / 1000;
  // For n = 48 the rows lie 1,800 s apart. The inner max avoids a division by zero, the outer
  // keeps a large n from giving a step of 0.
  const std::int64_t step_s = std::max<std::int64_t>(1, 86'400 / std::max(1, n));
  const int tick = std::max(1, m.tick_mills);
  auto row = [&](int i, std::int64_t ts) {
    const bool yes = i % 2 == 0;
    // The offset moves between -5 and 5 ticks by row number: row 1 gives 37 % 11 - 5 = -1. The
    // clamp keeps the price at least a tick from both ends, and the NO rows then take its
    // complement.
    int mills = std::clamp(m.mid_mills + ((i * 37) % 11 - 5) * tick, tick, kPriceScale - tick);
    if (!yes) mills = kPriceScale - mills;
    Json r = market_fields(x, m, yes);
    // The hash depends on market and row number alone, so a repeated read shows the same hashes.
    const std::string seed = "seed|" + m.condition_id + "|" + std::to_string(i);
    r.update(Json{{"proxy_wallet", kSeedTaker},
                  {"timestamp", ts},
                  {"condition_id", m.condition_id},
                  {"side", i % 3 == 0 ? "SELL" : "BUY"},
                  {"size", 5.0 + (i * 13) % 40},
                  {"price", price_of(mills)},
                  {"token_id", yes ? m.yes_token : m.no_token},
                  {"transaction_hash", auth::hex32(auth::keccak(std::string_view(seed)))}});
    return r;
  };
  std::vector<Json> rows;
  for (int i = 0; i < n; ++i) rows.push_back(row(i, start_s - 30 - i * step_s));
  // At least six rows are needed for rows[5] to exist; with exactly six the copy goes at the end.
  if (rows.size() > 5) rows.insert(rows.begin() + 6, rows[5]);
  for (int i = 0; i < 10; ++i) rows.push_back(row(n + i, start_s - 90'000 - i * 60));
  return rows;
}

Json market_fields(const Exchange& x, const Market& m, bool yes) {
  // Stays null when no event has the market's event id, which leaves `event_slug` empty.
  const Event* ev = nullptr;
  for (const Event& e : x.scenario().events)
    if (e.id == m.event_id) ev = &e;
  // A market without a picture of its own has one on the image host, as its seeded activity does.
  std::string icon = m.gamma.value("icon", "");
  if (icon.empty()) icon = std::string(kImageHost) + "/markets/" + m.slug + ".png";
  return {{"title", m.gamma.value("question", m.slug)},
          {"slug", m.slug},
          {"icon", icon},
          {"event_slug", ev ? ev->gamma.value("slug", "") : ""},
          {"outcome", m.outcomes[yes ? 0 : 1]},
          {"outcome_index", yes ? 0 : 1}};
}

// `rows` is the full list. With 250 rows and a limit of 100 the cursors stand for 100 and 200,
// then null; an offset past the end gives empty data and a null cursor.
Json page(std::vector<Json> rows, long offset, long limit) {
  Json data = Json::array();
  const long n = static_cast<long>(rows.size());
  for (long i = offset; i < n && i < offset + limit; ++i) data.push_back(std::move(rows[static_cast<std::size_t>(i)]));
  Json next = offset + limit < n ? Json(clob_cursor(offset + limit)) : Json(nullptr);
  return {{"data", data}, {"pagination", {{"next_cursor", next}}}};
}

constexpr std::size_t kHistoryPoints = 100000;

// Interval names of a price history and their length in seconds.
std::optional<std::int64_t> interval_seconds(const std::string& i) {
  // "1m" is a month of 30 days, not a minute.
  static const std::map<std::string, std::int64_t> table = {
      {"1h", 3600}, {"6h", 6 * 3600}, {"1d", 86400}, {"1w", 7 * 86400}, {"1m", 30 * 86400}};
  auto it = table.find(i);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::optional<std::int64_t> whole(const std::string* v) {
  // Twelve digits at most fit std::stoll without overflow, and signs, spaces and fractions are
  // refused. A missing value and a bad one both give nullopt, so callers that must tell them apart
  // check the text first.
  if (!v || v->empty() || v->size() > 12 || v->find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoll(*v);
}

// A token's price now: the mid, or once its market resolved what it pays
// (1 for the winner, 0 for the loser), whatever book was left standing.
double price_now(const Exchange& x, const Market& m, const std::string& token) {
  if (x.closed(m)) return x.winner(m) == token ? 1.0 : 0.0;
  // Whole mills: a bid of 455 and an ask of 460 give 457.
  return price_of((x.best_bid(token) + x.best_ask(token)) / 2);
}

// The wallet's value and P&L at current prices.
double position_value(Trading& t, const Exchange& x, const std::string& wallet) {
  double value = 0;
  for (const auto& [token, units] : t.ledger().holdings(wallet)) {
    const Market* m = x.market_of_asset(token);
    if (!m || units <= 0) continue;
    value += dollars(units) * price_now(x, *m, token);
  }
  return value;
}

// A seeded trader's open positions in the market (both tokens), or its closed one.
std::vector<Json> seeded_positions(const Exchange& x, const Market& m, const SeededTrader& s, bool closed) {
  // An open read gives up to two rows, a closed one at most one, on the NO token. A closed row
  // keeps its size in `total_size` and its result in `realized_pnl`, while current size, cost,
  // value and unrealized P&L are zero.
  const SeededHolding h = seeded_holding(s, m);
  std::vector<Json> out;
  const auto row = [&](bool yes, double size, double avg, double realized) {
    const std::string& token = yes ? m.yes_token : m.no_token;
    const double cur = price_now(x, m, token);
    Json r = market_fields(x, m, yes);
    r.update(Json{{"proxy_wallet", s.wallet},
                  {"token_id", token},
                  {"condition_id", m.condition_id},
                  {"current_size", closed ? 0.0 : size},
                  {"total_size", size},
                  {"avg_price", avg},
                  {"entry_cost_usdc", closed ? 0.0 : avg * size},
                  {"current_value", closed ? 0.0 : cur * size},
                  {"unrealized_pnl", closed ? 0.0 : (cur - avg) * size},
                  {"percent_pnl", avg > 0 && !closed ? (cur - avg) / avg * 100 : 0.0},
                  {"realized_pnl", realized},
                  {"current_price", cur},
                  {"redeemable", x.closed(m)},
                  {"mergeable", h.yes > 0 && h.no > 0},
                  {"opposite_outcome", m.outcomes[yes ? 1 : 0]},
                  {"opposite_token_id", yes ? m.no_token : m.yes_token},
                  {"negative_risk", m.neg_risk},
                  {"event_id", m.event_id}});
    out.push_back(std::move(r));
  };
  if (closed) {
    if (h.closed_size > 0) row(false, h.closed_size, h.no_avg, h.closed_realized);
    return out;
  }
  if (h.yes > 0) row(true, h.yes, h.yes_avg, 0);
  if (h.no > 0) row(false, h.no, h.no_avg, 0);
  return out;
}

// nullopt means the path isn't one of these and data_answer should go on; a bad request is an
// answer, not nullopt. The address is checked per path, as price history and holders need no user.
std::optional<HttpAnswer> world_answer(Trading& t, const Exchange& x, const HttpRequest& r, const DataWorld& w,
                                       const std::set<std::string>& conditions) {
  const std::string* user_p = r.first("user");
  const std::string user = user_p ? lower(*user_p) : "";
  if (r.path == "/v2/value") {
    if (!auth::parse_address(user)) return error_answer(400, "user is required");
    const Trading::WalletExtras* extras = t.extras(user);
    // A value held in the wallet's extras stands alone; otherwise the holdings count at current
    // prices, and the account history's positions are added below.
    double value = extras && extras->value ? dollars(*extras->value) : position_value(t, x, user);
    if (!(extras && extras->value) && w.accounts)
      for (const Json& row : w.accounts->positions_of(user)) value += row["current_value"].get<double>();
    return json_answer(200, {{"data", {{"proxy_wallet", user}, {"value", value}}}});
  }
  if (r.path == "/v2/approvals") {
    if (!auth::parse_address(user)) return error_answer(400, "user is required");
    const Contracts& c = x.scenario().contracts;
    const Trading::WalletExtras* extras = t.extras(user);
    // The wallet's own setting goes before the mode. "on" approves both spenders, "off" neither,
    // and any other text the first alone.
    const std::string& approvals = extras && !extras->approvals.empty() ? extras->approvals : w.modes.approvals;
    const bool first = approvals != "off", second = approvals == "on";
    return json_answer(
        200, {{"data",
               {{"proxy_wallet", user},
                {"contracts",
                 {{{"feature", "auto-redeem"}, {"spender", c.auto_redeem}, {"approved", first}},
                  {{"feature", "auto-redeem"}, {"spender", c.auto_redeem_neg_risk}, {"approved", second}}}}}}});
  }
  if (r.path == "/v2/user-stats") {
    if (!auth::parse_address(user)) return error_answer(400, "user is required");
    if (auto seeded = seeded_trader(x.scenario(), user))
      return json_answer(200, {{"data", {{"trades", seeded->trades}, {"join_date", seeded->join_s}}}});
    // Counts fills, so a taker trade that met three makers counts as three.
    const auto trades = static_cast<std::int64_t>(fills_of(t, x, user).size());
    return json_answer(
        200, {{"data", {{"trades", trades}, {"join_date", x.scenario().clock_start_ms / 1000 - 90 * 86400}}}});
  }
  if (r.path == "/v2/leaderboard") {
    if (!auth::parse_address(user)) return error_answer(400, "user is required");
    const auto answer = [&](double pnl) {
      if (w.modes.leaderboard_array) return json_answer(200, Json::array({{{"pnl", pnl}, {"proxy_wallet", user}}}));
      return json_answer(200, {{"data", {{"pnl", pnl}, {"proxy_wallet", user}}}});
    };
    if (auto seeded = seeded_trader(x.scenario(), user)) return answer(seeded->pnl);
    double cash = 0;
    for (const Fill& f : fills_of(t, x, user)) {
      // Mills times units over 1,000 gives money units; the division drops any fraction of a unit.
      const double amount = dollars(f.price * f.size / 1000);
      cash += f.side == Side::buy ? -amount : amount;
    }
    // P&L of the run's trading: cash moved by fills plus what was bought is worth now.
    double bought_value = 0;
    // A buy of 10 shares at 0.40 with the mid now at 0.45 gives -4 + 4.5 = 0.50. Selling shares
    // held before the run makes the net size negative, so their present worth is taken off the
    // cash received.
    std::map<std::string, std::int64_t> net;
    for (const Fill& f : fills_of(t, x, user)) net[f.asset] += f.side == Side::buy ? f.size : -f.size;
    for (const auto& [token, size] : net)
      bought_value += dollars(size) * price_of((x.best_bid(token) + x.best_ask(token)) / 2);
    return answer(cash + bought_value);
  }
  if (r.path == "/v2/prices-history") {
    const std::string* token = r.first("tokenId");
    if (!token || token->empty()) return error_answer(400, "tokenId is required");
    // An unknown token gets a 200 with null data, not an error.
    if (!x.market_of_asset(*token)) return json_answer(200, {{"data", nullptr}});
    // Missing or unreadable text falls back to 60 seconds, while a readable number out of range is
    // refused.
    const std::int64_t bucket = whole(r.first("bucketSeconds")).value_or(60);
    if (bucket < 1 || bucket > 86400) return error_answer(400, "invalid bucketSeconds");
    const std::int64_t now_s = x.now_ms() / 1000;
    std::int64_t start = 0, end = now_s;
    // A `start` parameter wins over `interval`; an `end` that is missing or unreadable means now.
    if (const std::string* st = r.first("start")) {
      auto a = whole(st);
      auto b = whole(r.first("end"));
      if (!a) return error_answer(400, "invalid start");
      start = *a;
      end = b ? *b : now_s;
    } else {
      auto len = interval_seconds(r.first("interval") ? *r.first("interval") : "1d");
      if (!len) return error_answer(400, "invalid interval");
      start = now_s - *len;
    }
    // Bounds the loop below: a week in 60 s buckets is 10,080 steps and passes, in 30 s buckets it
    // is 20,160 and is refused.
    if (end < start || (end - start) / bucket > 20000) return error_answer(400, "invalid range");
    Json data = Json::array();
    const bool ms = w.modes.prices_history_stamps == "ms";
    std::size_t n = 0;
    // Stamps are multiples of the bucket. With a start of 130 and a bucket of 60 the loop begins
    // at 120, skips it and gives 180 first.
    for (std::int64_t ts = start - start % bucket; ts <= end; ts += bucket) {
      if (ts < start) continue;
      auto mills = w.history.at(x, *token, ts * 1000);
      if (!mills) continue;
      // The extremes mode mixes in prices a chart must drop: 0 and 1 in turn.
      const bool extreme = w.modes.prices_history_extremes && ++n % 10 == 0;
      // `n` counts points only in this mode: the 10th is priced 1, the 20th 0, the 30th 1.
      const double price = extreme ? static_cast<double>((n / 10) % 2) : price_of(*mills);
      data.push_back({{"timestamp", ms ? ts * 1000 : ts}, {"price", price}});
    }
    return json_answer(200, {{"data", data}});
  }
  if (r.path == "/v2/holders") {
    if (conditions.empty()) return error_answer(400, "condition is required");
    long limit = 20;
    // The limit counts holders per token, not per answer; unreadable text leaves it at 20.
    if (auto l = whole(r.first("limit"))) limit = std::clamp<long>(static_cast<long>(*l), 1, 500);
    double min_balance = 1;
    if (const std::string* mb = r.first("min_balance"); mb && !mb->empty()) {
      char* end = nullptr;
      min_balance = std::strtod(mb->c_str(), &end);
      if (*end != '\0') return error_answer(400, "invalid min_balance");
    }
    Json data = Json::array();
    const std::vector<SeededTrader> seeded = seeded_traders(x.scenario());
    for (const std::string& cid : conditions) {
      const Market* m = x.market(cid);
      if (!m) continue;
      // Pointers to the market's own strings, so the address alone tells YES from NO below.
      for (const std::string* tok : {&m->yes_token, &m->no_token}) {
        const bool yes = tok == &m->yes_token;
        // (shares, wallet, name, pseudonym)
        std::vector<std::tuple<double, std::string, std::string, std::string>> rows;
        // Live balances come from the ledger for the chain's funders; their shown names use the
        // six characters after the address's first two.
        for (const std::string& f : w.chain.funders())
          if (const std::int64_t b = t.ledger().balance(f, *tok); b > 0 && dollars(b) >= min_balance)
            rows.emplace_back(dollars(b), f, "trader-" + f.substr(2, 6), "trader-" + f.substr(2, 6));
        for (const SeededTrader& s : seeded) {
          const SeededHolding h = seeded_holding(s, *m);
          if (const double shares = yes ? h.yes : h.no; shares > 0 && shares >= min_balance)
            rows.emplace_back(shares, s.wallet, s.name, s.pseudonym);
        }
        // Tuples compare by shares first, so the largest holders lead and equal sizes fall back to
        // the wallet text, which keeps the order the same between reads.
        std::sort(rows.begin(), rows.end(), std::greater<>());
        Json holders = Json::array();
        for (const auto& [shares, f, name, pseudonym] : rows) {
          if (static_cast<long>(holders.size()) >= limit) break;
          holders.push_back({{"proxy_wallet", f},
                             {"bio", ""},
                             {"token_id", *tok},
                             {"pseudonym", pseudonym},
                             {"amount", shares},
                             {"display_username_public", true},
                             {"outcome_index", yes ? 0 : 1},
                             {"name", name},
                             {"profile_image", ""},
                             {"profile_image_optimized", ""},
                             {"verified", false}});
        }
        data.push_back({{"token_id", *tok}, {"holders", holders}});
      }
    }
    return json_answer(200, {{"data", data}, {"pagination", {{"next_cursor", nullptr}}}});
  }
  return std::nullopt;
}

// The distinct non-empty items of comma lists.
std::set<std::string> comma_list(const std::vector<std::string>& values) {
  std::set<std::string> out;
  for (const std::string& v : values) {
    std::size_t start = 0;
    // The last item sets `start` to size + 1, which ends the loop. ",a,,b" gives a and b.
    while (start <= v.size()) {
      std::size_t comma = v.find(',', start);
      if (comma == std::string::npos) comma = v.size();
      if (comma > start) out.insert(v.substr(start, comma - start));
      start = comma + 1;
    }
  }
  return out;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A member as text; appended rows may carry anything.
std::string text_of(const Json& row, const char* key) {
  const auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : "";
}

// The activity feed: the wallet's seeded history joined in, the `type`,
// `start` and `end` filters, either order, and the statement modes.
template <typename Wanted>
HttpAnswer activity_page(std::vector<Json> rows, const HttpRequest& r, const DataWorld* world, const std::string& user,
                         const Wanted& wanted, long offset, long limit) {
  // Types are upper-cased here and in the filter, so their case doesn't matter; no types asked for
  // means no type filter.
  std::set<std::string> types;
  for (const std::string& t : comma_list(r.all("type"))) types.insert(upper(t));
  std::optional<std::int64_t> from, to;
  // An empty value means no bound, while text that isn't a whole number is refused. The bound is
  // set inside the condition itself.
  if (const std::string* v = r.first("start"); v && !v->empty() && !(from = whole(v)))
    return error_answer(400, "invalid start");
  if (const std::string* v = r.first("end"); v && !v->empty() && !(to = whole(v)))
    return error_answer(400, "invalid end");
  const std::string* direction = r.first("sort_direction");
  if (direction && !direction->empty() && *direction != "ASC" && *direction != "DESC")
    return error_answer(400, "invalid sort_direction");
  const bool ascending = direction && *direction == "ASC";

  // History rows join before the filter and sort so that both apply to them. One without a text
  // `condition_id` passes only when no condition was asked for.
  if (world && world->accounts && !user.empty())
    for (const Json& row : world->accounts->rows_of(user, world->modes.activity_deep_wallet))
      if (wanted(text_of(row, "condition_id"))) rows.push_back(row);
  // Both bounds are inclusive: a row at exactly `start` or `end` stays.
  std::erase_if(rows, [&](const Json& row) {
    const std::int64_t at = activity_seconds(row);
    return (!types.empty() && !types.count(upper(text_of(row, "type")))) || (from && at < *from) || (to && at > *to);
  });
  // Stable, so rows of the same second keep the order they were gathered in, and page borders
  // don't depend on how the sort breaks ties.
  std::stable_sort(rows.begin(), rows.end(), [&](const Json& a, const Json& b) {
    return ascending ? activity_seconds(a) < activity_seconds(b) : activity_seconds(a) > activity_seconds(b);
  });

  // The modes come after the checks above, so a bad parameter still gets its 400.
  if (world) {
    const Modes& m = world->modes;
    if (m.activity_data_null) return json_answer(200, {{"data", nullptr}, {"pagination", {{"next_cursor", nullptr}}}});
    // Pages count from 1: offset 200 with limit 100 is page 3. `limit` is never 0 here because
    // data_answer refuses it.
    if (m.activity_error_page > 0 && offset / limit + 1 == m.activity_error_page)
      return error_answer(500, "activity page failed");
    // Rows run out as usual but the cursor never turns null, so a reader that stops only on null
    // keeps asking.
    if (m.activity_endless) {
      Json answer = page(std::move(rows), offset, limit);
      answer["pagination"]["next_cursor"] = clob_cursor(offset + limit);
      return json_answer(200, answer);
    }
  }
  return json_answer(200, page(std::move(rows), offset, limit));
}

}  // namespace

// Samples the YES mid alone, since `at` derives NO from it. Calls must come in time order, as `at`
// searches the samples by time.
void PriceHistory::record(const Exchange& x) {
  for (const Market& m : x.scenario().markets) {
    auto& pts = points_[m.yes_token];
    pts.emplace_back(x.now_ms(), (x.best_bid(m.yes_token) + x.best_ask(m.yes_token)) / 2);
    // Dropping half at once, 50,000 of 100,001, means the costly shift at the front happens rarely
    // rather than on each new sample.
    if (pts.size() > kHistoryPoints) pts.erase(pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(pts.size() / 2));
  }
}

// Gives the last sample at or before `ms`. With samples at 1000 and 2000, 1500 reads the first and
// 2000 the second; a time before the first sample takes that first one, and with no samples the
// market's `mid_mills` serves. Only an unknown token gives nullopt.
std::optional<int> PriceHistory::at(const Exchange& x, const std::string& token, std::int64_t ms) const {
  const Market* m = x.market_of_asset(token);
  if (!m) return std::nullopt;
  const bool yes = token == m->yes_token;
  int mills = m->mid_mills;
  if (auto it = points_.find(m->yes_token); it != points_.end() && !it->second.empty()) {
    const auto& pts = it->second;
    // INT32_MAX as the price puts the key after the samples of that same ms, so one at exactly
    // `ms` counts as past.
    auto after = std::upper_bound(pts.begin(), pts.end(), std::pair<std::int64_t, int>{ms, INT32_MAX});
    mills = after == pts.begin() ? pts.front().second : std::prev(after)->second;
  }
  return yes ? mills : kPriceScale - mills;
}

bool asks_condition(const HttpRequest& r, const std::string& condition_id) {
  const std::string wanted = lower(condition_id);
  for (const std::string& id : comma_list(r.all("condition")))
    if (lower(id) == wanted) return true;
  return false;
}

// The order of checks decides which error shows: method, path, number of conditions, then the
// world reads, then limit, cursor and user. Without a `world` only positions, activity and trades
// exist; the others are 404.
HttpAnswer data_answer(Trading& t, const Exchange& x, const HttpRequest& r, const DataWorld* world) {
  if (r.method != "GET") return error_answer(405, "method not allowed");
  static const std::set<std::string> kPaths = {"/v2/positions", "/v2/activity",   "/v2/trades",
                                               "/v2/value",     "/v2/holders",    "/v2/prices-history",
                                               "/v2/approvals", "/v2/user-stats", "/v2/leaderboard"};
  if (!kPaths.count(r.path) ||
      (!world && r.path != "/v2/positions" && r.path != "/v2/activity" && r.path != "/v2/trades"))
    return error_answer(404, "not found");
  // A set, so a repeated id counts once toward the cap.
  const std::set<std::string> conditions = comma_list(r.all("condition"));
  if (conditions.size() > static_cast<std::size_t>(kMaxConditionIds))
    return error_answer(400, "at most 20 condition ids per request, got " + std::to_string(conditions.size()));
  // Comes before the limit and cursor checks, as holders reads its limit by rules of its own.
  if (world)
    if (auto a = world_answer(t, x, r, *world, conditions)) return *a;
  long limit = 100, offset = 0;
  if (const std::string* l = r.first("limit"); l && !l->empty()) {
    // Five digits at most keep std::stol in range. 0 is refused, since activity_page divides by
    // the limit, and more than 1,000 is cut to 1,000.
    if (l->size() > 5 || l->find_first_not_of("0123456789") != std::string::npos || std::stol(*l) == 0)
      return error_answer(400, "invalid limit");
    limit = std::min(1000L, std::stol(*l));
  }
  // The cursor stands for the offset that page wrote into the previous answer.
  if (const std::string* c = r.first("cursor"); c && !c->empty()) {
    auto o = clob_offset(*c);
    if (!o || *o < 0) return error_answer(400, "invalid cursor");
    offset = *o;
  }
  const std::string* user_p = r.first("user");
  const std::string user = user_p ? lower(*user_p) : "";
  // Only trades can be read without a wallet, which then means the public feed.
  if (r.path != "/v2/trades" && user.empty()) return error_answer(400, "user is required");
  auto wanted = [&](const std::string& condition) { return conditions.empty() || conditions.count(condition); };
  std::vector<Json> rows;

  if (r.path == "/v2/positions") {
    double min_size = 0;
    const std::string* status_p = r.first("status");
    const std::string status = status_p ? *status_p : "";
    if (!status.empty() && status != "REDEEMABLE" && status != "ALL" && status != "CLOSED")
      return error_answer(400, "invalid status");
    const std::string* sort_p = r.first("sort_by");
    const std::string sort_by = sort_p ? *sort_p : "";
    if (!sort_by.empty() && sort_by != "CURRENT" && sort_by != "TOKENS") return error_answer(400, "invalid sort_by");
    const std::string* direction_p = r.first("sort_direction");
    const bool ascending = direction_p && *direction_p == "ASC";
    if (direction_p && *direction_p != "ASC" && *direction_p != "DESC")
      return error_answer(400, "invalid sort_direction");
    if (const std::string* f = r.first("filter_amount"); f && !f->empty()) {
      char* end = nullptr;
      min_size = std::strtod(f->c_str(), &end);
      if (*end != '\0') return error_answer(400, "invalid filter_amount");
    }
    // This wallet's rows are asked for with the page's own bounds, so they aren't passed through
    // page, which would apply the offset a second time.
    if (world && !user.empty() && world->modes.positions_deep_wallet == user) {
      Json data = Json::array();
      for (Json& row : AccountHistory::deep_positions(user, offset, limit)) data.push_back(std::move(row));
      Json next = offset + limit < kDeepPositionRows ? Json(clob_cursor(offset + limit)) : Json(nullptr);
      return json_answer(200, {{"data", data}, {"pagination", {{"next_cursor", next}}}});
    }
    // Closed rows have a current size of 0, so the minimum size isn't applied to them.
    if (auto seeded = seeded_trader(x.scenario(), user)) {
      for (const Market& m : x.scenario().markets)
        if (wanted(m.condition_id))
          for (Json& row : seeded_positions(x, m, *seeded, status == "CLOSED"))
            if (status == "CLOSED" || row["current_size"].get<double>() >= min_size) rows.push_back(std::move(row));
      return json_answer(200, page(std::move(rows), offset, limit));
    }
    // Only the seeded traders have closed positions.
    if (status == "CLOSED") return json_answer(200, page({}, offset, limit));
    // Cost of what was bought, per token, from the wallet's fills; holdings
    // the scenario gave count at the market's starting mid.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> bought;  // token -> (size, cost)
    // Sells don't lower the average: buys of 10 at 0.40 and 30 at 0.60 cost 22 for 40 shares, 0.55
    // each, whatever was sold later.
    for (const Fill& f : fills_of(t, x, user))
      if (f.side == Side::buy) {
        bought[f.asset].first += f.size;
        bought[f.asset].second += f.price * f.size / 1000;
      }
    for (const auto& [token, units] : t.ledger().holdings(user)) {
      const Market* m = x.market_of_asset(token);
      if (!m || !wanted(m->condition_id) || units <= 0) continue;
      const double size = dollars(units);
      if (size < min_size) continue;
      const bool yes = token == m->yes_token;
      // operator[] adds a zero pair for a token with no buys, and the test on its size then picks
      // the starting mid.
      const auto b = bought[token];
      const double avg = b.first > 0 ? static_cast<double>(b.second) / static_cast<double>(b.first)
                                     : price_of(yes ? m->mid_mills : kPriceScale - m->mid_mills);
      const double cur = price_now(x, *m, token);
      Json row = market_fields(x, *m, yes);
      row.update(Json{{"proxy_wallet", user},
                      {"token_id", token},
                      {"condition_id", m->condition_id},
                      {"current_size", size},
                      {"avg_price", avg},
                      {"entry_cost_usdc", avg * size},
                      {"current_value", cur * size},
                      {"unrealized_pnl", (cur - avg) * size},
                      {"percent_pnl", avg > 0 ? (cur - avg) / avg * 100 : 0.0},
                      {"realized_pnl", 0},
                      {"current_price", cur},
                      {"redeemable", x.closed(*m)},
                      {"mergeable", t.ledger().balance(user, yes ? m->no_token : m->yes_token) > 0},
                      {"opposite_outcome", m->outcomes[yes ? 1 : 0]},
                      {"opposite_token_id", yes ? m->no_token : m->yes_token},
                      {"negative_risk", m->neg_risk},
                      {"event_id", m->event_id}});
      if (status == "REDEEMABLE" && !x.closed(*m)) continue;
      rows.push_back(std::move(row));
    }
    // Account history rows pass the same condition, size and status filters before joining, so the
    // sort below covers both.
    if (world && world->accounts)
      for (const Json& row : world->accounts->positions_of(user))
        if (wanted(row["condition_id"].get<std::string>()) && row["current_size"].get<double>() >= min_size &&
            (status != "REDEEMABLE" || row["redeemable"].get<bool>()))
          rows.push_back(row);
    if (!sort_by.empty()) {
      const char* key = sort_by == "CURRENT" ? "current_value" : "current_size";
      std::stable_sort(rows.begin(), rows.end(), [&](const Json& a, const Json& b) {
        return ascending ? a[key].get<double>() < b[key].get<double>() : a[key].get<double>() > b[key].get<double>();
      });
    }
    return json_answer(200, page(std::move(rows), offset, limit));
  }

  const bool activity = r.path == "/v2/activity";
  const std::string* taker_only_p = r.first("taker_only");
  // Trades show taker fills alone unless the parameter is exactly "false"; activity shows both
  // sides.
  const bool taker_only = !activity && (!taker_only_p || *taker_only_p != "false");
  std::vector<Fill> fills;
  if (!user.empty()) {
    fills = fills_of(t, x, user);
  } else {
    // The public feed gives one row per trade at the trade's own price and size, not one per
    // maker.
    for (const Trade* tr : t.engine().trades()) {
      const Market* m = x.market(tr->condition);
      if (m) fills.push_back({tr, true, tr->asset, tr->asset == m->yes_token, tr->side, tr->price, tr->size});
    }
  }
  for (const Fill& f : fills) {
    const Market* m = x.market(f.trade->condition);
    if (!m || !wanted(m->condition_id) || (taker_only && !f.taker)) continue;
    Json row = market_fields(x, *m, f.yes);
    // The hash is taken from the trade's id, so several fills of one trade share it.
    row.update(Json{{"proxy_wallet", user.empty() ? f.trade->taker_address : user},
                    {"timestamp", f.trade->match_time_s},
                    {"condition_id", m->condition_id},
                    {"side", side_text(f.side)},
                    {"size", dollars(f.size)},
                    {"price", price_of(f.price)},
                    {"token_id", f.asset},
                    {"transaction_hash", auth::hex32(auth::keccak(std::string_view(f.trade->id)))}});
    if (activity) {
      row["type"] = "TRADE";
      row["usdc_size"] = dollars(f.price * f.size / 1000);
    }
    rows.push_back(std::move(row));
  }
  if (activity && world && !user.empty())
    for (const ChainActivity& a : world->chain.activity()) {
      const Market* m = x.market(a.condition);
      if (a.wallet != user || !m || !wanted(m->condition_id)) continue;
      // Chain rows name no token: market_fields needs a side, so YES is passed, and the update
      // then blanks the outcome and sets its index to 999.
      Json row = market_fields(x, *m, true);
      row.update(Json{{"proxy_wallet", user},
                      {"timestamp", a.timestamp_s},
                      {"condition_id", m->condition_id},
                      {"type", a.type},
                      {"side", ""},
                      {"size", dollars(a.size)},
                      {"usdc_size", dollars(a.usdc)},
                      {"price", 0},
                      {"token_id", ""},
                      {"outcome", ""},
                      {"outcome_index", 999},
                      {"transaction_hash", a.tx_hash}});
      rows.push_back(std::move(row));
    }
  // The walk's trades of the seeded traders: every market's, or the wallet's own.
  if (!activity && world && world->prints)
    for (const WalkPrint& p : world->prints->prints()) {
      // With a wallet the taker must match it; without one each print of a wanted market is
      // listed.
      const Market* m = x.market(p.condition);
      if (!m || !wanted(p.condition) || (!user.empty() && user != p.taker.wallet)) continue;
      Json row = market_fields(x, *m, p.yes);
      row.update(Json{{"proxy_wallet", p.taker.wallet},
                      {"name", p.taker.name},
                      {"pseudonym", p.taker.pseudonym},
                      {"timestamp", p.ts_ms / 1000},
                      {"condition_id", p.condition},
                      {"side", p.side},
                      {"size", p.size},
                      {"price", p.price},
                      {"token_id", p.asset},
                      {"transaction_hash", p.tx}});
      rows.push_back(std::move(row));
    }
  // Without a wallet, the seeded trades of each market asked for by condition.
  if (!activity && user.empty() && !conditions.empty())
    for (const Event& ev : x.scenario().events)
      if (ev.seeded_trades > 0)
        for (std::size_t mi : ev.markets) {
          const Market& m = x.scenario().markets[mi];
          if (!wanted(m.condition_id)) continue;
          for (Json& row : seeded_trades(x, m, ev.seeded_trades)) rows.push_back(std::move(row));
        }
  // Trades end here, sorted stably so a repeated seeded row stays next to its twin.
  if (!activity) {
    // Newest first, as a feed is read.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Json& a, const Json& b) { return a["timestamp"] > b["timestamp"]; });
    return json_answer(200, page(std::move(rows), offset, limit));
  }
  return activity_page(std::move(rows), r, world, user, wanted, offset, limit);
}

}  // namespace zr::sim
