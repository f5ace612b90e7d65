/*
 * Makes up account activity and positions for the simulator's wallets and keeps them in maps keyed
 * by lower-case address. The constructor seeds each wallet's rows by arithmetic on the row number
 * and the scenario's seed, and gives the first wallet extra edge rows and three positions. Nothing
 * is random, so the same scenario and wallets give the same data. append adds to the lists that
 * rows_of hands out, while the large account's rows are built on first request and kept apart. Its
 * positions are computed page by page and not stored.
 */
#include "account_history.h"

#include <array>

#include "auth/eip712.h"
#include "common/json.h"

namespace zr::sim {
namespace {

constexpr std::int64_t kDayS = 86400;

// A decimal of at most six places from whole micro-units, as the service writes amounts.
double usdc(std::int64_t micro) { return static_cast<double>(micro) / 1e6; }

// The side is an empty string for the kinds that are not trades.
struct Kind {
  const char* type;
  const char* side;
};

// One cycle of row kinds: trades most of all, then every other kind.
constexpr std::array<Kind, 24> kCycle = {{
    {"TRADE", "BUY"},   {"TRADE", "SELL"},    {"TRADE", "BUY"},        {"REDEEM", ""},   {"TRADE", "BUY"},
    {"TRADE", "SELL"},  {"SPLIT", ""},        {"TRADE", "BUY"},        {"MERGE", ""},    {"TRADE", "SELL"},
    {"CONVERSION", ""}, {"TRADE", "BUY"},     {"DEPOSIT", ""},         {"TRADE", "BUY"}, {"WITHDRAWAL", ""},
    {"TRADE", "SELL"},  {"YIELD", ""},        {"TRADE", "BUY"},        {"REWARD", ""},   {"MAKER_REBATE", ""},
    {"TRADE", "SELL"},  {"TAKER_REBATE", ""}, {"REFERRAL_REWARD", ""}, {"TRADE", "BUY"},
}};

// Prices across the odds bands, in thousandths.
constexpr std::array<int, 9> kPriceMills = {20, 80, 150, 250, 400, 500, 650, 800, 950};
// Redemptions: the two dust sizes and larger ones, in micro-units.
constexpr std::array<std::int64_t, 4> kRedeemMicro = {4000, 10000, 12500000, 250000000};

// Token numbers of the seeded positions, far from the board's.
constexpr std::int64_t kSeededTokens = 46000000000000;
// Starts 10^12 above the seeded numbers, so the two ranges stay apart even after position_row
// doubles them.
constexpr std::int64_t kDeepTokens = 47000000000000;

// A position of a market outside the board, from its name, size and prices;
// `price` below 0 leaves `current_price` out, as the service does for a
// market it has no price for.
struct SeededPosition {
  std::string name;
  std::string title;
  double size;
  double avg;
  double price;
  bool redeemable;
};

// `token` numbers the position's two tokens: 2 × token and the next.
Json position_row(const std::string& wallet, const SeededPosition& p, std::int64_t token) {
  // Hashing wallet and name gives an id that is the same on each run but differs between wallets
  // holding the same seeded position.
  const std::string condition = auth::hex32(auth::keccak(wallet + ":position:" + p.name));
  const std::string slug = "seeded-" + p.name;
  // Both a price of 0 and the -1 that marks a missing price give a value of 0, so a missing price
  // cannot turn the value negative.
  const double value = p.price > 0 ? p.price * p.size : 0.0;
  // For 40 shares bought at 0.35 and priced 1, the cost is 14, the value 40, the gain 26 and the
  // percentage about 185.7. Size and average price must not be 0, as their product is the divisor.
  Json row = {{"proxy_wallet", wallet},
              {"token_id", std::to_string(2 * token)},
              {"condition_id", condition},
              {"current_size", p.size},
              {"avg_price", p.avg},
              {"entry_cost_usdc", p.avg * p.size},
              {"current_value", value},
              {"unrealized_pnl", value - p.avg * p.size},
              {"percent_pnl", (value - p.avg * p.size) / (p.avg * p.size) * 100},
              {"realized_pnl", 0},
              {"redeemable", p.redeemable},
              {"mergeable", false},
              {"title", p.title},
              {"slug", slug},
              {"icon", std::string(kImageHost) + "/markets/" + slug + ".png"},
              {"event_id", ""},
              {"event_slug", slug},
              {"outcome", "Yes"},
              {"outcome_index", 0},
              {"opposite_outcome", "No"},
              {"opposite_token_id", std::to_string(2 * token + 1)},
              {"negative_risk", false}};
  // A price of 0 is written out; only a negative one leaves the field off. Readers can so tell
  // worthless from unpriced.
  if (p.price >= 0) row["current_price"] = p.price;
  return row;
}

// The three take consecutive token numbers, and as each number stands for two token ids, none of
// the six ids meet.
std::vector<Json> seeded_positions(const std::string& wallet) {
  return {
      position_row(wallet, {"resolved-winner", "Seeded: a resolved market, won", 40, 0.35, 1, true}, kSeededTokens),
      position_row(wallet, {"priced-out", "Seeded: a market priced out", 5, 0.4, 0, false}, kSeededTokens + 1),
      position_row(wallet, {"unpriced", "Seeded: a market without a price", 12, 0.55, -1, false}, kSeededTokens + 2),
  };
}

}  // namespace

std::int64_t activity_seconds(const Json& row) {
  const auto it = row.find("timestamp");
  // Rows from append may lack a numeric timestamp, as only its presence is checked there; they
  // count as time 0, the oldest.
  if (it == row.end() || !it->is_number()) return 0;
  const auto t = it->get<std::int64_t>();
  // Values from 10^10 up are taken as milliseconds: 1700000000345 becomes 1700000000. As seconds,
  // that bound lies in the year 2286, so present-day times in either unit fall on the right side.
  return t >= 10000000000LL ? t / 1000 : t;
}

AccountHistory::AccountHistory(const Exchange& x, const std::vector<std::string>& wallets) : x_(x) {
  for (const std::string& w : wallets) rows_[lower(w)] = seed_rows(lower(w), 150);
  // Only the first wallet's: a row stamped ahead would stand in front of
  // what is appended later for the suites that read the others.
  if (!wallets.empty()) {
    // The list already exists from the loop above, so the edge rows go in after its seeded ones.
    auto& first = rows_[lower(wallets.front())];
    for (Json& row : reward_edge_rows(lower(wallets.front()))) first.push_back(std::move(row));
    positions_[lower(wallets.front())] = seeded_positions(lower(wallets.front()));
  }
}

const std::vector<Json>& AccountHistory::positions_of(const std::string& wallet) const {
  // A static empty list lets the function return a reference for a wallet without positions.
  static const std::vector<Json> none;
  const auto it = positions_.find(lower(wallet));
  return it == positions_.end() ? none : it->second;
}

std::vector<Json> AccountHistory::deep_positions(const std::string& wallet, long offset, long limit) {
  std::vector<Json> out;
  // A negative offset starts at row 0 but still counts towards the end: offset -5 with limit 10
  // gives rows 0 to 4. Offset 20000 with limit 1000 gives the one last row.
  for (long i = std::max(0L, offset); i < kDeepPositionRows && i < offset + limit; ++i) {
    SeededPosition p{"deep-" + std::to_string(i), "Deep holding " + std::to_string(i + 1), 1, 0.5, 0.4, false};
    out.push_back(position_row(wallet, p, kDeepTokens + i));
  }
  return out;
}

std::vector<Json> AccountHistory::reward_edge_rows(const std::string& wallet) const {
  const std::int64_t end_s = x_.scenario().clock_start_ms / 1000;
  // The number n goes into the transaction hash, so rows with different n are different payments.
  const auto row = [&](const char* type, std::int64_t timestamp, std::int64_t micro, int n) {
    return Json{{"proxy_wallet", wallet},
                {"timestamp", timestamp},
                {"condition_id", ""},
                {"type", type},
                {"side", ""},
                {"size", usdc(micro)},
                {"usdc_size", usdc(micro)},
                {"price", 0.0},
                {"token_id", ""},
                {"outcome_index", 999},
                {"outcome", ""},
                {"title", ""},
                {"slug", ""},
                {"icon", std::string(kImageHost) + "/rewards.png"},
                {"transaction_hash", auth::hex32(auth::keccak(wallet + ":reward-edge:" + std::to_string(n)))}};
  };
  // Built once and listed twice, so both copies agree in each field, the hash included.
  const Json repeated = row("REFERRAL_REWARD", end_s - 6 * kDayS, 2500000, 3);
  return {
      row("REWARD", end_s - 40 * kDayS, 3250000, 0),                      // past the 30-day window
      row("MAKER_REBATE", end_s + 2 * kDayS, 750000, 1),                  // more than a day ahead
      row("TAKER_REBATE", (end_s - 2 * kDayS) * 1000 + 345, 1234567, 2),  // in milliseconds
      repeated,
      repeated,  // the same payment listed again
  };
}

std::vector<Json> AccountHistory::seed_rows(const std::string& wallet, int count) const {
  std::vector<Json> out;
  const auto& markets = x_.scenario().markets;
  // Without markets there is nothing to refer to, and the modulo below would divide by zero.
  if (markets.empty()) return out;
  const std::int64_t end_s = x_.scenario().clock_start_ms / 1000;
  // 120 days are 10368000 seconds; with 150 rows, neighbours lie about 68662 seconds, or 19 hours,
  // apart, and the last term of the time adds 7 seconds more per row.
  const std::int64_t span_s = kHistoryDays * kDayS;
  const auto salt = static_cast<std::uint64_t>(x_.scenario().seed);
  for (int i = 0; i < count; ++i) {
    const Kind k = kCycle[static_cast<std::size_t>(i) % kCycle.size()];
    // Steps through the markets by seven, shifted by the seed: with seed 3 and ten markets, rows
    // 0, 1 and 2 take markets 3, 0 and 7.
    const Market& m = markets[(static_cast<std::size_t>(i) * 7 + salt) % markets.size()];
    // Two rows in three are on the yes side; rows 1, 4, 7 and so on take no.
    const bool yes = i % 3 != 1;
    // Spread over the whole span and walk the hours, so every weekday and hour shows up.
    const std::int64_t at_s = end_s - span_s + (span_s * (i + 1)) / (count + 1) + (i * 3607) % 3600;
    // Nine prices against 24 kinds: the pairing of kind and price repeats only after 72 rows.
    const int mills = kPriceMills[static_cast<std::size_t>(i) % kPriceMills.size()];
    // Whole shares from 5 to 204, in millionths; row 16 has 5 + 208 % 200 = 13.
    const std::int64_t shares_micro = (5 + (i * 13) % 200) * 1000000;
    const std::string type = k.type;
    std::int64_t usdc_micro = 0;
    // Shares are whole millions of units, so dividing by 1000 first loses nothing: 5 shares at 20
    // thousandths are 5000 × 20 = 100000, or 0.10. A cycle has one redemption, so the amount is
    // chosen by cycle number i / 24; by i alone it would not change, since 24 is a multiple of 4.
    if (type == "TRADE")
      usdc_micro = shares_micro / 1000 * mills;
    else if (type == "REDEEM")
      usdc_micro = kRedeemMicro[static_cast<std::size_t>(i / 24) % kRedeemMicro.size()];
    else
      usdc_micro = 1000000 + (i * 137000) % 90000000;
    const std::string hash = auth::hex32(auth::keccak(wallet + ":activity:" + std::to_string(i)));
    // One row in ten is stamped in milliseconds, so readers need activity_seconds to compare
    // times. Rows that are not trades carry no token or outcome, mark the outcome index 999 and
    // repeat the dollar amount as their size.
    Json row = {{"proxy_wallet", wallet},
                {"timestamp", i % 10 == 9 ? at_s * 1000 + i % 1000 : at_s},
                {"condition_id", type == "DEPOSIT" || type == "WITHDRAWAL" ? "" : m.condition_id},
                {"type", type},
                {"side", k.side},
                {"size", type == "TRADE" ? usdc(shares_micro) : usdc(usdc_micro)},
                {"usdc_size", usdc(usdc_micro)},
                {"price", type == "TRADE" ? mills / 1000.0 : 0.0},
                {"token_id", type == "TRADE" ? (yes ? m.yes_token : m.no_token) : ""},
                {"outcome_index", type == "TRADE" ? (yes ? 0 : 1) : 999},
                {"outcome", type == "TRADE" ? m.outcomes[yes ? 0 : 1] : ""},
                {"title", m.gamma.value("question", m.slug)},
                {"slug", m.slug},
                {"event_slug", m.slug},
                {"icon", std::string(kImageHost) + "/markets/" + m.slug + ".png"},
                {"transaction_hash", hash},
                {"name", "trader-" + wallet.substr(2, 6)},
                {"pseudonym", "Seeded-Trader"},
                {"bio", ""},
                {"profile_image", ""},
                {"profile_image_optimized", ""}};
    // Fee fields are on only some trades, so readers must cope without them. 100 basis points are
    // one percent, hence the division by 100.
    if (type == "TRADE" && i % 4 == 0) {
      row["fee_rate_bps"] = 100;
      row["fees_paid"] = usdc(usdc_micro / 100);
      row["trader_side"] = i % 8 == 0 ? "TAKER" : "MAKER";
    }
    out.push_back(std::move(row));
  }
  // Two identical rows, as the service lists a transaction that touched the account twice.
  if (out.size() > 2) out.push_back(out[out.size() / 2]);
  return out;
}

const std::vector<Json>& AccountHistory::rows_of(const std::string& wallet, const std::string& deep_wallet) {
  const std::string w = lower(wallet);
  // A deep wallet is answered from its own list, so rows that append put in rows_ do not show
  // while the wallet is named as deep.
  if (!deep_wallet.empty() && lower(deep_wallet) == w) {
    auto it = deep_.find(w);
    if (it == deep_.end()) it = deep_.emplace(w, seed_rows(w, kDeepWalletRows - 1)).first;
    return it->second;
  }
  // An unknown wallet gets an empty list here. The reference is to the live list, so a later
  // append to that wallet shows through it and may move its elements.
  return rows_[w];
}

HttpAnswer AccountHistory::append(const HttpRequest& r, std::int64_t now_ms) {
  auto j = zr::json::parse_strict(r.body);
  if (!j || !j->is_object()) return error_answer(400, "expected an object");
  const Json* wallet = j->contains("wallet") ? &(*j)["wallet"] : nullptr;
  if (!wallet || !wallet->is_string() || !auth::parse_address(wallet->get<std::string>()))
    return error_answer(422, "wallet: expected an address");
  const Json* rows = j->contains("rows") ? &(*j)["rows"] : nullptr;
  if (!rows || !rows->is_array() || rows->empty() || rows->size() > 1000)
    return error_answer(422, "rows: expected 1..1000 objects");
  // All rows are checked before the first is stored, so a refused request leaves the list
  // unchanged.
  for (const Json& row : *rows)
    if (!row.is_object()) return error_answer(422, "rows: expected 1..1000 objects");
  const std::string w = lower(wallet->get<std::string>());
  auto& list = rows_[w];
  for (const Json& given : *rows) {
    Json row = given;
    // Replaces an owner given in the row, so a row always belongs to the wallet it is filed under.
    row["proxy_wallet"] = w;
    // The default is in seconds, while a given timestamp is kept as it stands, in whichever unit.
    if (!row.contains("timestamp")) row["timestamp"] = now_ms / 1000;
    list.push_back(std::move(row));
  }
  return json_answer(200, {{"appended", rows->size()}});
}

}  // namespace zr::sim
