/*
 * Supplies the live scores of events, from a value set by request or else from a fixed script run
 * against the clock. Each setter parses its body, checks the event and the fields, and stores the
 * result under the event id only when all of it passed, so a refused request leaves the old value
 * in place. The readers look for a stored value first: the overlays write football scores and
 * states into an event's gamma object, while tennis_answer and tennis_price serve tennis. Tennis
 * scores are kept in runner order, the order of the names in the title, and tennis_answer
 * exchanges the two sides on the way out.
 */
#include "live_scores.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/json.h"
#include "rest.h"

namespace zr::sim {

namespace {

constexpr std::int64_t kMinute = 60'000;

std::string two_digits(std::int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Gives a pointer into the scenario, null when no event has the id; the first one wins if an id
// repeats.
const Event* event_by_id(const Scenario& s, const std::string& id) {
  for (const Event& e : s.events)
    if (e.id == id) return &e;
  return nullptr;
}

// A tennis match as a list of sets, each the winners of its games in order (0:
// runner 1, 1: runner 2), a set of 6-6 finished by a tiebreak of `tb` points.
struct TennisSet {
  std::vector<int> games;
  std::vector<int> tiebreak;  // point winners, empty when there is none
};

// The sets have 10, 12 and 10 games and one tiebreak of 11 points. That makes 32 minutes plus 165
// seconds, so the match is over 34:45 after its start, two sets to one for runner 1.
const std::vector<TennisSet>& tennis_script() {
  static const std::vector<TennisSet> sets = [] {
    std::vector<TennisSet> out;
    out.push_back({{0, 1, 0, 1, 0, 1, 0, 1, 0, 0}, {}});                                       // 6-4
    out.push_back({{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 1, 0, 1, 1, 0, 1, 0, 1, 1}});  // 6-6, 7-4 to runner 2
    out.push_back({{1, 0, 1, 0, 0, 1, 0, 1, 0, 0}, {}});                                       // 6-4
    return out;
  }();
  return sets;
}

// The scripted match at `t` ms after its start: one game a minute (a point
// every 15 s), one tiebreak point every 15 s; the final score stays.
Json scripted_tennis(std::int64_t t) {
  static const char* kPoints[] = {"0", "15", "30", "40"};
  // The time still to be spent: each finished game or tiebreak point takes its share off, and the
  // state is returned where the rest no longer covers the next one. A time before the start counts
  // as 0 and shows the opening game.
  std::int64_t left = std::max<std::int64_t>(0, t);
  std::array<int, 2> sets{0, 0};
  std::array<std::vector<int>, 2> set_scores;
  // Runs on across the sets, so its parity names the server without a fresh start each set: even
  // is runner 1, odd is runner 2.
  int games_served = 0;
  for (const TennisSet& set : tennis_script()) {
    std::array<int, 2> games{0, 0};
    // The running score of the current set after each game, from 0-0; every set begins a new one.
    Json trail = Json::array({Json::array({0, 0})});
    // Captures by reference, so it reports the counts as they stand when it is called. The
    // unfinished set is appended to a copy, which leaves set_scores with finished sets only.
    const auto answer = [&](Json points, bool tiebreak, int server) {
      std::array<std::vector<int>, 2> scores = set_scores;
      scores[0].push_back(games[0]);
      scores[1].push_back(games[1]);
      return Json{{"found", true},
                  {"sets", {{"p1", sets[0]}, {"p2", sets[1]}}},
                  {"games", {{"p1", games[0]}, {"p2", games[1]}}},
                  {"points", std::move(points)},
                  {"server", server == 0 ? "p1" : "p2"},
                  {"inTiebreak", tiebreak},
                  {"setScores", {{"p1", scores[0]}, {"p2", scores[1]}}},
                  {"trail", trail}};
    };
    for (int winner : set.games) {
      if (left < kMinute) {
        // With 40,000 ms left, won is 2 and the game's winner shows "30"; the loser stays at "0"
        // throughout. Being below one minute keeps the index at 3 or less, the last entry of
        // kPoints.
        const int won = static_cast<int>(left / 15'000);
        Json points = {{"p1", winner == 0 ? kPoints[won] : "0"}, {"p2", winner == 1 ? kPoints[won] : "0"}};
        return answer(std::move(points), false, games_served % 2);
      }
      left -= kMinute;
      ++games[static_cast<std::size_t>(winner)];
      ++games_served;
      trail.push_back(Json::array({games[0], games[1]}));
    }
    if (!set.tiebreak.empty()) {
      std::array<int, 2> points{0, 0};
      // The serve changes after the first point and then after every two: (i + 1) / 2 gives 0, 1,
      // 1, 2, 2. With 22 games played before it, runner 1 serves the first point and runner 2 the
      // next two. The points are sent as numbers here, not as the texts of a normal game.
      for (std::size_t i = 0; i < set.tiebreak.size(); ++i) {
        if (left < 15'000)
          return answer({{"p1", points[0]}, {"p2", points[1]}}, true,
                        static_cast<int>((games_served + (i + 1) / 2) % 2));
        left -= 15'000;
        ++points[static_cast<std::size_t>(set.tiebreak[i])];
      }
      // Whoever wins the last listed point takes the deciding game, so 6-6 becomes 6-7. This has
      // to come before the comparison below, which needs unequal games to name a set winner.
      ++games[static_cast<std::size_t>(set.tiebreak.back())];
      // The tiebreak counts as one served game, bringing the total to 23, so runner 2 opens the
      // third set.
      ++games_served;
    }
    const int set_winner = games[0] > games[1] ? 0 : 1;
    ++sets[static_cast<std::size_t>(set_winner)];
    set_scores[0].push_back(games[0]);
    set_scores[1].push_back(games[1]);
  }
  // Over: the last set as it ended.
  return {{"found", true},
          {"sets", {{"p1", sets[0]}, {"p2", sets[1]}}},
          {"games", {{"p1", set_scores[0].back()}, {"p2", set_scores[1].back()}}},
          {"points", {{"p1", "0"}, {"p2", "0"}}},
          {"server", "p1"},
          {"inTiebreak", false},
          {"setScores", {{"p1", set_scores[0]}, {"p2", set_scores[1]}}},
          {"trail", nullptr}};
}

// Runner order to the host's order: every p1 and p2 exchanged, the server too.
Json swapped(const Json& a) {
  // Starts from a full copy, so fields without sides, such as "found" and "inTiebreak", pass
  // through. A side that is missing becomes null on the other side, and a trail entry that is not
  // a pair is kept as it is.
  Json out = a;
  for (const char* key : {"sets", "games", "points", "setScores"})
    if (auto it = a.find(key); it != a.end() && it->is_object())
      out[key] = {{"p1", it->value("p2", Json())}, {"p2", it->value("p1", Json())}};
  if (auto it = a.find("server"); it != a.end() && it->is_string()) out["server"] = *it == "p1" ? "p2" : "p1";
  if (auto it = a.find("trail"); it != a.end() && it->is_array()) {
    Json trail = Json::array();
    for (const Json& pair : *it)
      trail.push_back(pair.is_array() && pair.size() == 2 ? Json::array({pair[1], pair[0]}) : pair);
    out["trail"] = trail;
  }
  return out;
}

Json scripted_football(const Json& script, std::int64_t kickoff_ms, std::int64_t now_ms) {
  const std::int64_t played = now_ms - kickoff_ms;
  // Before kick-off there is no score and no elapsed time at all, rather than 0-0 at 00:00.
  if (played < 0) return {{"live", false}, {"ended", false}, {"period", "NS"}};
  const std::int64_t minute = played / kMinute;
  std::string period;
  std::int64_t clock_ms = played;
  if (minute < 45) {
    period = "1H";
  } else if (minute < 60) {
    period = "HT";
    // The clock stands at 45:00 during the fifteen-minute break.
    clock_ms = 45 * kMinute;
  } else if (minute < 105) {
    period = "2H";
    // Takes the break off again: 70 minutes after kick-off the match clock shows 55:00. Full time
    // comes at 105 minutes and holds 90:00.
    clock_ms = played - 15 * kMinute;
  } else {
    period = "FT";
    clock_ms = 90 * kMinute;
  }
  // Goals are compared with the match clock, not with the time since kick-off: one scripted for
  // minute 55 appears 70 minutes after the start, and one beyond 90 never counts. Malformed
  // entries are skipped, and any side other than "home" scores for away.
  const std::int64_t match_minute = clock_ms / kMinute;
  int home = 0, away = 0;
  if (auto goals = script.find("goals"); goals != script.end() && goals->is_array())
    for (const Json& g : *goals)
      if (g.is_array() && g.size() == 2 && g[0].is_string() && g[1].is_number_integer() &&
          g[1].get<std::int64_t>() <= match_minute && (period != "HT" || g[1].get<std::int64_t>() <= 45))
        ++(g[0] == "home" ? home : away);
  const bool ended = period == "FT";
  return {{"live", !ended},
          {"ended", ended},
          {"score", std::to_string(home) + "-" + std::to_string(away)},
          {"period", period},
          {"elapsed", two_digits(clock_ms / kMinute) + ":" + two_digits(clock_ms % kMinute / 1000)}};
}

}  // namespace

// "Cup: A vs. B" gives A and B, as the text up to the first ": " is dropped. Without " vs. " the
// whole remaining title is the first name and the second is empty.
std::pair<std::string, std::string> tennis_players(const Event& e) {
  std::string title = e.gamma.value("title", "");
  if (auto colon = title.find(": "); colon != std::string::npos) title = title.substr(colon + 2);
  const auto vs = title.find(" vs. ");
  if (vs == std::string::npos) return {title, ""};
  return {title.substr(0, vs), title.substr(vs + 5)};
}

// Gives a short text for an id: a 32-bit hash in base 36, so at most seven characters. It is no
// unique key, since two ids can share a hash. Hashing goes by UTF-16 unit and not by byte, which
// makes no difference for ASCII ids but does for all others.
std::string event_ref(const std::string& event_id) {
  // UTF-8 to UTF-16 units, then FNV-1a.
  std::uint32_t hash = 2166136261u;
  const auto mix = [&hash](std::uint32_t unit) {
    hash ^= unit;
    hash *= 16777619u;
  };
  for (std::size_t i = 0; i < event_id.size();) {
    const auto c = static_cast<unsigned char>(event_id[i]);
    std::uint32_t cp = c;
    std::size_t n = 1;
    // Each branch first checks that its bytes are there. A lead byte too near the end is tried as
    // a shorter sequence and finally taken alone, so the loop reads nothing past the end and
    // always moves on.
    if (c >= 0xf0 && i + 3 < event_id.size()) {
      cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(event_id[i + 1]) & 0x3fu) << 12) |
           ((static_cast<unsigned char>(event_id[i + 2]) & 0x3fu) << 6) |
           (static_cast<unsigned char>(event_id[i + 3]) & 0x3fu);
      n = 4;
    } else if (c >= 0xe0 && i + 2 < event_id.size()) {
      cp = ((c & 0x0fu) << 12) | ((static_cast<unsigned char>(event_id[i + 1]) & 0x3fu) << 6) |
           (static_cast<unsigned char>(event_id[i + 2]) & 0x3fu);
      n = 3;
    } else if (c >= 0xc0 && i + 1 < event_id.size()) {
      cp = ((c & 0x1fu) << 6) | (static_cast<unsigned char>(event_id[i + 1]) & 0x3fu);
      n = 2;
    }
    // A code point above 0xffff becomes two units: 0x1f600 less 0x10000 is 0xf600, which gives
    // 0xd83d and 0xde00.
    if (cp >= 0x10000) {
      mix(0xd800u + ((cp - 0x10000u) >> 10));
      mix(0xdc00u + ((cp - 0x10000u) & 0x3ffu));
    } else {
      mix(cp);
    }
    i += n;
  }
  std::string out;
  // The lowest digit comes first, so each goes in front of the last: 35 is "z" and 36 is "10".
  // Testing at the end lets a hash of 0 still give "0".
  do {
    const std::uint32_t digit = hash % 36;
    out.insert(out.begin(), static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10));
    hash /= 36;
  } while (hash != 0);
  return out;
}

void LiveScores::overlay_football(const Event& e, std::int64_t now_ms, Json& gamma) const {
  Json fields;
  // A stored value replaces the script entirely; the two are not merged. With neither, or with a
  // start time that cannot be read, gamma stays untouched.
  if (auto pinned = football_.find(e.id); pinned != football_.end()) {
    fields = pinned->second;
  } else if (e.score_script.is_object()) {
    const auto kickoff = read_instant_ms(e.gamma.value("startTime", Json()));
    if (!kickoff) return;
    fields = scripted_football(e.score_script, *kickoff, now_ms);
  } else {
    return;
  }
  // Clears the old texts first, so one that the new fields lack disappears instead of lingering
  // from before. "live" and "ended" are not cleared and keep their value unless the fields carry
  // them.
  for (const char* key : {"score", "period", "elapsed"}) gamma.erase(key);
  for (auto& [key, value] : fields.items()) gamma[key] = value;
}

void LiveScores::overlay_state(const Event& e, Json& gamma) const {
  auto state = states_.find(e.id);
  if (state == states_.end()) return;
  // Only the stored fields are written, the rest of gamma stays. Both overlays can write the same
  // keys, so the one applied last wins.
  for (const auto& [key, value] : state->second.items()) gamma[key] = value;
  // A closed event is also made inactive; closed set to false does not make it active again.
  if (state->second.value("closed", false)) gamma["active"] = false;
}

HttpAnswer LiveScores::set_event_state(const Scenario& s, const HttpRequest& r) {
  auto j = zr::json::parse_strict(r.body);
  if (!j || !j->is_object()) return error_answer(400, "expected an object");
  const std::string id = j->value("event", "");
  if (!event_by_id(s, id)) return error_answer(404, "event: no such event");
  // Builds on what earlier requests stored, so fields add up over several calls, where
  // set_football starts afresh each time.
  Json fields = states_.count(id) ? states_[id] : Json::object();
  // Checks every field before the loop below copies any. A key that is not a state field is
  // refused, not ignored.
  for (const auto& [key, value] : j->items()) {
    if (key == "event") continue;
    const bool flag = key == "live" || key == "ended" || key == "closed";
    const bool text = key == "score" || key == "period" || key == "elapsed";
    if (!flag && !text) return error_answer(422, key + ": not an event state field");
    if (flag && !value.is_boolean()) return error_answer(422, key + ": expected true or false");
    if (text && !value.is_string()) return error_answer(422, key + ": expected a text");
  }
  for (const auto& [key, value] : j->items())
    if (key != "event") fields[key] = value;
  states_[id] = fields;
  return json_answer(200, fields);
}

Json LiveScores::tennis_answer(const Event& e, std::int64_t now_ms, std::int64_t clock_start_ms) const {
  const auto pinned = tennis_.find(e.id);
  Json runner_order = pinned != tennis_.end() ? pinned->second : scripted_tennis(now_ms - clock_start_ms);
  // A stored "found": false answers with that alone, without names or scores.
  if (!runner_order.value("found", true)) return {{"found", false}};
  const auto [a, b] = tennis_players(e);
  // Scores and names are exchanged together, so each player keeps their own score. For "A vs. B"
  // with sets 2-1, p1 is B with 1 and p2 is A with 2.
  Json out = swapped(runner_order);
  out["players"] = {{"p1", b}, {"p2", a}};
  return out;
}

HttpAnswer LiveScores::set_football(const Scenario& s, const HttpRequest& r) {
  auto j = zr::json::parse_strict(r.body);
  if (!j || !j->is_object()) return error_answer(400, "expected an object");
  const std::string id = j->value("eventId", "");
  if (!event_by_id(s, id)) return error_answer(404, "eventId: no such event");
  // The new fields replace the earlier ones as a whole. A body with only the event id stores an
  // empty object, which still overrides the script and so removes score, period and elapsed.
  // Unknown keys are ignored.
  Json fields = Json::object();
  for (const char* key : {"score", "period", "elapsed"}) {
    auto it = j->find(key);
    if (it == j->end()) continue;
    if (!it->is_string()) return error_answer(422, std::string(key) + ": expected a text");
    fields[key] = *it;
  }
  for (const char* key : {"live", "ended"}) {
    auto it = j->find(key);
    if (it == j->end()) continue;
    if (!it->is_boolean()) return error_answer(422, std::string(key) + ": expected true or false");
    fields[key] = *it;
  }
  football_[id] = fields;
  return json_answer(200, fields);
}

HttpAnswer LiveScores::set_tennis(const Scenario& s, const HttpRequest& r) {
  auto j = zr::json::parse_strict(r.body);
  if (!j || !j->is_object()) return error_answer(400, "expected an object");
  const std::string id = j->value("eventId", "");
  if (!event_by_id(s, id)) return error_answer(404, "eventId: no such event");
  // Only the fields sent are stored, in runner order; the script does not fill in the others.
  Json answer = {{"found", j->value("found", true)}};
  for (const char* key : {"sets", "games", "points", "setScores"}) {
    auto it = j->find(key);
    if (it == j->end()) continue;
    if (!it->is_object()) return error_answer(422, std::string(key) + ": expected {p1, p2}");
    answer[key] = *it;
  }
  if (auto it = j->find("server"); it != j->end()) {
    if (*it != "p1" && *it != "p2") return error_answer(422, "server: expected p1 or p2");
    answer["server"] = *it;
  }
  // Taken in any shape, since swapped turns only the pairs of a list and passes everything else
  // through.
  if (auto it = j->find("trail"); it != j->end()) answer["trail"] = *it;
  if (auto it = j->find("inTiebreak"); it != j->end()) {
    if (!it->is_boolean()) return error_answer(422, "inTiebreak: expected true or false");
    answer["inTiebreak"] = *it;
  }
  tennis_[id] = answer;
  return json_answer(200, answer);
}

// Null means that no price was ever set for the event, which differs from a stored answer of
// "found": false.
const Json* LiveScores::tennis_price(const Event& e) const {
  const auto it = prices_.find(e.id);
  return it == prices_.end() ? nullptr : &it->second;
}

HttpAnswer LiveScores::set_tennis_price(const Scenario& s, const HttpRequest& r) {
  auto j = zr::json::parse_strict(r.body);
  if (!j || !j->is_object()) return error_answer(400, "expected an object");
  const std::string id = j->value("eventId", "");
  const Event* e = event_by_id(s, id);
  if (!e) return error_answer(404, "eventId: no such event");
  for (const char* key : {"found", "reversed"})
    if (auto it = j->find(key); it != j->end() && !it->is_boolean())
      return error_answer(422, std::string(key) + ": expected true or false");
  // A price that is missing or null counts as 0.
  std::array<double, 2> prices{0, 0};
  for (std::size_t i = 0; i < 2; ++i) {
    const char* key = i == 0 ? "priceA" : "priceB";
    auto it = j->find(key);
    if (it == j->end() || it->is_null()) continue;
    if (!it->is_number() || it->get<double>() < 0 || it->get<double>() > 1)
      return error_answer(422, std::string(key) + ": expected a price from 0 to 1");
    prices[i] = it->get<double>();
  }
  Json answer;
  if (!j->value("found", true)) {
    answer = {{"found", false}};
  } else {
    const auto [a, b] = tennis_players(*e);
    const bool reversed = j->value("reversed", false);
    // With reversed, prices and names change places together: 0.6 for A and 0.4 for B become
    // priceA 0.4 with p1 as B, so each price stays with its player.
    answer = {{"found", true},
              {"priceA", reversed ? prices[1] : prices[0]},
              {"priceB", reversed ? prices[0] : prices[1]},
              {"p1", reversed ? b : a},
              {"p2", reversed ? a : b}};
  }
  prices_[id] = answer;
  return json_answer(200, answer);
}

HttpAnswer LiveScores::set_tennis_list(const HttpRequest& r) {
  auto j = zr::json::parse_strict(r.body);
  if (!j || !j->is_object()) return error_answer(400, "expected an object");
  // Replaces both lists at once: a key left out becomes an empty list and does not keep its
  // earlier entries.
  Json list = Json::object();
  for (const char* key : {"ids", "eventIds"}) {
    auto it = j->find(key);
    if (it == j->end()) {
      list[key] = Json::array();
      continue;
    }
    if (!it->is_array() || !std::all_of(it->begin(), it->end(), [](const Json& v) { return v.is_string(); }))
      return error_answer(422, std::string(key) + ": expected a list of texts");
    list[key] = *it;
  }
  list_ = list;
  // Goes up on every accepted request, even one that repeats the same list, and never on a refused
  // one.
  ++rev_;
  return json_answer(200, {{"rev", tennis_rev()}});
}

}  // namespace zr::sim
