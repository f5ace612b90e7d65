#include "ws_connect/stagger.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace zr::ws_connect {
namespace {

namespace net = boost::asio;
using std::chrono::milliseconds;

Endpoint ep(const char* addr, std::uint16_t port = 443) { return Endpoint(net::ip::make_address(addr), port); }

Endpoint ep6(const char* addr, std::uint32_t scope, std::uint32_t flow) {
  Endpoint e = ep(addr);
  auto* raw = reinterpret_cast<sockaddr_in6*>(e.data());
  raw->sin6_scope_id = scope;
  raw->sin6_flowinfo = flow;
  return e;
}

TEST(OrderCandidates, DropsRepeatsAndInterleavesFamilies) {
  const Endpoint a6 = ep("2001:db8::a"), b6 = ep("2001:db8::b"), c4 = ep("192.0.2.3"), d4 = ep("192.0.2.4");
  struct Case {
    const char* name;
    std::vector<Endpoint> answer;
    bool prefer_ipv4;
    std::vector<Endpoint> expected;
  };
  const Case cases[] = {
      {"first answer's family leads", {a6, b6, c4, d4}, false, {a6, c4, b6, d4}},
      {"preference puts IPv4 first", {a6, b6, c4, d4}, true, {c4, a6, d4, b6}},
      {"longer family runs on", {c4, a6, b6, ep("2001:db8::e")}, false, {c4, a6, b6, ep("2001:db8::e")}},
      {"IPv6 only keeps its order despite the preference", {b6, a6}, true, {b6, a6}},
      {"repeats tried once", {c4, a6, c4, a6, d4}, false, {c4, a6, d4}},
      {"another port is another address", {c4, ep("192.0.2.3", 8443)}, false, {c4, ep("192.0.2.3", 8443)}},
      {"scope id and flow info tell IPv6 addresses apart",
       {ep6("fe80::1", 2, 0), ep6("fe80::1", 3, 0), ep6("fe80::1", 2, 0), ep6("fe80::1", 2, 7)},
       false,
       {ep6("fe80::1", 2, 0), ep6("fe80::1", 3, 0), ep6("fe80::1", 2, 7)}},
      {"empty answer", {}, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = order_candidates(c.answer, c.prefer_ipv4);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i], c.expected[i]) << i;
      auto* g = reinterpret_cast<const sockaddr_in6*>(got[i].data());
      auto* e = reinterpret_cast<const sockaddr_in6*>(c.expected[i].data());
      if (got[i].address().is_v6()) {
        EXPECT_EQ(g->sin6_scope_id, e->sin6_scope_id) << i;
        EXPECT_EQ(g->sin6_flowinfo, e->sin6_flowinfo) << i;
      }
    }
  }
}

// Scripted attempts on a hand-driven clock. Each candidate either answers
// after some time, is refused after some time, or never answers.
struct Script {
  enum Kind { accept, refuse, silent } kind;
  long after_ms = 0;
  boost::system::errc::errc_t error = boost::system::errc::connection_refused;
};

class ManualRace : public RaceDriver {
 public:
  explicit ManualRace(std::vector<Script> script)
      : script_(std::move(script)), race_(script_.size(), milliseconds(250), *this) {}

  // Runs until the race ends or nothing is left to happen. When an attempt
  // and the timer are due together, the attempt is reported first.
  std::optional<StaggerRace::Outcome> run() {
    auto outcome = race_.start();
    while (!outcome) {
      std::optional<std::size_t> next_attempt;
      for (const auto& [index, due] : due_) {
        if (!next_attempt || due < due_.at(*next_attempt)) next_attempt = index;
      }
      if (next_attempt && (!timer_ || due_.at(*next_attempt) <= *timer_)) {
        now_ = due_.at(*next_attempt);
        due_.erase(*next_attempt);
        bool ok = script_[*next_attempt].kind == Script::accept;
        outcome = race_.attempt_done(*next_attempt,
                                     ok ? boost::system::error_code{} : make_error_code(script_[*next_attempt].error));
        refused_ms.push_back(now_);
      } else if (timer_) {
        now_ = *timer_;
        timer_.reset();
        outcome = race_.timer_fired();
      } else {
        break;
      }
    }
    return outcome;
  }

