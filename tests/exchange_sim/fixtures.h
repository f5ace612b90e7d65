/*
 * Builds the scenarios that the simulator's tests start from. One comes as editable JSON, which a
 * test can change before parsing it or starting a simulator with it; the other is read from the
 * demo board file and comes back parsed, with its times moved. The functions are inline because
 * several test files include this header.
 */
#pragma once
// A small scenario: one football event split in two (main and a dated
// " - More Markets" sibling) and a tennis event, manual stepping only, so
// every test decides when prices move.

#include "scenario.h"

namespace zr::sim::testing {

// demo-board.json with its dates as a run sees them: the football fixture
// kicked off 31 minutes before the clock's start.
inline Scenario demo_board_as_run() {
  // ZR_SIM_SCENARIOS must be defined by the build as the directory that holds the scenario files.
  Scenario s = load_scenario(std::string(ZR_SIM_SCENARIOS) + "/demo-board.json").value();
  move_times_to_run(s, s.clock_start_ms);
  return s;
}

// `mid` is the yes token's price, and the tokens stand in the same order as the outcomes, yes
// first. The slug is the condition id plus "-slug", which the live-data test relies on when it
// subscribes to "0xc1-slug".
inline Json market_json(const std::string& cid, const std::string& yes, const std::string& no, double mid,
                        const std::string& title = "Home") {
  return {{"conditionId", cid},      {"question", "Will " + title + " win?"},
          {"groupItemTitle", title}, {"outcomes", {"Yes", "No"}},
          {"tokens", {yes, no}},     {"mid", mid},
          {"slug", cid + "-slug"},   {"sportsMarketType", "moneyline"}};
}

// Returns a fresh value on each call, so a test's edits stay its own. Other tests depend on its
// numbers: three markets in open events, the clock start and step, the credentials, and a mid of
// 0.45 that opens the first book at 0.44 and 0.46.
inline Json small_scenario() {
  Json tennis = market_json("0xc3", "t5", "t6", 0.624, "Set 1");
  // A mid of 0.624 needs the finer tick: the best bid opens one tick below, at 0.623.
  tennis["tickSize"] = 0.001;
  tennis["version"] = "v2";
  tennis["feeRateBps"] = 150;
  return {
      {"seed", 7},
      {"clock_start_ms", 1765800000000},
      {"step_ms", 1000},
      {"walk_interval_ms", 0},
      {"clob_page_size", 2},
      {"page_origins", {"http://localhost:5173"}},
      {"credentials", {{{"apiKey", "key-1"}, {"secret", "c2VjcmV0"}, {"passphrase", "pass-1"}}}},
      {"tags",
       {{{"id", "1"}, {"slug", "soccer"}, {"label", "Soccer"}, {"is_carousel", true}},
        {{"id", "2"}, {"slug", "tennis"}, {"label", "Tennis"}, {"is_carousel", false}}}},
      {"sports", {{{"sport", "fb"}, {"tags", "1"}}}},
      {"events",
       {{{"id", "e1"},
         {"title", "Alder vs. Birch"},
         {"slug", "alder-birch-2026-12-15"},
         {"startDate", "2026-12-15T10:00:00Z"},
         {"endDate", "2026-12-15T22:00:00Z"},
         {"live", true},
         {"tags", {{{"id", "1"}, {"slug", "soccer"}}}},
         {"series", {{{"id", "s1"}, {"slug", "league-a"}}}},
         {"volume24hr", 10},
         {"markets", {market_json("0xc1", "t1", "t2", 0.45, "Alder"), market_json("0xc2", "t3", "t4", 0.3, "Birch")}}},
        {{"id", "e2"},
         {"title", "Alder vs. Birch - More Markets"},
         {"slug", "alder-birch-2026-12-15-more-markets"},
         {"startDate", "2026-12-15T10:00:00Z"},
         {"endDate", "2026-12-15T22:00:00Z"},
         {"closed", true},
         {"tags", {{{"id", "1"}, {"slug", "soccer"}}, {{"id", "9"}, {"slug", "props"}}}},
         {"volume24hr", 30},
         {"markets", Json::array()}},
        {{"id", "e3"},
         {"title", "Coastal Open: Cole vs. Dane"},
         {"slug", "cole-dane"},
         {"startDate", "2026-12-16T10:00:00Z"},
         {"endDate", "2026-12-16T22:00:00Z"},
         {"startTime", "2026-12-16T12:00:00Z"},
         {"tags", {{{"id", "2"}, {"slug", "tennis"}}}},
         {"volume24hr", 20},
         {"markets", {tennis}}}}},
  };
}

}  // namespace zr::sim::testing
