#pragma once

// Traders the scenario seeds into every market for the insight window: the
// same wallets across markets, each with a public name (some without), an
// all-time P&L, a trade count and a join date spread over every profile
// tier, and holdings on both tokens of each market that differ per market.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace zr::sim