  std::map<std::size_t, long> started_at;
  std::map<std::size_t, long> dropped_at;
  std::vector<long> refused_ms;

 private:
  void start_attempt(std::size_t index) override {
    started_at[index] = now_;
    if (script_[index].kind != Script::silent) due_[index] = now_ + script_[index].after_ms;
  }
  void drop_attempt(std::size_t index) override {
    dropped_at[index] = now_;
    due_.erase(index);
  }
  void start_timer(milliseconds after) override { timer_ = now_ + after.count(); }
  void cancel_timer() override { timer_.reset(); }

  std::vector<Script> script_;
  StaggerRace race_;
  long now_ = 0;
  std::map<std::size_t, long> due_;
  std::optional<long> timer_;
};

TEST(StaggerRace, StartsAttemptsOnTheStaggerOrAtOnceAfterAFailure) {
  using S = Script;
  struct Case {
    const char* name;
    std::vector<Script> script;
    std::map<std::size_t, long> started_at;
    std::optional<std::size_t> winner;
    std::map<std::size_t, long> dropped_at;
  };
  const Case cases[] = {
      {"silent IPv6 pair, IPv4 third answers at 250 ms",
       {{S::silent}, {S::accept, 0}, {S::silent}},  // ordered [A6, C4, B6]
       {{0, 0}, {1, 250}},
       1,
       {{0, 250}}},
      {"IPv4 answers late, so B6 was started at 500 ms and is closed",
       {{S::silent}, {S::accept, 300}, {S::silent}},
       {{0, 0}, {1, 250}, {2, 500}},
       1,
       {{0, 550}, {2, 550}}},
      {"a refusal after 10 ms starts the next at once, the third 250 ms later",
       {{S::refuse, 10}, {S::silent}, {S::accept, 5}},
       {{0, 0}, {1, 10}, {2, 260}},
       2,
       {{1, 265}}},
      {"an answer due with the timer wins before the next start", {{S::accept, 250}, {S::accept, 0}}, {{0, 0}}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualRace race(c.script);
    auto outcome = race.run();
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(std::holds_alternative<std::size_t>(*outcome));
    EXPECT_EQ(std::get<std::size_t>(*outcome), c.winner);
    EXPECT_EQ(race.started_at, c.started_at);
    EXPECT_EQ(race.dropped_at, c.dropped_at);
  }
}

TEST(StaggerRace, FailuresEndWithTheLastErrorOrNotFound) {
  ManualRace all_refuse(
      {{Script::refuse, 400, boost::system::errc::host_unreachable}, {Script::refuse, 20}, {Script::refuse, 30}});
  auto outcome = all_refuse.run();
  ASSERT_TRUE(outcome && std::holds_alternative<WsError>(*outcome));
  const auto& error = std::get<WsError>(*outcome);
  EXPECT_EQ(error.io_kind, IoKind::os);
  EXPECT_EQ(error.code, boost::system::errc::host_unreachable);
  // Attempts at 0, 250 and 270 ms; the first one, refused at 400 ms, fails last.
  EXPECT_EQ(all_refuse.started_at, (std::map<std::size_t, long>{{0, 0}, {1, 250}, {2, 270}}));
  EXPECT_EQ(all_refuse.refused_ms.back(), 400);

  ManualRace empty({});
  outcome = empty.run();
  ASSERT_TRUE(outcome && std::holds_alternative<WsError>(*outcome));
  EXPECT_EQ(std::get<WsError>(*outcome).io_kind, IoKind::not_found);
  EXPECT_EQ(std::get<WsError>(*outcome).display(), "IO error: the host resolved to no address");
}

}  // namespace
}  // namespace zr::ws_connect
