#pragma once
// The live scores the simulator serves: the football games' score, period and
// clock on their gamma events, and the tennis match's score on the auxiliary
// host. Both move on the scenario clock; the control port can pin either to a
// given state. Pure state, no I/O.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "scenario.h"

namespace zr::sim {

struct HttpRequest;
struct HttpAnswer;

class LiveScores {
 public:
  // The game fields of a football event now (`score`, `period`, `elapsed`,
  // `live`, `ended`): pinned on the control port, else from its
  // `score_script` and the kick-off (`startTime`). Events with neither keep
  // what the scenario wrote.
  void overlay_football(const Event& e, std::int64_t now_ms, Json& gamma) const;
  // The fields POST /event-state set for this event, over everything else.
  void overlay_state(const Event& e, Json& gamma) const;

  // The `/score` answer for a tennis event: pinned, else the scripted match,
  // which starts at `clock_start_ms`. Players are listed opposite to the
  // market's runners (the title's order), as the real host sometimes does.
  Json tennis_answer(const Event& e, std::int64_t now_ms, std::int64_t clock_start_ms) const;

  // The `/price` answer pinned for a tennis event, in the host's order, or
  // null while the live book answers.
  const Json* tennis_price(const Event& e) const;

  // The tennis list set on the control port (ids, eventIds), and its revision.
  const Json* tennis_list() const { return list_.is_object() ? &list_ : nullptr; }
  std::string tennis_rev() const { return "r" + std::to_string(rev_); }

  // Control port: POST /football-score, /tennis-score, /tennis-list.
  HttpAnswer set_football(const Scenario& s, const HttpRequest& r);
  // Control port: POST /event-state {event, live?, ended?, closed?, score?,
  // period?, elapsed?}: any event's state from now on, over its score (a
  // closed event is also inactive), seen by gamma and the boards alike.
  HttpAnswer set_event_state(const Scenario& s, const HttpRequest& r);
  HttpAnswer set_tennis(const Scenario& s, const HttpRequest& r);
  HttpAnswer set_tennis_list(const HttpRequest& r);
  // Control port: POST /tennis-price {eventId, found?, priceA?, priceB?,
  // reversed?}: the event's `/price` answer from now on, prices in runner
  // order (a missing one is 0), the players listed the other way round when
  // `reversed`.
  HttpAnswer set_tennis_price(const Scenario& s, const HttpRequest& r);

 private:
  std::map<std::string, Json> football_;  // event id -> pinned game fields
  std::map<std::string, Json> tennis_;    // event id -> pinned answer, in runner order
  std::map<std::string, Json> states_;    // event id -> fields set by POST /event-state
  std::map<std::string, Json> prices_;    // event id -> pinned /price answer, in the host's order
  Json list_;
  int rev_ = 1;
};

// The players of a tennis event's title ("Open: A vs. B").
std::pair<std::string, std::string> tennis_players(const Event& e);

// The event reference the host is sent instead of the id: FNV-1a 32 over the
// id's UTF-16 units, in base 36.
std::string event_ref(const std::string& event_id);

}  // namespace zr::sim
