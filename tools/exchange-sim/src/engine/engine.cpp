/*
 * Matches incoming orders against one book per condition, priced in yes terms, and moves
 * collateral and shares in the ledger as each fill happens. An order enters through place, which
 * takes the better of the wallets' resting orders and the optional house depth, then either rests
 * the remainder or closes the order. What rests holds a reservation, which fills, cancels and
 * expiry release piece by piece. Closed orders stay in orders_, while the book queues hold only
 * the ids of live ones. Calls that change the book return events for the orders, trades and levels
 * they touched, so a caller can publish them.
 */
#include "engine/engine.h"

#include <algorithm>

namespace zr::sim {

const char* side_text(Side s) { return s == Side::buy ? "BUY" : "SELL"; }

const char* order_type_text(OrderType t) {
  switch (t) {
    case OrderType::gtc:
      return "GTC";
    case OrderType::gtd:
      return "GTD";
    case OrderType::fok:
      return "FOK";
    case OrderType::fak:
      return "FAK";
  }
  // Reached only by a value that none of the cases names, which then reads as GTC.
  return "GTC";
}

const char* order_state_text(OrderState s) {
  switch (s) {
    case OrderState::live:
      return "LIVE";
    case OrderState::matched:
      return "MATCHED";
    case OrderState::canceled:
      return "CANCELED";
  }
  return "LIVE";
}

// Size available to an incoming order on the other side up to its limit
// (yes terms): asks at or below a bid's limit, bids at or above an ask's.
// Counting stops once `enough` is reached: a deep book is never walked whole
// to answer "does anything cross" or "can this fill".
std::int64_t Engine::crossing_size(const Book& b, const std::string& condition, bool bid, int limit,
                                   std::int64_t enough) const {
  // The result may exceed `enough`, since house depth is added in full and a whole order is added
  // at a time. Use it only to test whether the threshold is met, not as the exact depth.
  std::int64_t total = 0;
  if (house_)
    for (const auto& [price, size] : house_->depth(condition, !bid))
      if (bid ? price <= limit : price >= limit) total += size;
  auto add = [&](const std::deque<std::string>& ids) {
    for (auto id = ids.begin(); id != ids.end() && total < enough; ++id) total += orders_.at(*id).remaining();
  };
  if (bid) {
    for (auto it = b.asks.begin(); it != b.asks.end() && it->first <= limit && total < enough; ++it) add(it->second);
  } else {
    // Bids are walked from the highest price down and asks from the lowest up, so the loop can
    // stop at the first price past the limit.
    for (auto it = b.bids.rbegin(); it != b.bids.rend() && it->first >= limit && total < enough; ++it) add(it->second);
  }
  return total;
}

// Each side of a fill settles in its own token's terms: a buyer pays its own
// price and gets the shares, a seller gives the shares and gets its own
// price. A yes buyer and a no buyer thereby pay one dollar a share between
// them (a pair minted); a yes seller and a no seller receive it (a pair merged).
void Engine::settle(const std::string& wallet, const std::string& asset, Side side, int own_price, std::int64_t size) {
  const std::int64_t money = cost(own_price, size);
  if (side == Side::buy) {
    ledger_.add(wallet, kCollateral, -money);
    ledger_.add(wallet, asset, size);
  } else {
    ledger_.add(wallet, asset, -size);
    ledger_.add(wallet, kCollateral, money);
  }
}

// A buy holds collateral at the order's own limit price, a sell holds the shares themselves.
// Release works out its units from the same price, so pass the size being filled or dropped, not
// the order's full size.
void Engine::reserve(const Order& o, std::int64_t size, bool release) {
  const std::string& asset = o.side == Side::buy ? kCollateral : o.asset;
  const std::int64_t units = o.side == Side::buy ? cost(o.price, size) : size;
  if (release)
    ledger_.release(o.maker_address, asset, units);
  else
    ledger_.reserve(o.maker_address, asset, units);
}

PlaceResult Engine::place(const OrderEntry& entry, std::int64_t now_s) {
  PlaceResult r;
  // Ids stay taken after an order is filled or canceled. An order turned down by the checks below
  // is never stored, so its id can be used again.
  if (orders_.count(entry.id)) {
    r.success = false;
    r.error = kDuplicated;
    return r;
  }
  Book& book = books_[entry.condition];
  const bool bid = yes_bid(entry);
  const int limit = yes_price(entry);
  // One unit is enough to refuse a post-only order, so the count can stop at the first order that
  // crosses.
  if (entry.post_only && crossing_size(book, entry.condition, bid, limit, 1) > 0) {
    r.success = false;
    r.error = kCrossesBook;
    return r;
  }
  // Checked before any fill because the loop below settles as it goes and has no way to undo a
  // partial fill.
  if (entry.type == OrderType::fok && crossing_size(book, entry.condition, bid, limit, entry.size) < entry.size) {
    r.success = false;
    r.error = kNotFilled;
    return r;
  }

  Order taker;
  static_cast<OrderEntry&>(taker) = entry;
  taker.created_at_s = now_s;
  Trade trade;
  // The number is only borrowed here. next_trade_ moves on once something has filled, so an order
  // that matches nothing uses up no trade id.
  trade.id = "trade-" + std::to_string(next_trade_);
  trade.condition = entry.condition;
  trade.taker_order_id = entry.id;
  trade.taker_owner = entry.owner;
  trade.taker_address = entry.maker_address;
  trade.asset = entry.asset;
  trade.side = entry.side;
  trade.fee_rate_bps = entry.fee_rate_bps;
  trade.match_time_s = now_s;

  auto& other = bid ? book.asks : book.bids;
  std::vector<std::pair<bool, int>> touched;  // levels changed, to report once each
  auto fill_taker = [&](int yes_price, std::int64_t size) {
    // Prices in the book are yes prices, so a fill at 520 costs a yes taker 520 and a no taker
    // 480.
    const int taker_own = entry.yes ? yes_price : 1000 - yes_price;
    // The trade carries the price of its first fill, even if later fills go deeper. This relies on
    // fill_taker running before the maker is added to the trade.
    if (trade.makers.empty()) trade.price = taker_own;
    settle(taker.maker_address, taker.asset, taker.side, taker_own, size);
    taker.size_matched += size;
    // Making is what the taker gives and taking is what it gets: collateral for shares on a buy,
    // shares for collateral on a sell.
    r.making += taker.side == Side::buy ? cost(taker_own, size) : size;
    r.taking += taker.side == Side::buy ? size : cost(taker_own, size);
    touched.emplace_back(!bid, yes_price);
  };
  while (taker.remaining() > 0) {
    // The best price of either kind of depth; at one price, orders of the
    // scenario's wallets go first.
    std::optional<int> own;
    // Best means the lowest ask for a bid and the highest bid for an ask, hence the opposite ends
    // of the ordered map.
    if (!other.empty()) own = bid ? other.begin()->first : std::prev(other.end())->first;
    std::optional<std::pair<int, std::int64_t>> crowd;
    if (house_) {
      // Read again on every pass, because the take below may have changed what the house offers.
      const auto depth = house_->depth(entry.condition, !bid);
      if (!depth.empty()) crowd = bid ? *depth.begin() : *depth.rbegin();
    }
    const bool use_own = own && (!crowd || (bid ? *own <= crowd->first : *own >= crowd->first));
    const int price = use_own ? *own : crowd ? crowd->first : -1;
    // The -1 for "no depth at all" needs its own test, since for a bid it would otherwise pass as
    // a price below the limit.
    if (price < 0 || (bid ? price > limit : price < limit)) break;
    if (!use_own) {
      const std::int64_t size = std::min(taker.remaining(), crowd->second);
      fill_taker(price, size);
      house_->take(entry.condition, !bid, price, size);
      trade.makers.push_back({kHouse, "", "", "", !entry.yes, entry.side == Side::buy ? Side::sell : Side::buy,
                              entry.yes ? 1000 - price : price, size});
      continue;
    }
    auto level = other.find(price);
    auto& queue = level->second;
    // New orders join the back of the queue and fills come from the front, so the oldest order at
    // a price goes first.
    Order& maker = orders_.at(queue.front());
    const std::int64_t size = std::min(taker.remaining(), maker.remaining());
    // The fill happens at the resting price, not the taker's limit: a yes bid limited to 550 that
    // meets an ask at 520 pays 520.
    fill_taker(price, size);
    // The hold on the filled part is lifted before settle moves the real funds, so the same units
    // are not both reserved and spent.
    reserve(maker, size, true);
    settle(maker.maker_address, maker.asset, maker.side, maker.price, size);
    maker.size_matched += size;
    trade.makers.push_back(
        {maker.id, maker.owner, maker.maker_address, maker.asset, maker.yes, maker.side, maker.price, size});
    maker.trades.push_back(trade.id);
    // State and queue are brought up to date before the event is added, so a filled maker is
    // reported as matched. An emptied level must go, as the loop takes its best price from the
    // map's ends and reads the front of that queue.
    if (maker.remaining() == 0) {
      maker.state = OrderState::matched;
      queue.pop_front();
      if (queue.empty()) other.erase(level);
    }
    r.events.orders.push_back({OrderEventType::update, maker});
  }

  if (!trade.makers.empty()) {
    trade.size = taker.size_matched;
    taker.trades.push_back(trade.id);
    ++next_trade_;
    trades_.push_back(trade);
    r.events.trades.push_back(trade);
  }

  // Only GTC and GTD leave a remainder in the book. A FAK order for 100 that fills 30 ends as
  // matched with size_matched 30, and the other 70 is dropped.
  const bool rests = taker.remaining() > 0 && (entry.type == OrderType::gtc || entry.type == OrderType::gtd);
  if (rests) {
    (bid ? book.bids : book.asks)[limit].push_back(taker.id);
    // Only the unfilled part is reserved, since the filled part has already been paid for.
    reserve(taker, taker.remaining(), false);
    touched.emplace_back(bid, limit);
    r.status = "live";
  } else {
    taker.state = taker.size_matched > 0 ? OrderState::matched : OrderState::canceled;
    r.status = taker.size_matched > 0 ? "matched" : "unmatched";
  }
  // The placement goes ahead of the maker updates gathered during matching. An order that doesn't
  // rest gets no order event of its own and shows up only through its trade, if it has one.
  if (rests) r.events.orders.insert(r.events.orders.begin(), {OrderEventType::placement, taker});

  // Several makers at one price leave repeated entries, and unique drops only neighbours, so the
  // sort must come first.
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  order_seq_.push_back(taker.id);
  // The order has to be stored before the levels are totalled: a resting id is already in the
  // book, and level looks it up with at, which throws on an unknown id.
  orders_[taker.id] = std::move(taker);
  for (const auto& [is_bid, price] : touched)
    r.events.levels.push_back({entry.condition, is_bid, price, level(entry.condition, is_bid, price)});
  return r;
}

// Drops the id from its queue and the level if that leaves it empty, then reports the new total, 0
// for a level that is gone. If the price has no level, nothing changes and no event is added.
void Engine::remove_from_book(const Order& o, EngineEvents& ev) {
  Book& book = books_[o.condition];
  const bool bid = yes_bid(o);
  const int price = yes_price(o);
  auto& side = bid ? book.bids : book.asks;
  auto it = side.find(price);
  if (it == side.end()) return;
  std::erase(it->second, o.id);
  if (it->second.empty()) side.erase(it);
  ev.levels.push_back({o.condition, bid, price, level(o.condition, bid, price)});
}

// The order must be live, or its reservation would be released a second time. Only the unfilled
// part is released, as fills have already released theirs.
void Engine::cancel_one(Order& o, EngineEvents& ev) {
  o.state = OrderState::canceled;
  reserve(o, o.remaining(), true);
  remove_from_book(o, ev);
  ev.orders.push_back({OrderEventType::cancellation, o});
}

// Ids are handled one by one, and a failure doesn't stop the rest. An order of another owner gets
// the same answer as an unknown id. An id listed twice is canceled the first time and reported as
// already canceled the second, so it appears in both results.
CancelResult Engine::cancel(const std::vector<std::string>& ids, const std::string& owner) {
  CancelResult r;
  for (const std::string& id : ids) {
    auto it = orders_.find(id);
    if (it == orders_.end() || it->second.owner != owner) {
      r.not_canceled[id] = "not found";
    } else if (it->second.state == OrderState::canceled) {
      r.not_canceled[id] = "already canceled";
    } else if (it->second.state == OrderState::matched) {
      r.not_canceled[id] = "order is filled";
    } else {
      cancel_one(it->second, r.events);
      r.canceled.push_back(id);
    }
  }
  return r;
}

// An empty condition or asset means no filter on it, while the owner must always match. Ids come
// back in the order they were placed.
std::vector<std::string> Engine::live_ids(const std::string& owner, const std::string& condition,
                                          const std::string& asset) const {
  std::vector<std::string> out;
  for (const std::string& id : order_seq_) {
    const Order& o = orders_.at(id);
    if (o.owner != owner || o.state != OrderState::live) continue;
    if (!condition.empty() && o.condition != condition) continue;
    if (!asset.empty() && o.asset != asset) continue;
    out.push_back(id);
  }
  return out;
}

EngineEvents Engine::expire(std::int64_t now_s) {
  EngineEvents ev;
  for (const std::string& id : order_seq_) {
    Order& o = orders_.at(id);
    // An order expires in the very second it names: with expiration_s 100 it goes at now_s 100.
    // Zero or less means it never expires.
    if (o.state == OrderState::live && o.type == OrderType::gtd && o.expiration_s > 0 && o.expiration_s <= now_s)
      cancel_one(o, ev);
  }
  return ev;
}

// Fills a live order at its own price without looking at the other side of the book. Returns
// nullopt if the id is unknown or the order is no longer live.
std::optional<EngineEvents> Engine::crowd_fill(const std::string& id, std::int64_t size, std::int64_t now_s) {
  auto it = orders_.find(id);
  if (it == orders_.end() || it->second.state != OrderState::live) return std::nullopt;
  Order& o = it->second;
  // Zero, a negative size or one too large means the whole remainder: with 50 left, 0 and 80 both
  // fill 50, while 20 fills 20.
  const std::int64_t take = size <= 0 || size > o.remaining() ? o.remaining() : size;
  EngineEvents ev;
  reserve(o, take, true);
  settle(o.maker_address, o.asset, o.side, o.price, take);
  o.size_matched += take;
  // The crowd is the taker: it has no order, key or wallet of its own.
  Trade t;
  t.id = "trade-" + std::to_string(next_trade_++);
  t.condition = o.condition;
  t.taker_order_id = kHouse;
  t.asset = o.asset;
  t.side = o.side == Side::buy ? Side::sell : Side::buy;
  t.price = o.price;
  t.size = take;
  t.fee_rate_bps = o.fee_rate_bps;
  t.match_time_s = now_s;
  t.makers.push_back({o.id, o.owner, o.maker_address, o.asset, o.yes, o.side, o.price, take});
  o.trades.push_back(t.id);
  trades_.push_back(t);
  ev.trades.push_back(t);
  if (o.remaining() == 0) {
    o.state = OrderState::matched;
    remove_from_book(o, ev);
  } else {
    // A partly filled order keeps its place in the queue, so only the level's size is reported.
    ev.levels.push_back({o.condition, yes_bid(o), yes_price(o), level(o.condition, yes_bid(o), yes_price(o))});
  }
  ev.orders.push_back({OrderEventType::update, o});
  return ev;
}

const Order* Engine::order(const std::string& id) const {
  auto it = orders_.find(id);
  return it == orders_.end() ? nullptr : &it->second;
}

// Lists closed orders as well as live ones, in order of placement. The pointers lead into the
// engine's own storage and must not outlive it.
std::vector<const Order*> Engine::orders() const {
  std::vector<const Order*> out;
  for (const std::string& id : order_seq_) out.push_back(&orders_.at(id));
  return out;
}

std::vector<const Trade*> Engine::trades() const {
  std::vector<const Trade*> out;
  for (const Trade& t : trades_) out.push_back(&t);
  return out;
}

// Sums the unfilled size of the wallets' orders only. House depth is not included, so a price
// where just the house stands gives 0.
std::int64_t Engine::level(const std::string& condition, bool bid, int price) const {
  auto b = books_.find(condition);
  if (b == books_.end()) return 0;
  const auto& side = bid ? b->second.bids : b->second.asks;
  auto it = side.find(price);
  if (it == side.end()) return 0;
  std::int64_t total = 0;
  for (const std::string& id : it->second) total += orders_.at(id).remaining();
  return total;
}

std::map<int, std::int64_t> Engine::levels(const std::string& condition, bool bid) const {
  std::map<int, std::int64_t> out;
  auto b = books_.find(condition);
  if (b == books_.end()) return out;
  for (const auto& [price, ids] : bid ? b->second.bids : b->second.asks) out[price] = level(condition, bid, price);
  return out;
}

}  // namespace zr::sim
