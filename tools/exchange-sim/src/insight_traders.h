#pragma once

// Traders the scenario seeds into every market for the insight window: the
// same wallets across markets, each with a public name (some without), an
// all-time P&L, a trade count and a join date spread over every profile
// tier, and holdings on both tokens of each market that differ per market.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "exchange.h"
#include "scenario.h"

namespace zr::sim {

struct SeededTrader {
  int index = 0;
  std::string wallet;  // lower case, "0x" and 40 hex digits
  std::string name;
  std::string pseudonym;
  double pnl = 0;
  std::int64_t trades = 0;
  std::int64_t join_s = 0;
};

struct SeededHolding {
  double yes = 0;  // shares of the yes token (0: none)
  double no = 0;
  double yes_avg = 0;  // average price paid
  double no_avg = 0;
  // A closed position on the market's no token and what it realized; none when 0.
  double closed_size = 0;
  double closed_realized = 0;
};

inline constexpr int kMaxInsightTraders = 200;

// The scenario's seeded traders (none unless it asks for them).
std::vector<SeededTrader> seeded_traders(const Scenario& s);
std::optional<SeededTrader> seeded_trader(const Scenario& s, const std::string& wallet);

// The trader's holding in the market. Trader 1 holds 10 yes and 10.3 no
// everywhere (a pair position that nets flat).
SeededHolding seeded_holding(const SeededTrader& trader, const Market& m);

// One trade of the book walk, taken by a seeded trader: what `/v2/trades`
// lists for the market and what the live-data feed's "activity" topic sends.
struct WalkPrint {
  std::string condition;
  std::string slug;
  std::string asset;
  bool yes = true;
  std::string side;  // "BUY" or "SELL", the taker's
  double price = 0;  // of `asset`
  double size = 0;
  std::int64_t ts_ms = 0;
  SeededTrader taker;
  std::string tx;  // the transaction hash, the same in both
};

// The walk's trades of a scenario with seeded traders, newest last, at most
// `kKept`. Every other one is listed on the no token (a yes buy at p is a no
// sell at 1 - p), so both sides of a market trade.
class WalkPrints {
 public:
  static constexpr std::size_t kKept = 5000;

  // The new prints among one walk step's frames (a trade's yes-token `last_trade_price`).
  std::vector<WalkPrint> record(const Scenario& s, const std::vector<Outgoing>& frames);
  const std::deque<WalkPrint>& prints() const { return prints_; }

 private:
  std::deque<WalkPrint> prints_;
  std::int64_t count_ = 0;
};

// A print as the live-data feed's "activity" topic sends it.
std::string activity_frame(const WalkPrint& p);

}  // namespace zr::sim
