#pragma once
// The data API's reads of a wallet (positions, activity, trades), built from
// the ledger and the engine's fills. Pure: the server's data port calls it.

#include <map>
#include <optional>
#include <vector>

#include "rest.h"
#include "trading.h"

namespace zr::sim {

inline constexpr int kMaxConditionIds = 20;

class AccountHistory;
class Chain;
class WalkPrints;
struct Modes;

// The yes token's mid of every market after each walk step, for price
// histories; bounded per market.
class PriceHistory {
 public:
  void record(const Exchange& x);
  // The mid in mills at `ms`: the last point at or before it, else the first
  // (the board as it opened the run stands for the time before it).
  std::optional<int> at(const Exchange& x, const std::string& token, std::int64_t ms) const;

 private:
  std::map<std::string, std::vector<std::pair<std::int64_t, int>>> points_;  // yes token -> (ms, mills)
};

// What the chain-side reads need besides the trading state.
struct DataWorld {
  const Chain& chain;
  const Modes& modes;
  const PriceHistory& history;
  AccountHistory* accounts = nullptr;  // the wallets' seeded activity, when the scenario has it
  const WalkPrints* prints = nullptr;  // the walk's trades taken by seeded traders
};

HttpAnswer data_answer(Trading& t, const Exchange& x, const HttpRequest& r, const DataWorld* world = nullptr);

// Whether the request's `condition` lists (comma lists or repeated) name this
// id, whatever its case.
bool asks_condition(const HttpRequest& r, const std::string& condition_id);

}  // namespace zr::sim
