#pragma once
// The maker gateway's navigator boards, built from the scenario's events:
// the home board of games (events tagged "games"), topic boards (non-game
// events with a tag, or every non-game sports event for "sports-futures"),
// and the live overlay of game states. Quoted entity tags with 304.

#include <cstdint>
#include <string>

#include "rest.h"

namespace zr::sim {

inline constexpr const char* kGamesTagId = "100639";
// A board is rebuilt on this period of scenario time (so its tag holds between).
inline constexpr std::int64_t kBoardPeriodMs = 5 * 60 * 1000;

struct BoardOptions {
  bool complete = true;
  std::int64_t generated_ago_ms = -1;  // >= 0: generatedAt is that far behind now
};

bool is_board_path(const std::string& path);
HttpAnswer board_answer(const Exchange& x, const BoardOptions& o, const HttpRequest& r);

// The gateway's copy of the exchange's status page ("/status/ridivedaza"),
// set through the control port's POST /status (or the scenario's `status`):
// `page`, `incidents`, `maintenances`, `components` as given, `stale`, and
// `down` (answers 503). Until one is set the copy is not available. The
// status page's own port serves the same document in the page's form;
// `page_down` takes that port down alone.
struct StatusCopy {
  Json document;  // null: nothing set
  bool down = false;
  bool page_down = false;
};

inline constexpr const char* kStatusCopyPath = "/status/ridivedaza";
Result<void> set_status_copy(StatusCopy& copy, const Json& body);
HttpAnswer status_copy_answer(const StatusCopy& copy, std::int64_t wall_now_ms);
// The status page: GET /v3/summary.json and /v3/components.json.
HttpAnswer status_page_answer(const StatusCopy& copy, const HttpRequest& r);

}  // namespace zr::sim
