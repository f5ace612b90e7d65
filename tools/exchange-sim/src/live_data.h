#pragma once
// The live-data service's crypto prices: a seeded walk per coin with one
// point a second for each feed key (oracle "btc/usd", exchange "btcusdt" and
// the oracle's 60- and 30-second averages "btc/usd@twap60", "btc/usd@twap30"),
// the last 60 points of each, and the frames of its two feeds: the plain
// topics at the root path and the authenticated channels at "/ws". Pure
// state, no I/O.

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "scenario.h"

namespace zr::sim {

struct LivePoint {
  std::int64_t ts = 0;  // ms, a whole second
  double value = 0;
};

class PriceWalk {
 public:
  static constexpr std::size_t kKept = 60;

  // Seeds a minute of history, one point a second, up to the second before `now_ms`.
  PriceWalk(std::uint64_t seed, std::int64_t now_ms);

  // One point per key at the whole second of `now_ms` (a second already walked is skipped).
  void step(std::int64_t now_ms);

  // The newest points of a key, oldest first; empty for an unknown key.
  const std::deque<LivePoint>& points(const std::string& key) const;
  // A key's value at `ts`: the point of that second (window starts are kept for
  // two days), else the first later one, else the oldest known (a time before
  // the walk began) or the newest; 0 for an unknown key.
  double value_at(const std::string& key, std::int64_t ts) const;
  // Every key the walk prices (22 of the authenticated feed and the 8 thirty-second averages).
  std::vector<std::string> keys() const;

  // The coins, and whether a coin has an exchange price.
  static const std::vector<std::string>& coins();
  static bool has_exchange(const std::string& coin);

 private:
  struct Coin {
    std::string id;
    double price = 0;
    std::uint64_t state = 0;
  };
  void walk_second(std::int64_t ts);
  void keep(const std::string& key, LivePoint p);

  std::vector<Coin> coins_;
  std::map<std::string, std::deque<LivePoint>> points_;
  std::map<std::string, std::map<std::int64_t, double>> starts_;  // values at whole five minutes
  std::deque<double> oracle_values_[8];
  std::int64_t last_ts_ = 0;
};

// The keys a plain-feed subscribe asks for (its `subscriptions` topics).
std::set<std::string> plain_feed_keys(const Json& subscribe);
// The market slugs of a plain-feed subscribe's "activity" / "orders_matched"
// entries, each naming its slug in `filters`, the JSON text of {"market_slug"}.
std::set<std::string> activity_slugs(const Json& subscribe);
// The keys an authenticated-feed subscribe asks for (its `subscriptions` entries).
std::set<std::string> auth_feed_keys(const Json& subscribe);

// One point of a key as each feed writes it; "" for a key the feed does not carry.
std::string plain_point_frame(const std::string& key, const LivePoint& p);
std::string auth_point_frame(const std::string& key, const LivePoint& p);
// The authenticated feed's snapshot of a key: its points as a `data` list.
std::string auth_snapshot_frame(const std::string& key, const std::deque<LivePoint>& points);

// The live-data knobs (control port, `/live-data`).
struct LiveDataKnobs {
  bool silence = false;         // no frame goes out but "PONG"
  std::string hold;             // this key is never sent
  std::string auth_error;       // every "auth" is answered with this `op: "error"` code
  int crypto_price_status = 0;  // not 0: the web site's open-price read answers this status
};

// Reads a POST /live-data body over `knobs`; `close_code` gets the code to close
// every live-data connection with (0: none). Fails on a malformed body.
Result<void> read_live_data_knobs(const Json& body, LiveDataKnobs& knobs, int& close_code);
Json live_data_knobs_json(const LiveDataKnobs& knobs);

}  // namespace zr::sim
