#pragma once
// The exchange's market state: one order book per condition (kept as the yes
// token's book; the no token's book is its mirror at 1 - p), a seeded random
// walk that moves it, and the messages and REST answers built from it. Pure
// state, no I/O: the server drives it and tests call it directly.

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/engine.h"
#include "live_scores.h"
#include "scenario.h"

namespace zr::sim {

// One market-channel message and the assets it concerns (a connection gets
// it when it subscribes to any of them).
// Lower-case hex SHA-1 of a text (book hashes, board entity tags).
std::string sha1_hex(const std::string& text);

struct Outgoing {
  std::string event_type;
  std::vector<std::string> assets;
  bool custom_feature = false;  // best_bid_ask, new_market, market_resolved
  bool to_everyone = false;     // new_market reaches every custom-feature connection
  Json message;
};

std::string price_text(int mills);
std::string size_text(std::int64_t hundredths);
std::string units_text(std::int64_t units);  // base units as a decimal text, at most 6 decimals

// The walk's depth is the house: orders of the scenario's wallets trade
// against it, and their own resting orders show in the same books.
class Exchange : public HouseDepth {
 public:
  explicit Exchange(const Scenario& s);

  // Resting orders of this engine show in every book, REST and channel.
  void attach(const Engine* engine) { engine_ = engine; }
  std::map<int, std::int64_t> depth(const std::string& condition, bool bid) const override;
  void take(const std::string& condition, bool bid, int price, std::int64_t size) override;
  // The market-channel messages of order-book changes made by the engine:
  // one price_change per changed level, a last_trade_price per trade.
  std::vector<Outgoing> engine_changes(const EngineEvents& ev);

  const Scenario& scenario() const { return s_; }
  bool knows_asset(const std::string& asset) const { return token_.count(asset) != 0; }
  const Market* market_of_asset(const std::string& asset) const;
  const Market* market(const std::string& condition_id) const;

  std::int64_t now_ms() const;
  std::int64_t steps() const { return steps_; }

  // One step of the walk: every open market moves once.
  std::vector<Outgoing> step();

  // One frame of a flood on a market: a level of the walk's depth takes a
  // new size (both sides and every level in turn, sizes from `seq`, so the
  // seeded walk is untouched) and the price_change carries `seq` at the top
  // level for the reader's loss check. Empty when the market is closed or
  // has no depth.
  std::vector<Outgoing> flood_change(const std::string& condition, std::int64_t seq);

  Json book_message(const std::string& asset) const;  // WebSocket "book"
  Json rest_book(const std::string& asset) const;     // GET /book
  std::string hash(const std::string& asset) const;

  // Best bid / best ask in mills; 0 / 1000 sentinels when a side is empty.
  int best_bid(const std::string& asset) const;
  int best_ask(const std::string& asset) const;
  int last_trade(const std::string& asset) const;
  std::string last_trade_side(const std::string& asset) const;
  int tick_mills(const Market& m) const;
  bool closed(const Market& m) const;
  std::string winner(const Market& m) const;

  // Gamma views with the live prices.
  Json gamma_market(const Market& m) const;
  Json gamma_event(const Event& e, bool with_markets) const;
  // CLOB views.
  Json clob_market(const Market& m) const;
  Json clob_market_info(const Market& m) const;

  // The games' live scores, served on their gamma events and by the aux host.
  LiveScores& live_scores() { return live_; }
  const LiveScores& live_scores() const { return live_; }

  // The crowd withdraws `share` (0 < share <= 1) of its size at the `levels`
  // best prices of one side of `asset`'s book (its bids, else its asks) in
  // one step: one price_change naming every changed level. None for an
  // unknown asset.
  std::optional<Outgoing> pull(const std::string& asset, bool bids, double share, int levels);

  // Applies a market event now (scheduled or from the control port).
  std::vector<Outgoing> apply_market_event(const MarketEvent& ev);

 private:
  struct Book {  // the yes token's book; price in mills -> size in hundredths
    std::map<int, std::int64_t> bids, asks;
    int last_trade_mills = 0;
    bool last_trade_buy = true;
    int tick = 10;
    bool closed = false;
    std::string winner;
  };
  struct TokenRef {
    std::size_t market;
    bool yes;
  };

  void levels(std::size_t mi, bool yes, std::vector<std::pair<int, std::int64_t>>& bids,
              std::vector<std::pair<int, std::int64_t>>& asks) const;
  // A side as shown: the walk's depth plus resting orders, in hundredths.
  std::map<int, std::int64_t> shown(std::size_t mi, bool bid) const;
  Outgoing level_change(std::size_t mi, bool bid, int price, const std::string& ts) const;
  Json price_change_entry(const Market& m, bool yes, int yes_price, bool yes_bid, std::int64_t size) const;
  Json levels_json(const std::vector<std::pair<int, std::int64_t>>& l) const;
  void walk(std::size_t mi, std::vector<Outgoing>& out);
  void trade_slice(std::size_t mi, std::vector<Outgoing>& out);
  void trade_messages(std::size_t mi, int price, std::int64_t size, const std::string& ts,
                      std::vector<Outgoing>& out) const;

  const Scenario& s_;
  const Engine* engine_ = nullptr;
  std::vector<Book> books_;
  std::unordered_map<std::string, TokenRef> token_;
  std::unordered_map<std::string, std::size_t> by_condition_;
  std::mt19937_64 rng_;
  std::int64_t steps_ = 0;
  std::int64_t wall_start_ms_ = 0;
  LiveScores live_;
};

}  // namespace zr::sim
