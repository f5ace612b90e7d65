#pragma once
// The crypto up/down markets on the wall clock: one booked market per coin
// and window (added to a scenario that asks for "crypto_boards"), and the
// gamma events of the previous, current and next window of each, priced from
// the live-data walk. Also the web site's open-price read of a window.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "exchange.h"
#include "live_data.h"
#include "rest.h"

namespace zr::sim {

// Appends the booked markets of every coin and window the boards list: two
// each, taken by turns by consecutive windows.
void add_crypto_markets(Scenario& s);

// A window settled through the control port.
struct CryptoSettlement {
  bool up = true;
  double final_price = 0;
};

class CryptoSettlements {
 public:
  const CryptoSettlement* find(const std::string& slug) const;
  void add(const std::string& slug, CryptoSettlement s);

 private:
  std::map<std::string, CryptoSettlement> by_slug_;
};

// The up/down events of the 8 windows before the one at `now_ms` (wall
// clock), of that one and of the next, with their markets; `priceToBeat`
// shows from 60 s after a window's start. Past windows and settled ones are
// closed with outcome prices "1"/"0" and `eventMetadata.finalPrice`.
std::vector<Json> crypto_events(const Exchange& x, const PriceWalk& walk, std::int64_t now_ms,
                                const CryptoSettlements* settled = nullptr);

// Of those, the ones a gamma `/events` read asks for by `slug` (repeated for
// several) or by `series_slug` (with its `end_date_min`/`end_date_max`); none
// for other reads.
std::vector<Json> asked_crypto_events(const Exchange& x, const PriceWalk& walk, const HttpRequest& r,
                                      std::int64_t now_ms, const CryptoSettlements* settled = nullptr);

// Booked crypto market → the slug of the window it serves now (the current
// window of its turn, else the next), and the gamma answers' markets renamed
// by it: a market read by its condition id goes by its window's slug, as
// gamma's own markets do.
std::map<std::string, std::string> crypto_window_slugs(const Exchange& x, std::int64_t now_ms);
void name_crypto_windows(Json& answer, const std::map<std::string, std::string>& slugs);

// What settling a window did: its booked market and the winning token, for
// the `market_resolved` the stream sends.
struct SettledWindow {
  std::string condition_id;
  std::string winning_token;
  double final_price = 0;
};

// POST /crypto-settle {slug, outcome: "up"|"down", final_price?}: settles the
// previous, current or next window of that slug now. The final price is the
// walk's, moved to the winning side of the price to beat when it is not there.
Result<SettledWindow> settle_crypto_window(const Exchange& x, const PriceWalk& walk, const Json& body,
                                           std::int64_t now_ms, CryptoSettlements& settled);

// Of `events`, those a gamma `/events` read asks for by `slug`, or by
// `series_slug` with an `endDate` within its `end_date_min`/`end_date_max`.
std::vector<Json> asked_events(const HttpRequest& r, std::vector<Json> events);

// GET /api/crypto/crypto-price: {openPrice} of `symbol` at `eventStartTime`
// (the 60-second average when `twapEnabled` is "true"); `fail_status`, when
// not 0, answers every read with that status.
HttpAnswer crypto_price_answer(const PriceWalk& walk, const HttpRequest& r, int fail_status);

// The New York wall-clock instant (ms) of a date and hour, under the US
// daylight-saving rules.
std::int64_t ny_instant(int year, unsigned month, unsigned day, int hour);

// A time in ms as gamma writes it ("2026-12-01T15:00:00.000Z").
std::string gamma_time(std::int64_t ms);

}  // namespace zr::sim
