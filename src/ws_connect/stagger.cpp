/*
 * Turns resolver answers into a try order and decides, step by step, which connection attempts
 * start, which are dropped and when the race ends. The race opens no socket and reads no clock: it
 * calls its driver to act, and the driver reports back through attempt_done and timer_fired. start
 * comes first, and each of these calls returns an outcome only when it settles the race, otherwise
 * nullopt. The flag over_ makes reports that arrive after the end harmless.
 */
#include "ws_connect/stagger.h"

#include <algorithm>

namespace zr::ws_connect {

std::vector<Endpoint> order_candidates(const std::vector<Endpoint>& addresses, bool prefer_ipv4) {
  // Endpoint equality compares the whole socket address, so IPv6 flow
  // information and scope id take part as well as family, address and port.
  auto same = [](const Endpoint& a, const Endpoint& b) {
    if (a.protocol() != b.protocol() || a.port() != b.port()) return false;
    if (a.address().is_v4()) return a.address() == b.address();
    // Both endpoints are IPv6 here, since the families matched and IPv4 has already returned, so
    // reading them as sockaddr_in6 is valid.
    auto* x = reinterpret_cast<const sockaddr_in6*>(a.data());
    auto* y = reinterpret_cast<const sockaddr_in6*>(b.data());
    return a.address() == b.address() && x->sin6_flowinfo == y->sin6_flowinfo && x->sin6_scope_id == y->sin6_scope_id;
  };
  std::vector<Endpoint> unique;
  for (const auto& e : addresses) {
    if (std::none_of(unique.begin(), unique.end(), [&](const Endpoint& u) { return same(u, e); })) unique.push_back(e);
  }
  if (unique.empty()) return unique;

  bool any_v4 = std::any_of(unique.begin(), unique.end(), [](const Endpoint& e) { return e.address().is_v4(); });
  bool first_is_v4 = (prefer_ipv4 && any_v4) || unique.front().address().is_v4();
  std::vector<Endpoint> first, other;
  for (const auto& e : unique) (e.address().is_v4() == first_is_v4 ? first : other).push_back(e);

  std::vector<Endpoint> out;
  out.reserve(unique.size());
  // Answers 6a, 6b, 6a, 4a without the IPv4 preference become 6a, 4a, 6b; when one family runs
  // out, the rest of the other follows in order.
  for (std::size_t i = 0; i < std::max(first.size(), other.size()); ++i) {
    if (i < first.size()) out.push_back(first[i]);
    if (i < other.size()) out.push_back(other[i]);
  }
  return out;
}

StaggerRace::StaggerRace(std::size_t candidates, std::chrono::milliseconds stagger, RaceDriver& driver)
    : count_(candidates), stagger_(stagger), driver_(driver), running_(candidates, false) {}

// The caller must have checked that next_ is below count_. Each start rearms the timer in full: if
// the first attempt fails at 100 ms with a 250 ms stagger, the second starts at once and the third
// is due at 350 ms.
void StaggerRace::start_next() {
  std::size_t index = next_++;
  running_[index] = true;
  driver_.start_attempt(index);
  if (next_ < count_) {
    driver_.start_timer(stagger_);
  } else {
    driver_.cancel_timer();
  }
}

std::optional<StaggerRace::Outcome> StaggerRace::start() {
  if (count_ == 0) {
    over_ = true;
    return Outcome{WsError::io(IoKind::not_found, "the host resolved to no address")};
  }
  start_next();
  return std::nullopt;
}

std::optional<StaggerRace::Outcome> StaggerRace::attempt_done(std::size_t index, boost::system::error_code ec) {
  if (over_ || index >= count_ || !running_[index]) return std::nullopt;
  // Cleared before stop_everything runs, because that drops every attempt still marked running and
  // would otherwise close the winner.
  running_[index] = false;
  if (!ec) {
    stop_everything();
    return Outcome{index};
  }
  last_error_ = ec;
  if (next_ < count_) {
    start_next();
    return std::nullopt;
  }
  return settle_if_exhausted();
}

std::optional<StaggerRace::Outcome> StaggerRace::timer_fired() {
  if (over_ || next_ >= count_) return std::nullopt;
  start_next();
  return std::nullopt;
}

std::optional<StaggerRace::Outcome> StaggerRace::settle_if_exhausted() {
  // A failed last candidate does not end the race while an earlier, slower attempt is still
  // running and may yet win.
  if (next_ < count_ || std::find(running_.begin(), running_.end(), true) != running_.end()) return std::nullopt;
  over_ = true;
  if (last_error_) return Outcome{WsError::io(IoKind::os, last_error_->message(), *last_error_)};
  return Outcome{WsError::io(IoKind::other, "no address answered")};
}

void StaggerRace::abandon() {
  if (!over_) stop_everything();
}

void StaggerRace::stop_everything() {
  // Set before the driver is called, so a completion reported while attempts are being dropped is
  // ignored.
  over_ = true;
  driver_.cancel_timer();
  for (std::size_t i = 0; i < count_; ++i) {
    if (running_[i]) {
      running_[i] = false;
      driver_.drop_attempt(i);
    }
  }
}

}  // namespace zr::ws_connect
