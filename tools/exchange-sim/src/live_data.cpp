/*
 * Produces repeatable price series and turns them into feed frames. The constructor and step both
 * go through walk_second, which draws the new prices and hands each point to keep; points and
 * value_at read what keep stored. The subscribe readers turn a client's request into a set of feed
 * keys, and the frame writers split such a key again to find its topic or channel. The key text is
 * thus the only link between the two sides, so the key builders and split_key have to agree.
 */
#include "live_data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "common/json.h"

namespace zr::sim {

namespace {

// A coin with exchange set to false has no exchange key: "hype" and "zec" get three series, the
// other six get four, 30 in all.
struct CoinSeed {
  const char* id;
  double price;
  bool exchange;
};

// Starting prices of the walk; the order is the feeds' subscription order.
constexpr std::array<CoinSeed, 8> kCoins = {{{"btc", 97'250.0, true},
                                             {"eth", 3'420.0, true},
                                             {"sol", 182.5, true},
                                             {"xrp", 2.41, true},
                                             {"doge", 0.3215, true},
                                             {"hype", 24.8, false},
                                             {"bnb", 655.0, true},
                                             {"zec", 46.2, false}}};

constexpr std::int64_t kSecond = 1000;

// splitmix64: a small deterministic stream per coin.
std::uint64_t next_random(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Keeps the upper 53 bits, as many as a double holds exactly, and scales them by 2^-53, so the
// result lies from 0 up to but not including 1.
double unit(std::uint64_t& state) { return static_cast<double>(next_random(state) >> 11) * 0x1.0p-53; }

std::string oracle_key(const std::string& coin) { return coin + "/usd"; }
std::string exchange_key(const std::string& coin) { return coin + "usdt"; }
std::string averaged_key(const std::string& coin, int seconds) {
  return oracle_key(coin) + "@twap" + std::to_string(seconds);
}

bool known_coin(const std::string& coin) {
  return std::any_of(kCoins.begin(), kCoins.end(), [&](const CoinSeed& c) { return coin == c.id; });
}

// A key's coin and kind: "oracle", "exchange", "twap60" or "twap30"; false for anything else.
bool split_key(const std::string& key, std::string& coin, std::string& kind) {
  // Builds the possible keys of each coin and compares whole texts, so no prefix can match by
  // accident. "hypeusdt" is refused because that coin has no exchange price. On failure both
  // outputs stay as they were.
  for (const CoinSeed& c : kCoins) {
    const std::string id = c.id;
    if (key == oracle_key(id))
      kind = "oracle";
    else if (key == exchange_key(id) && c.exchange)
      kind = "exchange";
    else if (key == averaged_key(id, 60))
      kind = "twap60";
    else if (key == averaged_key(id, 30))
      kind = "twap30";
    else
      continue;
    coin = id;
    return true;
  }
  return false;
}

Json point_json(const LivePoint& p) { return {{"value", p.value}, {"timestamp", p.ts}}; }

// The authenticated channel's payload head of a key, without the point.
bool auth_head(const std::string& key, std::string& channel, Json& payload) {
  std::string coin, kind;
  // The thirty-second average has no authenticated channel, so it is turned away before either
  // output is written.
  if (!split_key(key, coin, kind) || kind == "twap30") return false;
  payload = {{"symbol", coin + "usd"}};
  if (kind == "twap60") {
    channel = "price.crypto.twap";
    payload["window_seconds"] = 60;
  } else {
    channel = "price.crypto";
    payload["source"] = kind == "exchange" ? "binance" : "oracle";
  }
  return true;
}

// A missing field and one of the wrong type both give "", so the subscribe readers pass over
// either in the same way.
std::string text_of(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

PriceWalk::PriceWalk(std::uint64_t seed, std::int64_t now_ms) {
  for (const CoinSeed& c : kCoins) {
    // Mixing the id into the seed gives each coin a stream of its own: the same seed repeats the
    // same prices, and one coin's draws never shift another's.
    std::uint64_t state = seed;
    for (const char* ch = c.id; *ch; ++ch) state = state * 131 + static_cast<unsigned char>(*ch);
    coins_.push_back({c.id, c.price, state});
  }
  // The history stops one second short of the current one, which is left for the first step. With
  // now_ms at 90,500, now becomes 90,000 and the seconds 30,000 to 89,000 are walked, 60 points.
  const std::int64_t now = now_ms / kSecond * kSecond;
  for (std::int64_t ts = now - static_cast<std::int64_t>(kKept) * kSecond; ts < now; ts += kSecond) walk_second(ts);
}

// Calls at 90,500 and 90,900 both round to 90,000, so the second does nothing, and neither does a
// clock that moves back. After a pause only the current second is walked; those in between get no
// point.
void PriceWalk::step(std::int64_t now_ms) {
  const std::int64_t ts = now_ms / kSecond * kSecond;
  if (ts > last_ts_) walk_second(ts);
}

void PriceWalk::walk_second(std::int64_t ts) {
  last_ts_ = ts;
  // One index serves coins_, kCoins and oracle_values_, which works because the constructor fills
  // coins_ in table order. The deque array has a fixed size of 8, so a longer table needs a larger
  // array. The draws per coin also have a fixed order, oracle first and then exchange; changing it
  // changes the prices a seed gives.
  for (std::size_t i = 0; i < coins_.size(); ++i) {
    Coin& c = coins_[i];
    // A small symmetric step, about 3 in 10,000 a second.
    c.price *= 1.0 + (unit(c.state) - 0.5) * 0.0006;
    auto& recent = oracle_values_[i];
    recent.push_back(c.price);
    // Sixty values are enough for the longest average taken below.
    if (recent.size() > 60) recent.pop_front();
    keep(oracle_key(c.id), {ts, c.price});
    // The exchange price is drawn within 0.02% of the oracle price and is not fed back into
    // c.price, so the two never drift apart.
    if (kCoins[i].exchange) keep(exchange_key(c.id), {ts, c.price * (1.0 + (unit(c.state) - 0.5) * 0.0004)});
    // While fewer than n values exist, the mean covers those there are. The push above guarantees
    // at least one, so the division is never by zero. It counts points, not seconds, so after a
    // pause the window reaches further back.
    const auto mean_of_last = [&](std::size_t n) {
      const std::size_t take = std::min(n, recent.size());
      return std::accumulate(recent.end() - static_cast<std::ptrdiff_t>(take), recent.end(), 0.0) /
             static_cast<double>(take);
    };
    keep(averaged_key(c.id, 60), {ts, mean_of_last(60)});
    keep(averaged_key(c.id, 30), {ts, mean_of_last(30)});
  }
}

void PriceWalk::keep(const std::string& key, LivePoint p) {
  // A point that falls on a whole five minutes is also kept in starts_, since points_ forgets it
  // after 60 newer ones. 576 entries of five minutes make 48 hours; the map is sorted by time, so
  // begin() is the oldest.
  if (p.ts % 300000 == 0) {
    auto& starts = starts_[key];
    starts[p.ts] = p.value;
    if (starts.size() > 576) starts.erase(starts.begin());
  }
  auto& list = points_[key];
  list.push_back(p);
  if (list.size() > kKept) list.pop_front();
}

// Returns a reference, so an unknown key needs an empty list that outlives the call. The list of a
// known key changes with the next step.
const std::deque<LivePoint>& PriceWalk::points(const std::string& key) const {
  static const std::deque<LivePoint> kNone;
  auto it = points_.find(key);
  return it == points_.end() ? kNone : it->second;
}

double PriceWalk::value_at(const std::string& key, std::int64_t ts) const {
  const auto& list = points(key);
  if (list.empty()) return 0;
  // The five-minute values come first because they reach back much further than the list. With
  // starts at 300,000 and 600,000 and a list that begins later, ts 450,000 gives the value of
  // 600,000; if no start follows ts, the oldest listed point answers.
  if (auto s = starts_.find(key); s != starts_.end()) {
    if (auto at = s->second.find(ts); at != s->second.end()) return at->second;
    if (!s->second.empty() && ts < list.front().ts) {
      auto later = s->second.lower_bound(ts);
      return later == s->second.end() ? list.front().value : later->second;
    }
  }
  // Reached for a time inside or after the list, or for a key without five-minute values. A second
  // that was never walked takes the next point, and a time past the end takes the newest.
  for (const LivePoint& p : list)
    if (p.ts >= ts) return p.value;
  return list.back().value;
}

std::vector<std::string> PriceWalk::keys() const {
  std::vector<std::string> out;
  for (const auto& [key, list] : points_) out.push_back(key);
  return out;
}

const std::vector<std::string>& PriceWalk::coins() {
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> v;
    for (const CoinSeed& c : kCoins) v.emplace_back(c.id);
    return v;
  }();
  return ids;
}

bool PriceWalk::has_exchange(const std::string& coin) {
  return std::any_of(kCoins.begin(), kCoins.end(), [&](const CoinSeed& c) { return coin == c.id && c.exchange; });
}

// A topic here stands for all coins that have such a price; there is no choice of a single one.
// Malformed entries and unknown topics are passed over, and the set drops repeats.
std::set<std::string> plain_feed_keys(const Json& subscribe) {
  std::set<std::string> out;
  auto list = subscribe.find("subscriptions");
  if (list == subscribe.end() || !list->is_array()) return out;
  for (const Json& entry : *list) {
    if (!entry.is_object()) continue;
    const std::string topic = text_of(entry, "topic");
    for (const CoinSeed& c : kCoins) {
      const std::string id = c.id;
      if (topic == "crypto_prices_chainlink") out.insert(oracle_key(id));
      if (topic == "crypto_prices" && c.exchange) out.insert(exchange_key(id));
      if (topic == "crypto_prices_twap_sixty") out.insert(averaged_key(id, 60));
      if (topic == "crypto_prices_twap_thirty") out.insert(averaged_key(id, 30));
    }
  }
  return out;
}

std::set<std::string> activity_slugs(const Json& subscribe) {
  std::set<std::string> out;
  auto list = subscribe.find("subscriptions");
  if (list == subscribe.end() || !list->is_array()) return out;
  for (const Json& entry : *list) {
    if (!entry.is_object() || text_of(entry, "topic") != "activity" || text_of(entry, "type") != "orders_matched")
      continue;
    // The filters field is a string that itself holds JSON, hence the second parse. An entry whose
    // text does not parse to an object is skipped without failing the rest.
    auto filters = zr::json::parse_strict(text_of(entry, "filters"));
    if (!filters || !filters->is_object()) continue;
    const std::string slug = text_of(*filters, "market_slug");
    if (!slug.empty()) out.insert(slug);
  }
  return out;
}

std::set<std::string> auth_feed_keys(const Json& subscribe) {
  std::set<std::string> out;
  auto list = subscribe.find("subscriptions");
  if (list == subscribe.end() || !list->is_array()) return out;
  for (const Json& entry : *list) {
    if (!entry.is_object() || !entry.contains("filter") || !entry["filter"].is_object()) continue;
    const Json& filter = entry["filter"];
    const std::string symbol = text_of(filter, "symbol");
    // Needs at least one character before "usd", which also keeps the subtraction from wrapping.
    // "btcusd" gives the coin "btc".
    if (symbol.size() <= 3 || symbol.compare(symbol.size() - 3, 3, "usd") != 0) continue;
    const std::string coin = symbol.substr(0, symbol.size() - 3);
    if (!known_coin(coin)) continue;
    const std::string channel = text_of(entry, "channel");
    if (channel == "price.crypto.twap") {
      // No window_seconds means 60. Any other value adds no key, as this feed has only that
      // average.
      auto seconds = filter.find("window_seconds");
      if (seconds == filter.end() || (seconds->is_number_integer() && *seconds == 60))
        out.insert(averaged_key(coin, 60));
    } else if (channel == "price.crypto") {
      if (text_of(filter, "provider") == "binance") {
        // A coin without an exchange price adds nothing here; it does not fall back to the oracle
        // key. Every other provider text, or none, does mean the oracle.
        if (PriceWalk::has_exchange(coin)) out.insert(exchange_key(coin));
      } else {
        out.insert(oracle_key(coin));
      }
    }
  }
  return out;
}

std::string plain_point_frame(const std::string& key, const LivePoint& p) {
  std::string coin, kind;
  if (!split_key(key, coin, kind)) return {};
  const char* topic = kind == "oracle"     ? "crypto_prices_chainlink"
                      : kind == "exchange" ? "crypto_prices"
                      : kind == "twap60"   ? "crypto_prices_twap_sixty"
                                           : "crypto_prices_twap_thirty";
  Json payload = point_json(p);
  // Both averages carry the oracle's symbol: "btc/usd@twap60" goes out as "btc/usd", and only the
  // topic tells them apart.
  payload["symbol"] = kind == "exchange" ? exchange_key(coin) : oracle_key(coin);
  return Json{{"topic", topic}, {"type", "update"}, {"timestamp", p.ts}, {"payload", payload}}.dump();
}

std::string auth_point_frame(const std::string& key, const LivePoint& p) {
  std::string channel;
  Json payload;
  if (!auth_head(key, channel, payload)) return {};
  // Puts value and timestamp beside the symbol, where the snapshot nests its points under "data".
  payload.update(point_json(p));
  return Json{{"channel", channel}, {"payload", payload}}.dump();
}

std::string auth_snapshot_frame(const std::string& key, const std::deque<LivePoint>& points) {
  std::string channel;
  Json payload;
  if (!auth_head(key, channel, payload)) return {};
  Json data = Json::array();
  for (const LivePoint& p : points) data.push_back(point_json(p));
  payload["data"] = std::move(data);
  return Json{{"channel", channel}, {"payload", payload}}.dump();
}

Result<void> read_live_data_knobs(const Json& body, LiveDataKnobs& knobs, int& close_code) {
  close_code = 0;
  if (!body.is_object()) return fail("expected an object");
  // Changes are collected in a copy that replaces knobs only once every field has passed, so a
  // failed body changes nothing. A field that is absent keeps its present value. The close code is
  // read last, so it is non-zero only when the whole body was accepted.
  LiveDataKnobs next = knobs;
  if (auto it = body.find("silence"); it != body.end()) {
    if (!it->is_boolean()) return fail("silence: expected true or false");
    next.silence = it->get<bool>();
  }
  if (auto it = body.find("hold"); it != body.end()) {
    std::string coin, kind;
    // An empty text is allowed and lifts the hold; any other must be a key that split_key knows.
    if (!it->is_string() || (!it->get<std::string>().empty() && !split_key(it->get<std::string>(), coin, kind)))
      return fail("hold: expected a feed key such as \"btcusdt\", or \"\"");
    next.hold = it->get<std::string>();
  }
  if (auto it = body.find("auth_error"); it != body.end()) {
    if (!it->is_string()) return fail("auth_error: expected an error code, or \"\"");
    next.auth_error = it->get<std::string>();
  }
  if (auto it = body.find("crypto_price_status"); it != body.end()) {
    if (!it->is_number_integer() || (*it != 0 && (*it < 400 || *it > 599)))
      return fail("crypto_price_status: expected 0 or a status from 400 to 599");
    next.crypto_price_status = it->get<int>();
  }
  if (auto it = body.find("close"); it != body.end()) {
    // Codes a server may send: the standard ones but 1004-1006 and 1015, or the application range.
    const bool ok =
        it->is_number_integer() &&
        ((*it >= 1000 && *it <= 1014 && *it != 1004 && *it != 1005 && *it != 1006) || (*it >= 3000 && *it <= 4999));
    if (!ok) return fail("close: expected a close code (1000-1014 but 1004-1006, or 3000-4999)");
    close_code = it->get<int>();
  }
  knobs = next;
  return {};
}

// The close code is missing here because it is a single action and not a lasting setting.
Json live_data_knobs_json(const LiveDataKnobs& knobs) {
  return {{"silence", knobs.silence},
          {"hold", knobs.hold},
          {"auth_error", knobs.auth_error},
          {"crypto_price_status", knobs.crypto_price_status}};
}

}  // namespace zr::sim
