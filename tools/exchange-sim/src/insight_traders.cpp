/*
 * Derives traders, their holdings and their trades from a scenario by arithmetic on the trader
 * index and a hash, with no random source, so the same input gives the same data. seeded_traders
 * is the base: lookups by wallet and the takers of prints both rebuild that list.
 * WalkPrints::record turns the book walk's trade messages into prints, and activity_frame
 * serialises one for the feed. The only state kept between calls is the print history and its
 * running count.
 */
#include "insight_traders.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "auth/eip712.h"

namespace zr::sim {
namespace {

// The 4 digits of 5eed, 28 zeros and 8 digits of index make the 40 hex digits of an address. Index
// 10 ends in 0000000a.
std::string wallet_of(int index) {
  char tail[9];
  std::snprintf(tail, sizeof tail, "%08x", static_cast<unsigned>(index));
  return "0x5eed" + std::string(28, '0') + tail;
}

// A small stable hash, so holdings differ per market but never per run.
std::uint32_t mix(const std::string& text, int index) {
  // FNV-1a with the index folded into the start value; the 32-bit multiplication is meant to wrap.
  // The unsigned char cast keeps the result the same where char is signed.
  std::uint32_t h = 2166136261u ^ static_cast<std::uint32_t>(index);
  for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

double cents(double v) { return std::round(v * 100) / 100; }

// One trader per P&L tier in turn (heavy loss, losing, even, profit, big profit, elite).
constexpr std::array<double, 6> kTierPnl = {-82'500, -6'400, 350, 4'200, 38'000, 265'000};

}  // namespace

std::vector<SeededTrader> seeded_traders(const Scenario& s) {
  std::vector<SeededTrader> out;
  const std::int64_t start_s = s.clock_start_ms / 1000;
  for (int i = 0; i < s.insight_traders; ++i) {
    SeededTrader t;
    t.index = i;
    t.wallet = wallet_of(i);
    // Every fifth has no name (only a pseudonym), every seventh neither.
    const std::string word = "trader" + std::to_string(i);
    t.pseudonym = i % 7 == 6 ? "" : "Pseudo-" + word;
    t.name = i % 5 == 4 || i % 7 == 6 ? "" : "Seed " + word;
    // i / 6 is an integer division, so the scale grows by half after each full round of tiers.
    // Trader 13 is in tier 1 with scale 2, which gives a P&L of -12,800.
    const double scale = 1 + (i / 6) * 0.5;
    t.pnl = kTierPnl[static_cast<std::size_t>(i % 6)] * scale;
    // Elite traders trade enough to count as smart money; one in eight trades like a bot.
    t.trades = i % 8 == 7 ? 25'000 + i : i % 6 == 5 ? 150 + i : 12 + i * 3;
    // Join dates from 3 days to about two years before the run.
    t.join_s = start_s - static_cast<std::int64_t>(3 + (i * 37) % 760) * 86'400;
    out.push_back(std::move(t));
  }
  return out;
}

// Compares the text exactly, so the wallet must be in the lower-case form that wallet_of produces.
std::optional<SeededTrader> seeded_trader(const Scenario& s, const std::string& wallet) {
  for (SeededTrader& t : seeded_traders(s))
    if (t.wallet == wallet) return t;
  return std::nullopt;
}

SeededHolding seeded_holding(const SeededTrader& trader, const Market& m) {
  SeededHolding h;
  const double mid = m.mid_mills / 1000.0;
  if (trader.index == 1) {
    h.yes = 10;
    h.no = 10.3;
  } else {
    const std::uint32_t r = mix(m.condition_id, trader.index);
    // The hash adds 0 to 8,999.99 shares, divided by 1 to 4 according to the index, to a base of
    // 40.
    const double amount = cents(40 + (r % 900'000) / 100.0 / (1 + trader.index % 4));
    // By index modulo 3, a trader holds yes only (0), both tokens (1) or no only (2); the side not
    // held stays 0.
    if (trader.index % 3 != 2) h.yes = amount;
    if (trader.index % 3 != 0) h.no = cents(amount * 0.6 + 5);
  }
  // Average prices sit a few cents around the mid price. At a mid of 500 mills, trader 4 paid 0.52
  // for yes and 0.50 for no. The clamp keeps markets near 0 or 1 at valid prices.
  h.yes_avg = std::clamp(cents(mid - 0.02 + (trader.index % 5) * 0.01), 0.01, 0.99);
  h.no_avg = std::clamp(cents(1 - mid - 0.01 + (trader.index % 3) * 0.01), 0.01, 0.99);
  if (trader.index % 4 == 0) {
    h.closed_size = 25 + trader.index;
    h.closed_realized = trader.index % 8 == 0 ? 120.5 : -48.25;
  }
  return h;
}

std::vector<WalkPrint> WalkPrints::record(const Scenario& s, const std::vector<Outgoing>& frames) {
  std::vector<WalkPrint> out;
  // Also protects the modulo by insight_traders below from a zero divisor.
  if (s.insight_traders <= 0) return out;
  for (const Outgoing& f : frames) {
    if (f.event_type != "last_trade_price") continue;
    const std::string condition = f.message.value("market", "");
    const Market* m = nullptr;
    for (const Market& candidate : s.markets)
      if (candidate.condition_id == condition) m = &candidate;
    // Only the yes token's message counts, so a trade also reported on the no token is not
    // recorded twice.
    if (!m || f.message.value("asset_id", "") != m->yes_token) continue;
    const double yes_price = std::strtod(f.message.value("price", "0").c_str(), nullptr);
    const double size = std::strtod(f.message.value("size", "0").c_str(), nullptr);
    const std::string yes_side = f.message.value("side", "BUY");
    // Written as negated comparisons so that a NaN is rejected too.
    if (!(yes_price > 0 && yes_price < 1) || !(size > 0)) continue;
    // Taken only after the checks, so skipped frames use up no number. It keeps growing when old
    // prints are dropped, so the yes/no alternation and the hash seed below never restart.
    const std::int64_t n = count_++;
    WalkPrint p;
    p.condition = condition;
    p.slug = m->slug;
    p.yes = n % 2 == 0;
    p.asset = p.yes ? m->yes_token : m->no_token;
    p.side = p.yes ? yes_side : (yes_side == "BUY" ? "SELL" : "BUY");
    // A yes BUY at 0.62 on an odd count becomes a no SELL at 0.38; rounding to mills removes the
    // floating-point residue of the subtraction.
    p.price = p.yes ? yes_price : std::round((1 - yes_price) * 1000) / 1000;
    p.size = size;
    p.ts_ms = std::strtoll(f.message.value("timestamp", "0").c_str(), nullptr, 10);
    p.taker = seeded_traders(s)[static_cast<std::size_t>((n * 7) % s.insight_traders)];
    const std::string seed = "walk|" + condition + "|" + std::to_string(n);
    p.tx = auth::hex32(auth::keccak(std::string_view(seed)));
    // The history takes a copy first, because p is moved into the result afterwards.
    prints_.push_back(p);
    if (prints_.size() > kKept) prints_.pop_front();
    out.push_back(std::move(p));
  }
  return out;
}

std::string activity_frame(const WalkPrint& p) {
  // The payload's timestamp is in whole seconds, while the outer one stays in milliseconds.
  const Json payload = {{"proxyWallet", p.taker.wallet},
                        {"name", p.taker.name},
                        {"pseudonym", p.taker.pseudonym},
                        {"conditionId", p.condition},
                        {"slug", p.slug},
                        {"asset", p.asset},
                        {"outcomeIndex", p.yes ? 0 : 1},
                        {"side", p.side},
                        {"price", p.price},
                        {"size", p.size},
                        {"timestamp", p.ts_ms / 1000},
                        {"transactionHash", p.tx}};
  return Json{{"topic", "activity"}, {"type", "orders_matched"}, {"timestamp", p.ts_ms}, {"payload", payload}}.dump();
}

}  // namespace zr::sim
