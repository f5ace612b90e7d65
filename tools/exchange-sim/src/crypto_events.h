#pragma once
// The crypto up/down markets on the wall clock: one booked market per coin
// and window (added to a scenario that asks for "crypto_boards"), and the
// gamma events of the previous, current and next window of each, priced from
// the live-data walk. Also the web site's open-price read of a window.

#include <cstdint>
#include <string>
#include <vector>

#include "exchange.h"
#include "live_data.h"
#include "rest.h"

namespace zr::sim {

// Appends the booked markets of every coin and window the boards list.
void add_crypto_markets(Scenario& s);

// The up/down events of the windows around `now_ms` (wall clock), with their
// markets; `priceToBeat` shows from 60 s after a window's start.
std::vector<Json> crypto_events(const Exchange& x, const PriceWalk& walk, std::int64_t now_ms);

// Of those, the ones a gamma `/events` read asks for by `slug` or by
// `series_slug` (with its `end_date_min`/`end_date_max`); none for other reads.
std::vector<Json> asked_crypto_events(const Exchange& x, const PriceWalk& walk, const HttpRequest& r,
                                      std::int64_t now_ms);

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
