/*
 * Answers board requests as JSON built from the exchange's events, and stores and serves a
 * settable status document. For a board, board_answer picks the builder by path; the builder walks
 * open_events, turns each event it wants into a row, and collects shared tags and series in a
 * Tables object that is written out beside the rows. Home and topic boards then get an entity tag
 * made from their body, so a body that has not changed can be answered with 304. The status
 * functions share one StatusCopy, which set_status_copy fills and the two answer functions only
 * read.
 */
#include "boards.h"

#include <ctime>
#include <iomanip>
#include <map>
#include <sstream>

#include "auth/levels.h"
#include "common/json.h"

namespace zr::sim {
namespace {

constexpr const char* kHome = "/navigator/board";
constexpr const char* kLive = "/navigator/board/live";
constexpr const char* kTopics = "/navigator/topics/";
constexpr const char* kSportsFutures = "sports-futures";

// "2026-12-15T20:00:00Z" (seconds, optional fraction ignored) -> ms; 0 when it does not read.
std::int64_t iso_ms(const Json& v) {
  if (!v.is_string()) return 0;
  std::tm tm{};
  std::istringstream in(v.get<std::string>());
  in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%S");
  if (in.fail()) return 0;
  // timegm reads the fields as UTC, so the machine's time zone has no effect;
  // "1970-01-02T00:00:00Z" gives 86400000.
  return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

// `key` chooses which tag member is compared, such as "id" or "slug". An event without a tag array
// simply has no match.
bool has_tag(const Json& ev, const char* key, const std::string& want) {
  auto tags = ev.find("tags");
  if (tags == ev.end() || !tags->is_array()) return false;
  for (const Json& t : *tags)
    if (t.is_object() && t.value(key, "") == want) return true;
  return false;
}

bool is_game(const Json& ev) { return has_tag(ev, "id", kGamesTagId); }

double number(const Json& ev, const char* key) {
  auto it = ev.find(key);
  return it != ev.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Tag triples and series pairs, each once, referred to by index.
struct Tables {
  // A row stores positions in these arrays, so entries may be appended but never moved or removed
  // while a board is being built.
  Json tags = Json::array();
  Json series = Json::array();
  std::map<std::string, int> tag_index, series_index;

  Json tag_indices(const Json& ev) {
    Json out = Json::array();
    auto list = ev.find("tags");
    if (list == ev.end() || !list->is_array()) return out;
    for (const Json& t : *list) {
      if (!t.is_object()) continue;
      const std::string slug = t.value("slug", "");
      if (slug.empty()) continue;
      // The size before the append is the new entry's index. The first slug gets 0 and the next
      // new one 1; meeting the first again returns 0 and adds nothing, so the label seen first is
      // kept.
      auto [it, fresh] = tag_index.emplace(slug, static_cast<int>(tags.size()));
      if (fresh) tags.push_back(Json::array({t.value("id", ""), slug, t.value("label", slug)}));
      out.push_back(it->second);
    }
    return out;
  }

  // Only the first series of an event counts. Null stands for none, since 0 is a valid index.
  Json series_index_of(const Json& ev) {
    auto s = ev.find("series");
    if (s == ev.end() || !s->is_array() || s->empty() || !(*s)[0].is_object()) return nullptr;
    const Json& one = (*s)[0];
    const std::string slug = one.value("slug", "");
    if (slug.empty()) return nullptr;
    auto [it, fresh] = series_index.emplace(slug, static_cast<int>(series.size()));
    if (fresh) series.push_back(Json::array({slug, one.value("title", slug)}));
    return it->second;
  }
};

// Also adds the event's tags to `tables`, so all rows of a board must use the same object, and it
// must be written out after the last row.
Json common_fields(const Json& ev, Tables& tables) {
  Json row = {{"id", ev.value("id", "")},
              {"slug", ev.value("slug", "")},
              {"title", ev.value("title", "")},
              {"tags", tables.tag_indices(ev)},
              {"end", iso_ms(ev.value("endDate", Json()))},
              {"vol", number(ev, "volume")},
              {"vol24", number(ev, "volume24hr")},
              {"negRisk", ev.value("negRisk", false)}};
  return row;
}

std::vector<Json> open_events(const Exchange& x) {
  std::vector<Json> out;
  for (const Event& e : x.scenario().events) {
    Json ev = x.gamma_event(e, false);
    // The scenario's id replaces whatever id the gamma form holds, so board rows and live states
    // go by the same one.
    ev["id"] = e.id;
    if (!ev.value("closed", false)) out.push_back(std::move(ev));
  }
  return out;
}

// Without an override the time is rounded down to the period: at 1,000,000 ms the answer is
// 900,000. This keeps the body, and so its entity tag, steady between periods. With an override
// the value moves along with the clock.
std::int64_t generated_at(const Exchange& x, const BoardOptions& o) {
  const std::int64_t now = x.now_ms();
  if (o.generated_ago_ms >= 0) return now - o.generated_ago_ms;
  return now - now % kBoardPeriodMs;
}

Json home_board(const Exchange& x, const BoardOptions& o) {
  Tables tables;
  Json games = Json::array();
  for (const Json& ev : open_events(x)) {
    if (!is_game(ev)) continue;
    Json row = common_fields(ev, tables);
    row["series"] = tables.series_index_of(ev);
    // The game's start time is preferred, with the event's start date as the fallback; if neither
    // reads, the value is 0.
    row["start"] = iso_ms(ev.value("startTime", ev.value("startDate", Json())));
    if (ev.contains("gameId")) row["gameId"] = ev["gameId"];
    games.push_back(std::move(row));
  }
  return {{"v", 1},
          {"games", games},
          {"tags", tables.tags},
          {"series", tables.series},
          {"generatedAt", generated_at(x, o)},
          {"complete", o.complete}};
}

// The topic's events, or null for a topic no event carries.
Json topic_board(const Exchange& x, const BoardOptions& o, const std::string& slug) {
  Tables tables;
  Json events = Json::array();
  bool known = slug == kSportsFutures;
  for (const Json& ev : open_events(x)) {
    const bool tagged = slug == kSportsFutures ? has_tag(ev, "slug", "sports") : has_tag(ev, "slug", slug);
    // Noted before games are skipped, so a topic that only games carry gives an empty board rather
    // than an unknown topic. Closed events do not count, as open_events has already dropped them.
    known = known || tagged;
    if (!tagged || is_game(ev)) continue;
    Json row = common_fields(ev, tables);
    row["start"] = iso_ms(ev.value("startDate", Json()));
    row["liq"] = number(ev, "liquidity");
    row["comp"] = number(ev, "competitive");
    events.push_back(std::move(row));
  }
  if (!known) return nullptr;
  return {{"v", 1},
          {"events", events},
          {"tags", tables.tags},
          {"generatedAt", generated_at(x, o)},
          {"complete", o.complete}};
}

Json live_board(const Exchange& x) {
  Json games = Json::object();
  for (const Json& ev : open_events(x)) {
    if (!is_game(ev)) continue;
    Json state = {{"live", ev.value("live", false)}, {"ended", ev.value("ended", false)}};
    // Only text values are copied; a key that is absent or of another type is left out of the
    // state.
    for (const char* key : {"score", "period", "elapsed"})
      if (ev.contains(key) && ev[key].is_string()) state[key] = ev[key];
    games[ev.value("id", "")] = state;
  }
  return {{"v", 1}, {"at", x.now_ms()}, {"games", games}};
}

}  // namespace

// rfind with position 0 tests for a prefix, so anything after the topics path counts as a slug,
// even nothing at all.
bool is_board_path(const std::string& path) { return path == kHome || path == kLive || path.rfind(kTopics, 0) == 0; }

// Expects a path that is_board_path accepted: the last branch cuts off the topics prefix without
// testing for it.
HttpAnswer board_answer(const Exchange& x, const BoardOptions& o, const HttpRequest& r) {
  if (r.method != "GET") return error_answer(405, "method not allowed");
  Json body;
  if (r.path == kHome) {
    body = home_board(x, o);
  } else if (r.path == kLive) {
    body = live_board(x);
  } else {
    body = topic_board(x, o, r.path.substr(std::string(kTopics).size()));
    if (body.is_null()) return json_answer(404, {{"error", "no such topic"}, {"code", "topic_not_found"}});
  }
  HttpAnswer a = json_answer(200, body);
  // The live body holds the current time, so it goes out without an entity tag.
  if (r.path == kLive) return a;
  const std::string tag = "\"" + sha1_hex(a.body) + "\"";
  const std::string* asked = auth::find_header(r.headers, "if-none-match");
  // Only a header equal to the quoted tag gives 304; any other value gets the full body. The board
  // is built in either case, because the tag is the hash of its body.
  if (asked && *asked == tag) {
    HttpAnswer same;
    same.status = 304;
    same.headers.emplace_back("ETag", tag);
    return same;
  }
  a.headers.emplace_back("ETag", tag);
  a.headers.emplace_back("Cache-Control", "no-cache");
  return a;
}

// All checks come before the first assignment, so a refused body leaves the old copy as it was. An
// accepted one replaces everything: a key left out falls back to its default, not to its earlier
// value, and {} gives page "UP" with empty lists.
Result<void> set_status_copy(StatusCopy& copy, const Json& body) {
  if (!body.is_object()) return fail("expected an object");
  for (const char* list : {"incidents", "maintenances", "components"})
    if (body.contains(list) && !body[list].is_array()) return fail(std::string(list) + ": expected an array");
  if (body.contains("page") && !body["page"].is_string()) return fail("page: expected a status word");
  for (const char* flag : {"down", "stale", "page_down"})
    if (body.contains(flag) && !body[flag].is_boolean()) return fail(std::string(flag) + ": expected true or false");
  copy.down = body.value("down", false);
  copy.page_down = body.value("page_down", false);
  copy.document = {{"page", body.value("page", "UP")},
                   {"stale", body.value("stale", false)},
                   {"incidents", body.value("incidents", Json::array())},
                   {"maintenances", body.value("maintenances", Json::array())},
                   {"components", body.value("components", Json::array())}};
  return {};
}

HttpAnswer status_copy_answer(const StatusCopy& copy, std::int64_t wall_now_ms) {
  if (copy.down) return error_answer(503, "status copy unavailable");
  if (copy.document.is_null()) return json_answer(200, {{"available", false}});
  // Works on a copy, so the added fields never enter the stored document.
  Json body = copy.document;
  body["available"] = true;
  body["fetchedAt"] = wall_now_ms;
  return json_answer(200, body);
}

HttpAnswer status_page_answer(const StatusCopy& copy, const HttpRequest& r) {
  if (r.method != "GET") return error_answer(405, "GET only");
  const bool summary = r.path == "/v3/summary.json", components = r.path == "/v3/components.json";
  if (!summary && !components) return error_answer(404, "not found");
  // Looks at page_down alone; `down` has no effect here. An unknown path has already been answered
  // with 404 by this point.
  if (copy.page_down) return error_answer(503, "status page unavailable");
  const Json& doc = copy.document;
  // Before a document is set it is null, and each list then reads as empty.
  const auto list = [&](const char* key) { return doc.is_object() ? doc.value(key, Json::array()) : Json::array(); };
  if (components) return json_answer(200, {{"components", list("components")}});
  // The page gives a maintenance's length as `duration` (minutes).
  Json maintenances = Json::array();
  // Each entry is taken by value, so renaming the key leaves the stored document alone. Entries
  // without durationMinutes pass through unchanged.
  for (Json m : list("maintenances")) {
    if (m.is_object() && m.contains("durationMinutes")) {
      m["duration"] = m["durationMinutes"];
      m.erase("durationMinutes");
    }
    maintenances.push_back(std::move(m));
  }
  const std::string page = doc.is_object() ? doc.value("page", "UP") : "UP";
  return json_answer(
      200,
      {{"page", {{"status", page}}}, {"activeIncidents", list("incidents")}, {"activeMaintenances", maintenances}});
}

}  // namespace zr::sim
