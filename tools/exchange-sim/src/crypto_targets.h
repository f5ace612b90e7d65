#pragma once
// The crypto price-target events on the wall clock: for the week, month and
// year that run now in New York, one event per coin listed for the period
// (added to a scenario that asks for "crypto_boards"), whose booked markets
// are price levels above and below the live-data walk.

#include <cstdint>
#include <vector>

#include "exchange.h"
#include "live_data.h"
#include "rest.h"

namespace zr::sim {

// Appends the booked level markets of every coin and period the board lists.
void add_crypto_target_markets(Scenario& s);

// The price-target events of the periods that contain `now_ms` (wall clock).
std::vector<Json> crypto_target_events(const Exchange& x, const PriceWalk& walk, std::int64_t now_ms);

// Of those, the ones a gamma `/events` read asks for by `slug` or by
// `series_slug` (with its `end_date_min`/`end_date_max`); none for other reads.
std::vector<Json> asked_crypto_target_events(const Exchange& x, const PriceWalk& walk, const HttpRequest& r,
                                             std::int64_t now_ms);

// The price-target event of an id ("ct-" and its slug), as gamma's
// `/events/<id>` answers it (so a level's market reads its event); null for
// none of them.
Json crypto_target_event(const Exchange& x, const PriceWalk& walk, const std::string& id, std::int64_t now_ms);

}  // namespace zr::sim
