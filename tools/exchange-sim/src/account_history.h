#pragma once
// Each scenario wallet's seeded account activity for the data API's
// `/v2/activity`: trades, redemptions, splits, merges, conversions,
// transfers, yield and rewards over the scenario's last 120 days, reward
// rows at the edges of a 30-day window, plus the rows the control port
// appends. Deterministic for a scenario.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "exchange.h"
#include "rest.h"

namespace zr::sim {

inline constexpr int kHistoryDays = 120;
inline constexpr int kDeepWalletRows = 5100;
// One position more than twenty pages of a thousand.
inline constexpr long kDeepPositionRows = 20001;
inline constexpr const char* kImageHost = "https://images.zentavrill.test";

class AccountHistory {
 public:
  // Seeds every wallet's rows from the scenario's seed and markets.
  AccountHistory(const Exchange& x, const std::vector<std::string>& wallets);

  // The wallet's rows (seeded, then appended), in no order; when the wallet
  // is `deep_wallet`, its kDeepWalletRows rows instead, made on first use.
  const std::vector<Json>& rows_of(const std::string& wallet, const std::string& deep_wallet);

  // The wallet's seeded positions beside what its ledger holds: the first
  // wallet's three of markets already settled or without a price (one
  // redeemable, 5 shares priced 0 and worth 0, one without a current price).
  const std::vector<Json>& positions_of(const std::string& wallet) const;

  // Rows [offset, offset + limit) of a wallet holding kDeepPositionRows
  // positions, made as they are asked for.
  static std::vector<Json> deep_positions(const std::string& wallet, long offset, long limit);

  // POST /activity: {"wallet", "rows": [objects]}: each row stamped now
  // unless it carries a timestamp. Answers {"appended": n}.
  HttpAnswer append(const HttpRequest& r, std::int64_t now_ms);

 private:
  std::vector<Json> seed_rows(const std::string& wallet, int count) const;
  // The first wallet's reward rows at the edges of a 30-day ledger: 40 days old, two days
  // ahead, stamped in milliseconds, and one payment listed twice.
  std::vector<Json> reward_edge_rows(const std::string& wallet) const;

  const Exchange& x_;
  std::map<std::string, std::vector<Json>> rows_;
  std::map<std::string, std::vector<Json>> deep_;
  std::map<std::string, std::vector<Json>> positions_;
};

// A row's time in seconds, whether it was written in seconds or milliseconds.
std::int64_t activity_seconds(const Json& row);

}  // namespace zr::sim
