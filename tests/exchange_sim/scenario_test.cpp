/*
 * Checks how scenario JSON becomes a Scenario: a good document loads with the markets of its
 * events in one flat list, and a faulty one gives an exact error string with file, JSON path and
 * problem. The fault cases start from small_scenario(), change it through an edit function, dump
 * it to text and hand that to parse_scenario; knobs go straight to parse_knob. The later tests
 * read demo-board.json from ZR_SIM_SCENARIOS, shift its dates to a run start with
 * move_times_to_run and check which market shapes it offers. The tests share no mutable state, so
 * they can run in any order.
 */
#include "scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "fixtures.h"

namespace zr::sim {
namespace {

using testing::small_scenario;

// Turns a UTC calendar time into epoch milliseconds. std::tm counts years from 1900 and months
// from 0, so 2027, 3 becomes tm_year 127 and tm_mon 2. The result is a whole number of seconds, so
// it ends in 000.
std::int64_t utc_ms(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // timegm reads the fields as UTC whatever the machine's time zone; mktime would shift the
  // expected instants by the local offset. The cast comes before the multiplication so that the
  // product is computed in 64 bits.
  return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

TEST(Scenario, SmallFixtureLoadsWithItsMarketsInEventOrder) {
  auto s = parse_scenario(small_scenario().dump(), "small.json");
  ASSERT_TRUE(s) << s.error();
  // Fatal on a wrong count, because the checks below index element 2.
  ASSERT_EQ(s->markets.size(), 3u);
  // Prices are held as whole thousandths: a tick of 1 is 0.001 and a mid of 624 is 0.624.
  EXPECT_EQ(s->markets[2].tick_mills, 1);
  EXPECT_EQ(s->markets[2].mid_mills, 624);
  EXPECT_EQ(s->markets[2].version, "v2");
  // An event holds indexes into s->markets, not markets of its own. The numbering runs across
  // events, so the first event owns 0 and 1 and the next market, at 2, belongs to a later event.
  EXPECT_EQ(s->events[0].markets, (std::vector<std::size_t>{0, 1}));
  EXPECT_FALSE(s->markets[0].gamma.contains("tokens")) << "internal keys stay out of gamma answers";
}

// Builds a seed order in which just the market, token and price vary. The id is fixed at o1, so
// two calls in one list are enough to make the duplicate id case.
Json seed_order(const std::string& market, const std::string& asset, double price) {
  return {{"id", "o1"},    {"owner", "key-1"}, {"market", market}, {"asset_id", asset},
          {"side", "BUY"}, {"price", price},   {"size", 10}};
}

// One fault to provoke: `what` labels a failure, `edit` changes a fresh scenario in place, and
// `error` is the complete message expected back.
struct BadCase {
  const char* what;
  std::function<void(Json&)> edit;
  const char* error;
};

// The whole message is compared, so an edit that brings in a second fault which the parser meets
// earlier would fail with that other text. List positions in the paths count from 0:
// $.events[1].id is the second event's id.
TEST(Scenario, FaultsNameTheFileThePathAndTheProblem) {
  const std::vector<BadCase> cases = {
      {"no seed", [](Json& j) { j.erase("seed"); }, "scenario s.json: $.seed: missing"},
      {"events not a list", [](Json& j) { j["events"] = 3; }, "scenario s.json: $.events: expected a non-empty array"},
      {"event without id", [](Json& j) { j["events"][1].erase("id"); }, "scenario s.json: $.events[1].id: missing"},
      {"duplicate event", [](Json& j) { j["events"][1]["id"] = "e1"; },
       "scenario s.json: $.events[1].id: duplicate event id"},
      {"one token", [](Json& j) { j["events"][0]["markets"][1]["tokens"] = {"x"}; },
       "scenario s.json: $.events[0].markets[1].tokens: expected two token ids"},
      {"token reused",
       [](Json& j) {
         // t1 is already a token of an earlier market and z is new. Token ids must be unique
         // across markets, and the later use is the one blamed.
         j["events"][0]["markets"][1]["tokens"] = {"t1", "z"};
       },
       "scenario s.json: $.events[0].markets[1].tokens: token id used twice"},
      {"duplicate condition", [](Json& j) { j["events"][2]["markets"][0]["conditionId"] = "0xc1"; },
       "scenario s.json: $.events[2].markets[0].conditionId: duplicate condition id"},
      {"mid off tick", [](Json& j) { j["events"][0]["markets"][0]["mid"] = 0.455; },
       "scenario s.json: $.events[0].markets[0].mid: not on the market's tick"},
      {"mid at the edge", [](Json& j) { j["events"][0]["markets"][0]["mid"] = 0.03; },
       "scenario s.json: $.events[0].markets[0].mid: too close to 0 or 1 for a five-level book"},
      {"odd tick", [](Json& j) { j["events"][0]["markets"][0]["tickSize"] = 0.05; },
       "scenario s.json: $.events[0].markets[0].tickSize: expected 0.01 or 0.001"},
      {"bad version", [](Json& j) { j["events"][0]["markets"][0]["version"] = "v3"; },
       "scenario s.json: $.events[0].markets[0].version: expected \"v1\" or \"v2\""},
      {"credential without secret", [](Json& j) { j["credentials"][0].erase("secret"); },
       "scenario s.json: $.credentials[0].secret: missing"},
      {"raw message of another kind",
       [](Json& j) {
         // The outer braces make a one-element list and the next ones the object in it, hence
         // index 0 in the path. A message kind other than order or trade is refused when the
         // scenario loads.
         j["raw_user_messages"] = {{{"at_ms", 0}, {"message", {{"event_type", "book"}}}}};
       },
       "scenario s.json: $.raw_user_messages[0].message.event_type: expected \"order\" or \"trade\""},
      {"scripted messages under their old name", [](Json& j) { j["user_messages"] = Json::array(); },
       "scenario s.json: $.user_messages: renamed raw_user_messages; seed orders through \"orders\" instead"},
      {"seed order on a market of no event",
       [](Json& j) { j["orders"] = Json::array({seed_order("0xnone", "t1", 0.44)}); },
       "scenario s.json: $.orders[0].market: no market of the scenario"},
      {"seed order on another market's token",
       [](Json& j) { j["orders"] = Json::array({seed_order("0xc1", "t5", 0.44)}); },
       "scenario s.json: $.orders[0].asset_id: not a token of the market"},
      {"seed order off the tick", [](Json& j) { j["orders"] = Json::array({seed_order("0xc1", "t1", 0.445)}); },
       "scenario s.json: $.orders[0].price: not on the market's tick inside 0..1"},
      {"seed order id used twice",
       [](Json& j) {
         // Both orders sit on the tick and name tokens of 0xc1, which leaves the shared id o1 as
         // the fault. The second entry is blamed, so the path says orders[1].
         j["orders"] = Json::array({seed_order("0xc1", "t1", 0.44), seed_order("0xc1", "t2", 0.5)});
       },
       "scenario s.json: $.orders[1].id: used twice"},
      {"market event on an unknown market",
       [](Json& j) {
         // The event type is one the simulator knows, so the check gets as far as the market and
         // faults that.
         j["market_events"] = {{{"at_step", 2}, {"type", "market_resolved"}, {"market", "0xnone"}}};
       },
       "scenario s.json: $.market_events[0].market: unknown condition id"},
      {"bad knob",
       [](Json& j) {
         j["knobs"] = {{{"action", "explode"}, {"path", "/ws/market"}}};
       },
       "scenario s.json: $.knobs[0].action: unknown action \"explode\""},
      {"negative interval", [](Json& j) { j["walk_interval_ms"] = -1; },
       "scenario s.json: $.walk_interval_ms: out of range 0..3600000"},
      {"clock offset on the virtual clock", [](Json& j) { j["clock_offset_ms"] = 400000; },
       "scenario s.json: $.clock_offset_ms: only with \"clock\": \"wall\""},
      {"relative times without a date-time", [](Json& j) { j["times_relative_to"] = "2026-12-15"; },
       "scenario s.json: $.times_relative_to: expected a date-time like 2026-12-15T20:31:00Z"},
      {"relative times with a date that cannot move",
       [](Json& j) {
         // The anchor is well formed here, so the fault falls on the date that would have to move.
         // With an anchor set, a date that cannot be read is refused at load time and not when the
         // dates are shifted.
         j["times_relative_to"] = "2026-12-15T20:31:00Z";
         j["events"][0]["markets"][1]["gameStartTime"] = "tonight";
       },
       "scenario s.json: $.events[0].markets[1].gameStartTime: expected a date-time like 2026-12-15T20:00:00Z to "
       "move"},
  };
  // Every case edits its own copy of the fixture, so changes do not add up from one case to the
  // next.
  for (const auto& c : cases) {
    Json j = small_scenario();
    c.edit(j);
    auto s = parse_scenario(j.dump(), "s.json");
    // Fatal, so that error() is read only from a result that did fail.
    ASSERT_FALSE(s) << c.what;
    EXPECT_EQ(s.error(), c.error) << c.what;
  }
  // Text cut off after the colon is no JSON at all, so the path is the bare root. Just the start
  // of the message is compared, since the rest describes the syntax error; rfind with position 0
  // is a prefix test.
  auto broken = parse_scenario("{\"seed\": ", "s.json");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().rfind("scenario s.json: $: ", 0), 0u) << broken.error();
}

// What a knob may do depends first on its path, WebSocket or HTTP, and then on its service. So
// status is refused on /ws/market, accepted as an action on /book, and refused again for the
// images and identity services.
TEST(Scenario, KnobsAreCheckedForTheirPathKind) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"action", "status"}, {"path", "/ws/market"}, {"status", 500}}, "$.action: not a WebSocket action"},
      {{{"action", "close"}, {"path", "/book"}},
       "$.action: only lag, status, lose_answer and board apply to HTTP paths"},
      {{{"action", "status"}, {"path", "/book"}, {"status", 418}},
       "$.status: expected one of 404, 422, 429, 451, 500, 502, 503, 504"},
      {{{"action", "refuse_handshake"}, {"path", "/ws/user"}, {"status", 101}},
       "$.status: a refused handshake needs a status other than 101"},
      {{{"action", "lag"}, {"path", "/events"}}, "$.lag_ms: missing"},
      {{{"action", "status"}, {"path", "/book"}, {"status", 500}, {"service", "relayer"}},
       "$.service: expected \"gamma\", \"clob\", \"gateway\", \"data\", \"images\", \"identity\", \"aux\", \"live\" or "
       "\"widgets\" on an HTTP path"},
      {{{"action", "lose_answer"}, {"path", "/v2/activity"}, {"status", 502}, {"service", "data"}},
       "$.action: only lag and status apply to data"},
      {{{"action", "status"}, {"path", "/opaque.png"}, {"status", 500}, {"service", "images"}},
       "$.action: only lag applies to images"},
      {{{"action", "lag"}, {"path", "/book"}, {"lag_ms", 10}, {"condition", "0xab"}},
       "$.condition: only with service \"data\""},
      {{{"action", "close"}, {"path", "ws/market"}}, "$.path: expected a path beginning with /"},
      // The maker's hosts have knobs of their own, and take no other.
      {{{"action", "redirect"}, {"path", "/me"}, {"location", "https://x.test/"}},
       "$.action: only with service \"identity\", \"aux\", \"live\" or \"widgets\""},
      {{{"action", "status"}, {"path", "/me"}, {"status", 500}, {"service", "identity"}},
       "$.action: only redirect, set_cookie, raw and truncate_body apply to identity"},
      {{{"action", "redirect"}, {"path", "/me"}, {"service", "aux"}, {"status", 200}, {"location", "https://x.test/"}},
       "$.status: expected one of 301, 302, 303, 307, 308"},
      {{{"action", "redirect"}, {"path", "/me"}, {"service", "aux"}}, "$.location: missing"},
      {{{"action", "set_cookie"}, {"path", "/me"}, {"service", "identity"}, {"values", {"a=1\r\nX-Evil: 1"}}},
       "$.values: a value cannot hold a line break"},
      {{{"action", "set_cookie"}, {"path", "/me"}, {"service", "identity"}, {"values", Json::array()}},
       "$.values: expected a list of Set-Cookie values"},
      {{{"action", "raw"}, {"path", "/me"}, {"service", "identity"}, {"body_base64", "no base64!"}},
       "$.body_base64: not base64"},
  };
  for (const auto& [j, error] : cases) {
    // parse_knob takes the path to put in front of its errors. With "$" the messages begin there
    // and carry no scenario file name.
    auto k = parse_knob(j, "$");
    ASSERT_FALSE(k) << j.dump();
    EXPECT_EQ(k.error(), error);
  }
  // The remaining knobs are valid and leave out optional fields, to pin the values that parse_knob
  // fills in.
  auto ok = parse_knob({{"action", "refuse_handshake"}, {"path", "/ws/user"}}, "$");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 403) << "a refused handshake defaults to 403";
  auto slow = parse_knob(
      {{"action", "lag"}, {"path", "/v2/activity"}, {"service", "data"}, {"lag_ms", 12000}, {"condition", "0xAB"}},
      "$");
  ASSERT_TRUE(slow);
  // The id is stored in lower case: 0xAB goes in and 0xab comes out. Code that compares against it
  // has to use the lower-case form.
  EXPECT_EQ(slow->condition, "0xab") << "condition ids match in any case";
  auto hop =
      parse_knob({{"action", "redirect"}, {"path", "/me"}, {"service", "aux"}, {"location", "http://x.test/"}}, "$");
  ASSERT_TRUE(hop);
  EXPECT_EQ(hop->status, 302) << "a redirect defaults to 302";
  auto raw =
      parse_knob({{"action", "raw"}, {"path", "/me"}, {"service", "identity"}, {"body_base64", "Y2Fm6Q=="}}, "$");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->status, 200);
  // The expected body ends in the lone byte 0xE9, which is not valid UTF-8. Base64 lets a knob
  // carry bytes that a JSON string could not hold.
  EXPECT_EQ(raw->raw_body, "caf\xe9");
}

