#pragma once
// The matching engine: one price-time book per condition, kept in the yes
// token's terms. A no order enters at 1 - p on the other side, so a buy of
// no rests among the yes asks (it meets a yes buy: a pair is minted) and a
// sell of no among the yes bids (it meets a yes sell: a pair is merged).
// Fills run at the resting order's price, oldest first at a price. Pure
// state and no locks: every call for one book comes from one strand.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ledger/ledger.h"

namespace zr::sim {

enum class Side { buy, sell };
enum class OrderType { gtc, gtd, fok, fak };
enum class OrderState { live, matched, canceled };

const char* side_text(Side s);               // "BUY" / "SELL"
const char* order_type_text(OrderType t);    // "GTC" ...
const char* order_state_text(OrderState s);  // "LIVE" / "MATCHED" / "CANCELED"

// Prices in thousandths of a dollar per share (0 < p < 1000), sizes in base
// units. Every size is a whole hundredth of a share, so price x size is a
// whole number of units.
struct OrderEntry {
  std::string id;
  std::string owner;          // API key of the poster
  std::string maker_address;  // the funder wallet, lower-case
  std::string condition;
  std::string asset;      // token id
  bool yes = true;        // the condition's yes token
  Side side = Side::buy;  // in the token's own terms
  int price = 0;          // own terms
  std::int64_t size = 0;
  OrderType type = OrderType::gtc;
  std::int64_t expiration_s = 0;  // GTD only; 0 = none
  bool post_only = false;
  int fee_rate_bps = 0;
};

struct Order : OrderEntry {
  std::int64_t size_matched = 0;
  OrderState state = OrderState::live;
  std::int64_t created_at_s = 0;
  std::vector<std::string> trades;
  std::int64_t remaining() const { return size - size_matched; }
};

struct MakerFill {
  std::string order_id;
  std::string owner;
  std::string maker_address;
  std::string asset;
  bool yes = true;
  Side side = Side::buy;
  int price = 0;  // the maker's own price
  std::int64_t size = 0;
};

struct Trade {
  std::string id;
  std::string condition;
  std::string taker_order_id;
  std::string taker_owner;
  std::string taker_address;
  std::string asset;  // the taker's token
  Side side = Side::buy;
  int price = 0;          // the taker's own price of the first fill
  std::int64_t size = 0;  // the taker's total
  int fee_rate_bps = 0;
  std::int64_t match_time_s = 0;
  std::vector<MakerFill> makers;
};

// One changed level in yes terms: the new total at that price, 0 = gone.
struct LevelChange {
  std::string condition;
  bool bid = true;
  int price = 0;
  std::int64_t size = 0;
};

enum class OrderEventType { placement, update, cancellation };

struct OrderEvent {
  OrderEventType type;
  Order order;  // the order as it stands after the event
};

// What one call changed, in the order it happened.
struct EngineEvents {
  std::vector<OrderEvent> orders;
  std::vector<Trade> trades;
  std::vector<LevelChange> levels;
};

struct PlaceResult {
  bool success = true;
  std::string error;        // "" on success
  std::string status;       // "live", "matched", "unmatched"
  std::int64_t taking = 0;  // BUY: shares received; SELL: collateral received (units)
  std::int64_t making = 0;  // BUY: collateral paid; SELL: shares given (units)
  EngineEvents events;
};

struct CancelResult {
  std::vector<std::string> canceled;
  std::map<std::string, std::string> not_canceled;  // id -> "not found" | "already canceled" | "order is filled"
  EngineEvents events;
};

// Refusal texts. The post-only one avoids the words "post only", which a
// client reads as the exchange's own post-only window.
inline constexpr const char* kCrossesBook = "order crosses the book";
inline constexpr const char* kNotFilled = "order couldn't be fully filled, FOK orders are fully filled or killed";
inline constexpr const char* kDuplicated = "order already placed";

// Depth that belongs to nobody in the scenario (the simulated crowd of the
// price walk), in yes terms and base units. An order that crosses it fills
// like any other, with only the taker's side settled in the ledger.
class HouseDepth {
 public:
  virtual ~HouseDepth() = default;
  virtual std::map<int, std::int64_t> depth(const std::string& condition, bool bid) const = 0;
  virtual void take(const std::string& condition, bool bid, int price, std::int64_t size) = 0;
};

inline constexpr const char* kHouse = "house";

class Engine {
 public:
  explicit Engine(Ledger& ledger) : ledger_(ledger) {}
  void set_house(HouseDepth* house) { house_ = house; }

  // The caller has checked the order (signature, tick, size, funds); this
  // matches it, moves the ledger and rests what is left when its type does.
  PlaceResult place(const OrderEntry& entry, std::int64_t now_s);

  // Cancels by id; `owner` only cancels its own (another's counts as "not found").
  CancelResult cancel(const std::vector<std::string>& ids, const std::string& owner);
  // The ids of every live order of `owner`, optionally of one condition or
  // token, oldest first (what a cancel-all takes).
  std::vector<std::string> live_ids(const std::string& owner, const std::string& condition = "",
                                    const std::string& asset = "") const;
  // GTD orders whose expiration has passed are cancelled.
  EngineEvents expire(std::int64_t now_s);
  // The crowd takes `size` units of a live order at the order's own price
  // (0, or more than is left: all of it), as if a taker outside the scenario
  // had crossed it: only the order's side settles in the ledger. None when
  // the order is not live.
  std::optional<EngineEvents> crowd_fill(const std::string& id, std::int64_t size, std::int64_t now_s);

  const Order* order(const std::string& id) const;
  // Orders in the order they were placed.
  std::vector<const Order*> orders() const;
  std::vector<const Trade*> trades() const;

  // Total resting size at a yes-terms price of one condition's book.
  std::int64_t level(const std::string& condition, bool bid, int price) const;
  std::map<int, std::int64_t> levels(const std::string& condition, bool bid) const;

 private:
  struct Book {
    std::map<int, std::deque<std::string>> bids, asks;  // yes-terms price -> order ids, oldest first
  };

  static bool yes_bid(const OrderEntry& o) { return o.yes == (o.side == Side::buy); }
  static int yes_price(const OrderEntry& o) { return o.yes ? o.price : 1000 - o.price; }
  // Units of collateral for `size` shares at an own price.
  // Floored: the paying side never pays a unit more than price x size.
  static std::int64_t cost(int price, std::int64_t size) { return price * size / 1000; }

  std::int64_t crossing_size(const Book& b, const std::string& condition, bool bid, int limit,
                             std::int64_t enough) const;
  void settle(const std::string& wallet, const std::string& asset, Side side, int own_price, std::int64_t size);
  void reserve(const Order& o, std::int64_t size, bool release);
  void remove_from_book(const Order& o, EngineEvents& ev);
  void cancel_one(Order& o, EngineEvents& ev);

  Ledger& ledger_;
  HouseDepth* house_ = nullptr;
  std::unordered_map<std::string, Book> books_;
  std::unordered_map<std::string, Order> orders_;
  std::vector<std::string> order_seq_;
  std::deque<Trade> trades_;
  std::int64_t next_trade_ = 1;
};

}  // namespace zr::sim
