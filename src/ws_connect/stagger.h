#pragma once
// Choice of the addresses to try and the decisions of the staggered race,
// apart from any socket or clock so that the timing rules can be driven by hand.

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "ws_connect/error.h"

namespace zr::ws_connect {

using Endpoint = boost::asio::ip::tcp::endpoint;

inline constexpr std::chrono::milliseconds ATTEMPT_STAGGER{250};

// Duplicates dropped (first one kept), then the two families interleaved,
// starting with IPv4 when `prefer_ipv4` and any IPv4 address exists, else with
// the family of the first answer.
std::vector<Endpoint> order_candidates(const std::vector<Endpoint>& addresses, bool prefer_ipv4);

// What the race asks its driver to do. The driver reports back through
// StaggerRace::attempt_done and StaggerRace::timer_fired; when an attempt's
// completion and the timer are due together, it reports the attempt first.
class RaceDriver {
 public:
  virtual ~RaceDriver() = default;
  virtual void start_attempt(std::size_t index) = 0;
  virtual void drop_attempt(std::size_t index) = 0;
  virtual void start_timer(std::chrono::milliseconds after) = 0;  // replaces a running timer
  virtual void cancel_timer() = 0;
};

class StaggerRace {
 public:
  // The index of the winning candidate, or the error that ends the race.
  using Outcome = std::variant<std::size_t, WsError>;

  StaggerRace(std::size_t candidates, std::chrono::milliseconds stagger, RaceDriver& driver);

  std::optional<Outcome> start();
  std::optional<Outcome> attempt_done(std::size_t index, boost::system::error_code ec);
  std::optional<Outcome> timer_fired();
  // Drops every running attempt and the timer, as when the connect is abandoned.
  void abandon();

 private:
  void start_next();
  std::optional<Outcome> settle_if_exhausted();
  void stop_everything();

  std::size_t count_;
  std::chrono::milliseconds stagger_;
  RaceDriver& driver_;
  std::size_t next_ = 0;
  std::vector<bool> running_;
  std::optional<boost::system::error_code> last_error_;
  bool over_ = false;
};

}  // namespace zr::ws_connect