// Reads the date and time up to the seconds as UTC; whatever follows them, such as the Z, is
// ignored.
std::int64_t instant_ms(const Json& v) {
  std::tm tm{};
  std::istringstream in(v.get<std::string>());
  in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%S");
  // Real results are multiples of 1000, so -1 cannot be mistaken for an instant.
  return in.fail() ? -1 : static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

// The demo board is written for a run starting 31 minutes into its football
// fixture: whenever the run starts, the fixture kicked off 31 minutes before
// it on the exchange's clock, and every other date keeps its distance.
TEST(Scenario, RelativeTimesMoveTheDemoBoardToTheRunStart) {
  constexpr std::int64_t kMinute = 60'000;
  // Differs from the board's anchor in year, day, hour and also seconds, so a shift rounded to
  // whole minutes or days would show.
  const std::int64_t run = utc_ms(2027, 3, 9, 8, 15, 42);
  struct Case {
    const char* what;
    std::function<void(Json&)> edit;
    std::int64_t exchange_ahead_ms;  // the exchange's clock at the run start, minus the real one
  };
  const std::vector<Case> cases = {
      {"virtual clock", [](Json&) {}, 0},
      {"wall clock running ahead",
       [](Json& j) {
         // Both keys are needed, because clock_offset_ms is refused unless the clock is "wall".
         j["clock"] = "wall";
         j["clock_offset_ms"] = 7 * kMinute;
       },
       7 * kMinute},
  };
  std::ifstream in(std::string(ZR_SIM_SCENARIOS) + "/demo-board.json");
  const Json board = Json::parse(in);
  // The distances below are measured from this same instant written out in code, so the file and
  // the test have to change together.
  ASSERT_EQ(board["times_relative_to"], "2026-12-15T20:31:00Z");
  for (const auto& c : cases) {
    Json j = board;
    c.edit(j);
    auto s = parse_scenario(j.dump(), "demo.json");
    ASSERT_TRUE(s) << c.what << ": " << s.error();
    // Copied before the move, which changes *s in place; the original dates are needed for the
    // comparison.
    const Scenario written = *s;
    move_times_to_run(*s, run);
    const std::int64_t start = run + c.exchange_ahead_ms;
    // A reference into s->events and not a copy, so the check after the second move sees the event
    // as it is then.
    const Event& fixture =
        *std::find_if(s->events.begin(), s->events.end(), [](const Event& e) { return e.id == "90001"; });
    // With the run at 08:15:42 the kick-off lands on 07:44:42. When the exchange runs 7 minutes
    // ahead, start is 08:22:42 and the kick-off 07:51:42.
    EXPECT_EQ(instant_ms(fixture.gamma["startTime"]), start - 31 * kMinute) << c.what;
    EXPECT_EQ(s->clock_start_ms, written.clock_start_ms) << c.what << ": the scenario clock is the scenario's own";
    // Counts the dates compared. Absent fields are skipped, so without the count a board with no
    // dates would pass unnoticed.
    int moved = 0;
    // Compares distances instead of instants: a date written an hour after the anchor has to come
    // out an hour after the run start.
    const auto same_distance = [&](const Json& now, const Json& was) {
      for (const char* field : kDateFields) {
        if (!was.contains(field)) continue;
        EXPECT_EQ(instant_ms(now[field]) - start, instant_ms(was[field]) - utc_ms(2026, 12, 15, 20, 31, 0))
            << c.what << ": " << field << " " << was[field];
        ++moved;
      }
    };
    for (std::size_t i = 0; i < s->events.size(); ++i) same_distance(s->events[i].gamma, written.events[i].gamma);
    for (std::size_t i = 0; i < s->markets.size(); ++i) same_distance(s->markets[i].gamma, written.markets[i].gamma);
    EXPECT_GT(moved, 20) << c.what;

    // A second call with the same run start has to change nothing. Applying the shift again would
    // move the fixture by another start minus anchor.
    move_times_to_run(*s, run);
    EXPECT_EQ(instant_ms(fixture.gamma["startTime"]), start - 31 * kMinute) << c.what << ": moved only once";
  }

  Json fixed = board;
  fixed.erase("times_relative_to");
  auto s = parse_scenario(fixed.dump(), "fixed.json");
  ASSERT_TRUE(s) << s.error();
  move_times_to_run(*s, run);
  // Compares the text itself, so even rewriting the same instant in another format would fail.
  EXPECT_EQ(s->events[0].gamma["startTime"], board["events"][0]["startTime"]) << "without the anchor the dates stay";
}

// The demo board must show every market shape the catalogue builds.
TEST(Scenario, DemoBoardHasEveryMarketShape) {
  auto s = load_scenario(std::string(ZR_SIM_SCENARIOS) + "/demo-board.json");
  ASSERT_TRUE(s) << s.error();
  // One counter per shape. The match-level shapes are counted per event and the others per market,
  // so one event can add to several counters.
  int three_way = 0, more_markets = 0, over_under = 0, btts = 0, tennis_sets = 0, outright = 0, v2 = 0;
  for (const Event& e : s->events) {
    const std::string title = e.gamma.value("title", "");
    const std::string slug = e.gamma.value("slug", "");
    int moneyline_yes_no = 0;
    bool draw = false;
    for (std::size_t i : e.markets) {
      const Market& m = s->markets[i];
      const std::string type = m.gamma.value("sportsMarketType", "");
      const std::string group = m.gamma.value("groupItemTitle", "");
      if (type == "moneyline" && m.outcomes[0] == "Yes") ++moneyline_yes_no;
      if (group.find("Draw") != std::string::npos) draw = true;
      // rfind with position 0 tests for a prefix, so a longer title that begins this way counts
      // too.
      if (group.rfind("O/U 2.5", 0) == 0) ++over_under;
      if (type == "both_teams_to_score") ++btts;
      if (group.rfind("Set ", 0) == 0) ++tennis_sets;
      if (m.version == "v2") ++v2;
    }
    // A three-way match is an event with exactly three yes/no moneyline markets, plus a market
    // whose group title mentions the draw.
    if (moneyline_yes_no == 3 && draw) ++three_way;
    // 15 is the length of " - More Markets". The strict comparison asks for at least one character
    // of real title before the suffix.
    if (title.size() > 15 && title.substr(title.size() - 15) == " - More Markets" &&
        slug.find("-2026-") != std::string::npos)
      ++more_markets;
    if (e.gamma.value("negRisk", false) && e.markets.size() >= 3) ++outright;
  }
  // Lower bounds only: the board may grow freely, but removing the last example of a shape fails
  // here.
  EXPECT_GE(three_way, 1);
  EXPECT_GE(more_markets, 1);
  EXPECT_GE(over_under, 1);
  EXPECT_GE(btts, 1);
  EXPECT_GE(tennis_sets, 1);
  EXPECT_GE(outright, 1);
  EXPECT_GE(v2, 1);
  EXPECT_FALSE(s->credentials.empty());
}

// Raw user-channel lines are sent as written and never touch the book, and
// every user connection plays them again from its auth: on the board that
// traders trade on they would show orders and fills the book never held.
TEST(Scenario, DemoBoardUserChannelSpeaksOnlyOfTheBook) {
  auto s = load_scenario(std::string(ZR_SIM_SCENARIOS) + "/demo-board.json");
  ASSERT_TRUE(s) << s.error();
  EXPECT_TRUE(s->raw_user_messages.empty());
}

}  // namespace
}  // namespace zr::sim
