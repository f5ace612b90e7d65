/*
 * Simulates the public side of a two-token prediction market: a random crowd book per scenario
 * market, and the stream messages and REST documents that show it. Each book is kept once, in the
 * yes token's terms, and the no token's view is its mirror at 1 - p. step() moves the clock, walks
 * the books and then applies scenario events. Quotes and hashes read shown(), which merges in the
 * engine's resting orders, while the engine reaches the crowd through depth() and take(). A book
 * must be changed before its message is built, because messages carry the resulting best prices
 * and hash.
 */
#include "exchange.h"

#include <openssl/evp.h>

#include <chrono>
#include <cmath>

#include "common/json.h"

namespace zr::sim {
namespace {

// Levels per side at the start, and the count below which walk() refills. It is no hard cap: an
// improvement can add a sixth level.
constexpr int kDepth = 5;

std::string hex(const unsigned char* p, unsigned n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (unsigned i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

// Writes v / 10^decimals without floating point and without trailing zeros: 1250 with 3 decimals
// gives 1.25, and 2000 gives 2. v must not be negative, because the remainder's minus sign would
// upset the padding below.
std::string fixed_text(std::int64_t v, int decimals) {
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  std::string out = std::to_string(v / scale);
  std::int64_t frac = v % scale;
  if (frac == 0) return out;
  std::string f = std::to_string(frac);
  // Leading zeros of the fraction are restored before trailing ones go: 50 with 3 decimals becomes
  // 050 and then 05, so the text is 0.05 and not 0.5.
  f.insert(0, static_cast<std::size_t>(decimals) - f.size(), '0');
  while (!f.empty() && f.back() == '0') f.pop_back();
  return out + "." + f;
}

}  // namespace

std::string sha1_hex(const std::string& text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(text.data(), text.size(), md, &n, EVP_sha1(), nullptr);
  return hex(md, n);
}

std::string price_text(int mills) { return fixed_text(mills, 3); }
std::string size_text(std::int64_t hundredths) { return fixed_text(hundredths, 2); }
// The sign is taken off first because fixed_text works on non-negative values: -1500000 gives
// -1.5.
std::string units_text(std::int64_t units) { return units < 0 ? "-" + fixed_text(-units, 6) : fixed_text(units, 6); }

// Builds a symmetric ladder around each market's mid: mid 500 with tick 10 gives bids 490 down to
// 450 and asks 510 up to 550. The draws come from the seeded rng_, so their order (market by
// market, bid before ask) is part of what makes a seed repeatable.
Exchange::Exchange(const Scenario& s) : s_(s), rng_(s.seed) {
  wall_start_ms_ =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  books_.resize(s.markets.size());
  for (std::size_t i = 0; i < s.markets.size(); ++i) {
    const Market& m = s.markets[i];
    Book& b = books_[i];
    b.tick = m.tick_mills;
    b.last_trade_mills = m.mid_mills;
    for (int k = 1; k <= kDepth; ++k) {
      // The draw gives 10 to 1999 whole shares, stored in hundredths, so a new level holds 1000 to
      // 199900.
      b.bids[m.mid_mills - k * b.tick] = static_cast<std::int64_t>(rng_() % 1990 + 10) * 100;
      b.asks[m.mid_mills + k * b.tick] = static_cast<std::int64_t>(rng_() % 1990 + 10) * 100;
    }
    // Both tokens lead to the same book; the flag tells the readers whether to mirror prices and
    // sides.
    token_[m.yes_token] = {i, true};
    token_[m.no_token] = {i, false};
    by_condition_[m.condition_id] = i;
  }
}

const Market* Exchange::market_of_asset(const std::string& asset) const {
  auto it = token_.find(asset);
  return it == token_.end() ? nullptr : &s_.markets[it->second.market];
}

const Market* Exchange::market(const std::string& condition_id) const {
  auto it = by_condition_.find(condition_id);
  return it == by_condition_.end() ? nullptr : &s_.markets[it->second];
}

std::int64_t Exchange::now_ms() const {
  if (s_.wall_clock)
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
               .count() +
           s_.clock_offset_ms;
  // In scenario time the clock stands still between steps, so messages made within one step share
  // a timestamp and a run gives the same times again.
  return s_.clock_start_ms + steps_ * s_.step_ms;
}

// The book as clients see it, in yes terms and hundredths: the crowd's depth plus the engine's
// resting orders at the same prices. It returns a fresh map, so merging leaves the crowd's own
// levels untouched. Without an engine it is the crowd's depth alone.
std::map<int, std::int64_t> Exchange::shown(std::size_t mi, bool bid) const {
  const Book& b = books_[mi];
  if (!engine_) return bid ? b.bids : b.asks;
  std::map<int, std::int64_t> out = bid ? b.bids : b.asks;
  for (const auto& [p, units] : engine_->levels(s_.markets[mi].condition_id, bid))
    if (units >= kUnits / 100) out[p] += units / (kUnits / 100);
  return out;
}

// Offers the engine the crowd's levels, converted from hundredths to base units. It reads the
// stored book and not shown(), because the engine already holds its own resting orders and would
// meet them twice. A closed book offers nothing, so no order can fill against the crowd after
// resolution.
std::map<int, std::int64_t> Exchange::depth(const std::string& condition, bool bid) const {
  std::map<int, std::int64_t> out;
  auto it = by_condition_.find(condition);
  if (it == by_condition_.end() || books_[it->second].closed) return out;
  for (const auto& [p, hundredths] : bid ? books_[it->second].bids : books_[it->second].asks)
    out[p] = hundredths * (kUnits / 100);
  return out;
}

// Removes what an order took from one crowd level and records the trade. An unknown condition or a
// price that has no level changes nothing, the last trade included.
void Exchange::take(const std::string& condition, bool bid, int price, std::int64_t size) {
  auto it = by_condition_.find(condition);
  if (it == by_condition_.end()) return;
  Book& b = books_[it->second];
  auto& side = bid ? b.bids : b.asks;
  auto level = side.find(price);
  if (level == side.end()) return;
  // Rounds up to whole hundredths, so a partial hundredth still uses up a full one and the crowd
  // does not give away size it keeps showing.
  level->second -= (size + kUnits / 100 - 1) / (kUnits / 100);
  if (level->second <= 0) side.erase(level);
  b.last_trade_mills = price;
  // Taking a resting bid means the taker sold, and taking an ask means it bought.
  b.last_trade_buy = !bid;
}

void Exchange::levels(std::size_t mi, bool yes, std::vector<std::pair<int, std::int64_t>>& bids,
                      std::vector<std::pair<int, std::int64_t>>& asks) const {
  // Wire order: bids ascending, asks descending, so the best price is last.
  bids.clear();
  asks.clear();
  // The no token's order follows from walking the yes side the right way round: yes asks 0.51 and
  // 0.52 are read from the top, which gives no bids 0.48 and 0.49, ascending as the wire wants.
  // Yes bids 0.48 and 0.49 are read from the bottom and give no asks 0.52 and 0.51, descending.
  const auto b_bids = shown(mi, true), b_asks = shown(mi, false);
  if (yes) {
    for (const auto& [p, sz] : b_bids) bids.emplace_back(p, sz);
    for (auto it = b_asks.rbegin(); it != b_asks.rend(); ++it) asks.emplace_back(it->first, it->second);
  } else {
    // The no token's bids at q are the yes asks at 1 - q, and its asks the yes bids.
    for (auto it = b_asks.rbegin(); it != b_asks.rend(); ++it) bids.emplace_back(kPriceScale - it->first, it->second);
    for (const auto& [p, sz] : b_bids) asks.emplace_back(kPriceScale - p, sz);
  }
}

Json Exchange::levels_json(const std::vector<std::pair<int, std::int64_t>>& l) const {
  Json out = Json::array();
  for (const auto& [p, sz] : l) out.push_back({{"price", price_text(p)}, {"size", size_text(sz)}});
  return out;
}

// Digest of one token's shown book. The timestamp and the tick are left out, so the hash stays the
// same for as long as the levels do. An unknown token gives an empty string.
std::string Exchange::hash(const std::string& asset) const {
  auto it = token_.find(asset);
  if (it == token_.end()) return {};
  std::vector<std::pair<int, std::int64_t>> bids, asks;
  levels(it->second.market, it->second.yes, bids, asks);
  Json state = {{"asset_id", asset},
                {"market", s_.markets[it->second.market].condition_id},
                {"bids", levels_json(bids)},
                {"asks", levels_json(asks)}};
  return sha1_hex(zr::json::canonical(state));
}

int Exchange::best_bid(const std::string& asset) const {
  auto it = token_.find(asset);
  if (it == token_.end()) return 0;
  // For the no token this picks the yes asks, whose lowest price mirrors to the highest no bid: a
  // yes ask of 0.51 is a no bid of 0.49. An empty side gives 0 here and kPriceScale in best_ask,
  // the widest possible spread.
  const auto side = shown(it->second.market, it->second.yes);
  if (side.empty()) return 0;
  return it->second.yes ? side.rbegin()->first : kPriceScale - side.begin()->first;
}

int Exchange::best_ask(const std::string& asset) const {
  auto it = token_.find(asset);
  if (it == token_.end()) return kPriceScale;
  // The opposite side to best_bid: the yes asks for yes, and for no the yes bids, whose highest
  // price mirrors to the lowest no ask.
  const auto side = shown(it->second.market, !it->second.yes);
  if (side.empty()) return kPriceScale;
  return it->second.yes ? side.begin()->first : kPriceScale - side.rbegin()->first;
}

int Exchange::last_trade(const std::string& asset) const {
  auto it = token_.find(asset);
  if (it == token_.end()) return 0;
  const int p = books_[it->second.market].last_trade_mills;
  return it->second.yes ? p : kPriceScale - p;
}

std::string Exchange::last_trade_side(const std::string& asset) const {
  auto it = token_.find(asset);
  if (it == token_.end()) return "BUY";
  // The stored side is in yes terms, so it flips for the no token: a yes buy reads SELL there, and
  // a yes sell reads BUY.
  const bool buy = books_[it->second.market].last_trade_buy == it->second.yes;
  return buy ? "BUY" : "SELL";
}

// Tick, closed flag and winner come from the book and not from the scenario's market, because
// apply_market_event changes them during a run. The market must be one of the scenario's.
int Exchange::tick_mills(const Market& m) const { return books_[by_condition_.at(m.condition_id)].tick; }
bool Exchange::closed(const Market& m) const { return books_[by_condition_.at(m.condition_id)].closed; }
std::string Exchange::winner(const Market& m) const { return books_[by_condition_.at(m.condition_id)].winner; }

// Full snapshot of one token's book. The asset must be a known token, as the lookup result is used
// directly.
Json Exchange::book_message(const std::string& asset) const {
  auto it = token_.find(asset);
  std::vector<std::pair<int, std::int64_t>> bids, asks;
  levels(it->second.market, it->second.yes, bids, asks);
  return {{"event_type", "book"},
          {"asset_id", asset},
          {"market", s_.markets[it->second.market].condition_id},
          {"bids", levels_json(bids)},
          {"asks", levels_json(asks)},
          {"hash", hash(asset)},
          {"timestamp", std::to_string(now_ms())}};
}

// The stream snapshot in REST form, so both carry the same levels and hash. The tick is the
// current one, after any tick change.
Json Exchange::rest_book(const std::string& asset) const {
  Json b = book_message(asset);
  b.erase("event_type");
  const Market& m = *market_of_asset(asset);
  b["min_order_size"] = std::to_string(m.min_order_size);
  b["tick_size"] = price_text(tick_mills(m));
  b["neg_risk"] = m.neg_risk;
  return b;
}

// One random change to one side of a market's crowd depth, sent as a price_change, then a
// last_trade_price if it was a trade, then best_bid_ask if the shown best prices moved. A closed
// book draws nothing from rng_.
void Exchange::walk(std::size_t mi, std::vector<Outgoing>& out) {
  const Market& m = s_.markets[mi];
  Book& b = books_[mi];
  if (b.closed) return;
  const bool bid_side = rng_() % 2 == 0;
  auto& side = bid_side ? b.bids : b.asks;
  // The cases are tried in order and a case whose condition fails passes its roll on. A roll of 10
  // improves the side if the spread is wider than one tick; at a spread of one tick it becomes a
  // trade if the side has more than two levels, and otherwise goes on to a refill or a resize.
  const int roll = static_cast<int>(rng_() % 100);
  int price = 0;
  std::int64_t size = 0;
  bool traded = false;
  // Best prices as shown, so an improvement never crosses a resting order.
  const int best_b = best_bid(m.yes_token);
  const int best_a = best_ask(m.yes_token);
  if (roll < 20 && best_a - best_b > b.tick) {
    // Improve the side by one tick.
    price = bid_side ? best_b + b.tick : best_a - b.tick;
    size = static_cast<std::int64_t>(rng_() % 1990 + 10) * 100;
  } else if (roll < 35 && side.size() > 2) {
    // A trade takes the best level.
    auto best = bid_side ? std::prev(b.bids.end()) : b.asks.begin();
    price = best->first;
    traded = true;
    b.last_trade_mills = price;
    b.last_trade_buy = !bid_side;  // a buyer lifts asks, a seller hits bids
    // Zero marks the level for removal below. The other cases set at least 1000, so only a trade
    // erases one.
    size = 0;
  } else if (roll < 45 && side.size() < kDepth) {
    // Refill depth behind the worst level.
    const int worst = bid_side ? b.bids.begin()->first : b.asks.rbegin()->first;
    price = bid_side ? worst - b.tick : worst + b.tick;
    // A refill that would reach 0 or the full dollar is dropped, and this walk sends nothing.
    if (price <= 0 || price >= kPriceScale) return;
    size = static_cast<std::int64_t>(rng_() % 1990 + 10) * 100;
  } else {
    // Resize one of the levels.
    std::size_t k = static_cast<std::size_t>(rng_() % side.size());
    auto it = side.begin();
    std::advance(it, static_cast<long>(k));
    price = it->first;
    size = static_cast<std::int64_t>(rng_() % 1990 + 10) * 100;
  }
  // Read before the level is erased, since the trade message reports the size that was there.
  const std::int64_t traded_size = traded ? side[price] : 0;
  if (size == 0)
    side.erase(price);
  else
    side[price] = size;

  const std::string ts = std::to_string(now_ms());
  out.push_back(level_change(mi, bid_side, price, ts));

  // Runs after last_trade_buy is set above, because trade_messages reads the side back from the
  // book.
  if (traded) trade_messages(mi, price, traded_size, ts, out);
  // Compares best prices as shown, so removing a crowd level moves nothing while a resting order
  // holds the same price. The no token's quotes mirror the yes ones, so both tokens get a message.
  if (best_bid(m.yes_token) != best_b || best_ask(m.yes_token) != best_a) {
    for (const std::string* asset : {&m.yes_token, &m.no_token}) {
      Outgoing bba;
      bba.event_type = "best_bid_ask";
      bba.custom_feature = true;
      bba.assets = {*asset};
      const int bb = best_bid(*asset), ba = best_ask(*asset);
      bba.message = {{"event_type", "best_bid_ask"},
                     {"market", m.condition_id},
                     {"asset_id", *asset},
                     {"best_bid", price_text(bb)},
                     {"best_ask", price_text(ba)},
                     {"spread", price_text(ba - bb)},
                     {"timestamp", ts}};
      out.push_back(std::move(bba));
    }
  }
}

// Reports one trade to both tokens. Price is in yes terms and size in hundredths; a yes buy at
// 0.60 goes out for the no token as a sell at 0.40.
void Exchange::trade_messages(std::size_t mi, int price, std::int64_t size, const std::string& ts,
                              std::vector<Outgoing>& out) const {
  const Market& m = s_.markets[mi];
  for (const std::string* asset : {&m.yes_token, &m.no_token}) {
    const bool yes = asset == &m.yes_token;
    Outgoing lt;
    lt.event_type = "last_trade_price";
    lt.assets = {*asset};
    lt.message = {{"event_type", "last_trade_price"},
                  {"market", m.condition_id},
                  {"asset_id", *asset},
                  {"price", price_text(yes ? price : kPriceScale - price)},
                  {"size", size_text(size)},
                  {"side", last_trade_side(*asset)},
                  {"fee_rate_bps", std::to_string(m.fee_rate_bps)},
                  {"timestamp", ts}};
    out.push_back(std::move(lt));
  }
}

// A trade of a tenth to a third of one side's best level of the walk's depth;
// the level stays, smaller, so trading every step never empties a book.
void Exchange::trade_slice(std::size_t mi, std::vector<Outgoing>& out) {
  Book& b = books_[mi];
  if (b.closed) return;
  const bool bid_side = rng_() % 2 == 0;
  auto& side = bid_side ? b.bids : b.asks;
  if (side.empty()) return;
  auto best = bid_side ? std::prev(side.end()) : side.begin();
  // Between 10 and 30 percent of the level: at 17 percent a level of 50000 trades 8500 and keeps
  // 41500.
  const std::int64_t size = best->second * static_cast<std::int64_t>(rng_() % 21 + 10) / 100;
  // Both the trade and what stays must be at least one share (100 hundredths), or nothing trades.
  // A level of 900 at 10 percent would trade 90 and is skipped.
  if (size < 100 || best->second - size < 100) return;
  best->second -= size;
  b.last_trade_mills = best->first;
  b.last_trade_buy = !bid_side;
  const std::string ts = std::to_string(now_ms());
  out.push_back(level_change(mi, bid_side, best->first, ts));
  trade_messages(mi, best->first, size, ts, out);
}

// One token's entry for a changed yes level. Size is the new total and not the difference, with 0
// for a level that is gone. A yes bid is an ask of the no token, hence the flipped side. Best
// prices and hash are computed on the spot, so the book must already hold the change.
Json Exchange::price_change_entry(const Market& m, bool yes, int yes_price, bool yes_bid, std::int64_t size) const {
  const std::string& asset = yes ? m.yes_token : m.no_token;
  return Json{{"asset_id", asset},
              {"price", price_text(yes ? yes_price : kPriceScale - yes_price)},
              {"size", size_text(size)},
              {"side", yes == yes_bid ? "BUY" : "SELL"},
              {"best_bid", price_text(best_bid(asset))},
              {"best_ask", price_text(best_ask(asset))},
              {"hash", hash(asset)}};
}

// One level as shown now (the walk's depth and resting orders), with both
// tokens' entries.
Outgoing Exchange::level_change(std::size_t mi, bool bid, int price, const std::string& ts) const {
  const Market& m = s_.markets[mi];
  const auto side = shown(mi, bid);
  const auto level = side.find(price);
  // Looked up in the merged book: when the crowd's level is gone but a resting order remains at
  // that price, the order's size is reported and not 0.
  const std::int64_t size = level == side.end() ? 0 : level->second;
  Outgoing pc;
  pc.event_type = "price_change";
  pc.assets = {m.yes_token, m.no_token};
  pc.message = {{"event_type", "price_change"},
                {"market", m.condition_id},
                {"timestamp", ts},
                {"price_changes", Json::array({price_change_entry(m, true, price, bid, size),
                                               price_change_entry(m, false, price, bid, size)})}};
  return pc;
}

// Withdraws a share of the crowd's best levels on one side of a token's book, and reports them in
// a single message. Resting orders stay and no trade is recorded. An unknown token gives no
// message.
std::optional<Outgoing> Exchange::pull(const std::string& asset, bool bids, double share, int levels) {
  auto ref = token_.find(asset);
  if (ref == token_.end()) return std::nullopt;
  const std::size_t mi = ref->second.market;
  const Market& m = s_.markets[mi];
  // The no token's bids are the yes asks.
  const bool yes_bid = ref->second.yes == bids;
  auto& side = yes_bid ? books_[mi].bids : books_[mi].asks;
  // Prices are collected first, best first, because the next loop erases levels from the map being
  // walked.
  std::vector<int> prices;
  if (yes_bid)
    for (auto it = side.rbegin(); it != side.rend() && std::ssize(prices) < levels; ++it) prices.push_back(it->first);
  else
    for (auto it = side.begin(); it != side.end() && std::ssize(prices) < levels; ++it) prices.push_back(it->first);
  for (int p : prices) {
    auto level = side.find(p);
    // A share of 0.25 takes 375 from a level of 1500 and leaves 1125; a share of 1 removes the
    // level.
    level->second -= std::llround(static_cast<double>(level->second) * share);
    if (level->second <= 0) side.erase(level);
  }
  Outgoing pc;
  pc.event_type = "price_change";
  pc.assets = {m.yes_token, m.no_token};
  Json changes = Json::array();
  // Entries are built after all the levels have shrunk, so they agree on the final best prices and
  // hash.
  const auto now_shown = shown(mi, yes_bid);
  for (int p : prices) {
    const auto level = now_shown.find(p);
    const std::int64_t size = level == now_shown.end() ? 0 : level->second;
    changes.push_back(price_change_entry(m, true, p, yes_bid, size));
    changes.push_back(price_change_entry(m, false, p, yes_bid, size));
  }
  pc.message = {{"event_type", "price_change"},
                {"market", m.condition_id},
                {"timestamp", std::to_string(now_ms())},
                {"price_changes", changes}};
  return pc;
}

// Turns what an engine call changed into stream messages, level changes before trades. Levels are
// read from the book as it stands now and not from the event's size, so two changes of one level
// in the same call both report the final total.
std::vector<Outgoing> Exchange::engine_changes(const EngineEvents& ev) {
  std::vector<Outgoing> out;
  const std::string ts = std::to_string(now_ms());
  for (const LevelChange& c : ev.levels) {
    auto it = by_condition_.find(c.condition);
    if (it == by_condition_.end()) continue;
    out.push_back(level_change(it->second, c.bid, c.price, ts));
  }
  for (const Trade& t : ev.trades) {
    const Market* m = market(t.condition);
    if (!m) continue;
    const bool taker_yes = t.asset == m->yes_token;
    Book& b = books_[by_condition_.at(t.condition)];
    // The trade is in the taker's own terms and the book in yes terms: a taker buying no at 0.40
    // is stored as a yes sell at 0.60.
    b.last_trade_mills = taker_yes ? t.price : kPriceScale - t.price;
    b.last_trade_buy = (t.side == Side::buy) == taker_yes;
    for (const std::string* asset : {&m->yes_token, &m->no_token}) {
      const bool same = (asset == &m->yes_token) == taker_yes;
      Outgoing lt;
      lt.event_type = "last_trade_price";
      lt.assets = {*asset};
      // In the other token's terms a buy is a sell at 1 - p.
      const bool buy = (t.side == Side::buy) == same;
      lt.message = {{"event_type", "last_trade_price"},
                    {"market", m->condition_id},
                    {"asset_id", *asset},
                    {"price", price_text(same ? t.price : kPriceScale - t.price)},
                    {"size", size_text(t.size / (kUnits / 100))},
                    {"side", buy ? "BUY" : "SELL"},
                    {"fee_rate_bps", std::to_string(m->fee_rate_bps)},
                    {"timestamp", ts}};
      out.push_back(std::move(lt));
    }
  }
  return out;
}

std::vector<Outgoing> Exchange::step() {
  // Counted before anything else, so the first call is step 1 and its messages carry that step's
  // scenario time.
  ++steps_;
  std::vector<Outgoing> out;
  for (std::size_t i = 0; i < books_.size(); ++i) {
    walk(i, out);
    if (s_.trade_every_step) trade_slice(i, out);
  }
  // Events follow the walk of all books, so a market resolved at this step still sends its last
  // ordinary changes first.
  for (const MarketEvent& ev : s_.market_events) {
    if (ev.at_step != steps_) continue;
    auto more = apply_market_event(ev);
    for (auto& o : more) out.push_back(std::move(o));
  }
  return out;
}

// Resizes one crowd level chosen by seq alone: odd numbers take bids, even ones asks, and an empty
// side passes to the other. With five bids, seq 7 picks index 3 from the lowest price and sets 7 *
// 37 + 10 = 269 shares. It draws nothing from rng_, so the random sequence of the walk does not
// shift.
std::vector<Outgoing> Exchange::flood_change(const std::string& condition, std::int64_t seq) {
  auto found = by_condition_.find(condition);
  if (found == by_condition_.end()) return {};
  const std::size_t mi = found->second;
  Book& b = books_[mi];
  if (b.closed) return {};
  bool bid = seq % 2 == 1;
  if ((bid ? b.bids : b.asks).empty()) bid = !bid;
  auto& side = bid ? b.bids : b.asks;
  if (side.empty()) return {};
  auto it = side.begin();
  std::advance(it, static_cast<long>(static_cast<std::uint64_t>(seq / 2) % side.size()));
  // Never 0: a flood resizes levels, it never empties one, so the prices stay put.
  it->second = (seq * 37 % 1990 + 10) * 100;
  Outgoing pc = level_change(mi, bid, it->first, std::to_string(now_ms()));
  pc.message["seq"] = seq;
  return {std::move(pc)};
}

// Applies one scenario event to its book and returns the messages for it. An unknown market or
// event type changes nothing and gives an empty list.
std::vector<Outgoing> Exchange::apply_market_event(const MarketEvent& ev) {
  std::vector<Outgoing> out;
  auto it = by_condition_.find(ev.market);
  if (it == by_condition_.end()) return out;
  const Market& m = s_.markets[it->second];
  Book& b = books_[it->second];
  const std::string ts = std::to_string(now_ms());
  if (ev.type == "tick_size_change") {
    const std::string old_tick = price_text(b.tick);
    const std::string new_tick = ev.fields.value("new_tick_size", old_tick);
    // The text 0.001 sets one mill and other texts set ten. Levels already in the book keep their
    // prices; the new tick counts from the next walk on. Without a new tick in the event, the old
    // one stays.
    b.tick = new_tick == "0.001" ? 1 : 10;
    for (const std::string* asset : {&m.yes_token, &m.no_token}) {
      Outgoing o;
      o.event_type = ev.type;
      o.assets = {*asset};
      o.message = {{"event_type", ev.type},     {"market", m.condition_id},  {"asset_id", *asset},
                   {"old_tick_size", old_tick}, {"new_tick_size", new_tick}, {"timestamp", ts}};
      out.push_back(std::move(o));
    }
  } else if (ev.type == "market_resolved") {
    // From here walk, trade_slice and flood_change leave the book alone and depth() offers the
    // engine nothing. The levels themselves stay and are still shown.
    b.closed = true;
    // An event without a winner resolves to yes.
    b.winner = ev.fields.value("winning_asset_id", m.yes_token);
    const std::string outcome = b.winner == m.yes_token ? m.outcomes[0] : m.outcomes[1];
    for (const std::string* asset : {&m.yes_token, &m.no_token}) {
      Outgoing o;
      o.event_type = ev.type;
      o.custom_feature = true;
      o.assets = {*asset};
      o.message = {{"event_type", ev.type},        {"market", m.condition_id},   {"asset_id", *asset},
                   {"winning_asset_id", b.winner}, {"winning_outcome", outcome}, {"timestamp", ts}};
      out.push_back(std::move(o));
    }
  } else if (ev.type == "new_market") {
    Outgoing o;
    o.event_type = ev.type;
    o.custom_feature = true;
    // Goes to everyone, and the book itself is not touched.
    o.to_everyone = true;
    o.assets = {m.yes_token, m.no_token};
    o.message = {{"event_type", ev.type},
                 {"market", m.condition_id},
                 {"assets_ids", Json::array({m.yes_token, m.no_token})},
                 {"outcomes", m.outcomes},
                 {"question", m.gamma.value("question", "")},
                 {"slug", m.slug},
                 {"timestamp", ts}};
    out.push_back(std::move(o));
  }
  return out;
}

// Lays the live state over a copy of the scenario's own market JSON, so fields not set here pass
// through. Outcomes, prices and token ids are arrays written as JSON text inside a string.
Json Exchange::gamma_market(const Market& m) const {
  Json g = m.gamma;
  // Whole mills, rounded down: bid 490 and ask 505 give 497. The no price is taken as the
  // complement, 503, so the two still add up to one.
  const int yes_mid = (best_bid(m.yes_token) + best_ask(m.yes_token)) / 2;
  // Closed by an event or by the scenario's data. The prices go to 1 and 0 only in the first case,
  // since only then is a winner recorded.
  const bool is_closed = closed(m) || g.value("closed", false);
  if (!g.contains("id")) g["id"] = m.condition_id;
  g["conditionId"] = m.condition_id;
  g["slug"] = m.slug;
  g["outcomes"] = Json(m.outcomes).dump();
  Json prices = Json::array();
  if (closed(m)) {
    prices = {winner(m) == m.yes_token ? "1" : "0", winner(m) == m.yes_token ? "0" : "1"};
  } else {
    prices = {price_text(yes_mid), price_text(kPriceScale - yes_mid)};
  }
  g["outcomePrices"] = prices.dump();
  g["clobTokenIds"] = Json::array({m.yes_token, m.no_token}).dump();
  if (m.version == "v2") {
    g["version"] = "v2";
    g["positionIds"] = g["clobTokenIds"];
  }
  g["orderPriceMinTickSize"] = tick_mills(m) / static_cast<double>(kPriceScale);
  g["orderMinSize"] = m.min_order_size;
  g["negRisk"] = m.neg_risk;
  g["enableOrderBook"] = true;
  g["active"] = g.value("active", true) && !is_closed;
  g["closed"] = is_closed;
  g["bestBid"] = best_bid(m.yes_token) / static_cast<double>(kPriceScale);
  g["bestAsk"] = best_ask(m.yes_token) / static_cast<double>(kPriceScale);
  g["lastTradePrice"] = last_trade(m.yes_token) / static_cast<double>(kPriceScale);
  g["feesEnabled"] = m.fee_rate_bps > 0;
  // Basis points become a fraction: 200 gives a rate of 0.02.
  if (m.fee_rate_bps > 0) g["feeSchedule"] = {{"rate", m.fee_rate_bps / 10000.0}, {"exponent", 1}, {"takerOnly", true}};
  return g;
}

// The live overlays are written to a copy of the event, so the scenario's data stays as loaded.
Json Exchange::gamma_event(const Event& e, bool with_markets) const {
  Json g = e.gamma;
  live_.overlay_football(e, now_ms(), g);
  live_.overlay_state(e, g);
  if (with_markets) {
    Json ms = Json::array();
    for (std::size_t i : e.markets) ms.push_back(gamma_market(s_.markets[i]));
    g["markets"] = std::move(ms);
  }
  return g;
}

Json Exchange::clob_market(const Market& m) const {
  // Falls back to an empty object when no event matches, so the date fields below come out as
  // empty strings.
  const Json ev = [&] {
    for (const Event& e : s_.events)
      if (e.id == m.event_id) return e.gamma;
    return Json::object();
  }();
  const int yes_mid = (best_bid(m.yes_token) + best_ask(m.yes_token)) / 2;
  const bool is_closed = closed(m) || m.gamma.value("closed", false);
  Json tokens = Json::array();
  for (int i = 0; i < 2; ++i) {
    const std::string& t = i == 0 ? m.yes_token : m.no_token;
    double price = (i == 0 ? yes_mid : kPriceScale - yes_mid) / static_cast<double>(kPriceScale);
    // Once resolved, the token price is the payout and no longer the midpoint, whatever levels the
    // book still shows.
    if (closed(m)) price = winner(m) == t ? 1.0 : 0.0;
    tokens.push_back({{"token_id", t},
                      {"outcome", m.outcomes[static_cast<std::size_t>(i)]},
                      {"price", price},
                      {"winner", closed(m) && winner(m) == t}});
  }
  return {{"condition_id", m.condition_id},
          {"question_id", m.condition_id},
          {"question", m.gamma.value("question", "")},
          {"market_slug", m.slug},
          {"tokens", tokens},
          {"minimum_order_size", m.min_order_size},
          {"minimum_tick_size", tick_mills(m) / static_cast<double>(kPriceScale)},
          {"neg_risk", m.neg_risk},
          {"accepting_orders", !is_closed},
          {"active", !is_closed},
          {"closed", is_closed},
          {"end_date_iso", ev.value("endDate", "")},
          {"game_start_time", ev.value("startTime", "")},
          {"maker_base_fee", 0},
          {"taker_base_fee", m.fee_rate_bps}};
}

Json Exchange::clob_market_info(const Market& m) const {
  Json ev = Json::object();
  for (const Event& e : s_.events)
    if (e.id == m.event_id) ev = e.gamma;
  // The fee appears in two units: a rate of 200 basis points gives 0.02 under r and 200 under tbf.
  // A market with no version is reported as v1.
  return {{"condition_id", m.condition_id},
          {"mts", tick_mills(m) / static_cast<double>(kPriceScale)},
          {"fd", {{"r", m.fee_rate_bps / 10000.0}, {"e", 1}}},
          {"tbf", m.fee_rate_bps},
          {"oas", 0},
          {"gst", ev.value("startTime", "")},
          {"smt", m.gamma.value("sportsMarketType", "")},
          {"v", m.version.empty() ? "v1" : m.version}};
}

}  // namespace zr::sim
