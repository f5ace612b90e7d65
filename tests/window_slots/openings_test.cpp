#include "window_slots/openings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "slot_commands_fixture.h"

namespace zr::window_slots {
namespace {

using nlohmann::json;

const std::string kM1 = "m1:::marketView";

// The watchdogs run on the test thread, one after another; their pauses move
// the manual clock, and `at` runs page calls once the clock reaches a time.
class OpeningWatch : public fixtures::SlotCommands {
 protected:
  void SetUp() override {
    SlotCommands::SetUp();
    clock_->on_sleep = [this](std::chrono::milliseconds) {
      while (!scheduled.empty() && now() + 0 >= scheduled.front().first) {
        auto fn = std::move(scheduled.front().second);
        scheduled.erase(scheduled.begin());
        fn();
      }
    };
  }
  std::string opening(const std::string& label, std::string caller = "main") {
    return call("window_slot_opening", {{"label", label}}, std::move(caller));
  }
  // Runs `fn` at the first pause that starts at or after `ms`.
  void at(std::uint64_t ms, std::function<void()> fn) { scheduled.emplace_back(ms, std::move(fn)); }
  // Runs the oldest watchdog to its end; the time it ended.
  std::uint64_t run_watchdog() {
    threads.run_next();
    return now();
  }
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (const auto& r : hand->requests)
      if (r.rfind("show ", 0) == 0 || r.rfind("focus ", 0) == 0) out.push_back(r);
    return out;
  }
  std::vector<std::pair<std::uint64_t, std::function<void()>>> scheduled;
};

TEST_F(OpeningWatch, OnlyMarketViewLabelsRegister) {
  const std::string label512 = std::string(512 - 13, 'a') + ":::marketView";
  struct Case {
    std::string label;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {kM1, "ok true"},     {label512, "ok true"}, {"m1::::r1", "ok false"},     {"m1:::marketView::::r1", "ok false"},
      {"main", "ok false"}, {"", "ok false"},      {"a" + label512, "ok false"},
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(opening(c.label), c.answer) << c.label.size();
    EXPECT_EQ(threads.names,
              c.answer == "ok true" ? std::vector<std::string>{"window-slots-reveal"} : std::vector<std::string>{});
    EXPECT_EQ(s->openings.size(), c.answer == "ok true" ? 1u : 0u);
  }

  for (const auto& [name, args] :
       std::vector<std::pair<std::string, json>>{{"window_slot_opening", {{"label", kM1}}},
                                                 {"window_slot_reveal", {{"label", kM1}}},
                                                 {"window_slot_await_shown", {{"label", kM1}, {"timeoutMs", 0}}}})
    EXPECT_EQ(call(name, args, "radar-1"), "err Restricted: not available to the stats window") << name;
  for (const json& bad : {json(-1), json(1.5), json("10"), json(nullptr)})
    EXPECT_EQ(call("window_slot_await_shown", {{"label", kM1}, {"timeoutMs", bad}}).substr(0, 28),
              "err invalid args `timeoutMs`")
        << bad;
}

TEST_F(OpeningWatch, APageRevealEndsTheWatchdogWithoutASecondShow) {
  hand->add(kM1);
  ASSERT_EQ(opening(kM1), "ok true");
  const std::uint64_t t0 = now();
  at(t0 + 1000, [this] {
    EXPECT_EQ(call("window_slot_reveal", json::object(), kM1), "ok true");
    EXPECT_EQ(call("window_slot_reveal", json::object(), kM1), "ok false");
  });
  const std::uint64_t ended = run_watchdog();
  EXPECT_LE(ended, t0 + 1000 + 200);
  EXPECT_EQ(shown(), (std::vector<std::string>{"show " + kM1, "focus " + kM1}));
  EXPECT_FALSE(hand->asked_under_lock);
}

TEST_F(OpeningWatch, TheWatchdogRevealsFiveOrTenSecondsAfterTheWindowAppears) {
  for (const bool placing : {false, true}) {
    SetUp();
    hand->add("main");
    hand->add(kM1);
    ASSERT_EQ(opening(kM1), "ok true");
    const std::uint64_t t0 = now();
    if (placing) {
      EXPECT_EQ(call("window_slot_placing", json::object(), kM1), "ok true");
    }
    EXPECT_EQ(run_watchdog(), t0 + (placing ? kRevealAfterPlacingMs : kRevealAfterSeenMs)) << placing;
    EXPECT_TRUE(s->openings.at(kM1).revealed);
    EXPECT_EQ(shown(), (std::vector<std::string>{"show " + kM1, "focus " + kM1}));
  }
}

TEST_F(OpeningWatch, AWatchdogRevealLeavesTheFocusWhereItWas) {
  struct Case {
    std::string focused;
    std::string focus_goes_to;
    int unanswered;  // focus queries that never come back
  };
  const std::vector<Case> cases = {
      {"main", "main", 0},
      {"", kM1, 0},
      {"main", kM1, 1},  // an unanswered query counts as no; the window is still revealed
  };
  for (const Case& c : cases) {
    SetUp();
    hand->add("main");
    hand->add(kM1);
    hand->focused = c.focused;
    unanswered_after_labels = c.unanswered;
    ASSERT_EQ(opening(kM1), "ok true");
    (void)run_watchdog();
    EXPECT_EQ(shown(), (std::vector<std::string>{"show " + kM1, "focus " + c.focus_goes_to})) << c.focused;
    EXPECT_TRUE(s->openings.at(kM1).revealed);
  }
}

TEST_F(OpeningWatch, AWindowThatNeverAppearsIsGivenUpAndNeverShown) {
  ASSERT_EQ(opening(kM1), "ok true");
  const std::uint64_t t0 = now();
  EXPECT_EQ(run_watchdog(), t0 + kOpeningGiveUpMs);
  EXPECT_FALSE(s->openings.at(kM1).revealed);
  EXPECT_TRUE(shown().empty());

  const std::uint64_t t1 = now();
  EXPECT_EQ(call("window_slot_await_shown", {{"label", kM1}, {"timeoutMs", 60000}}), "ok false");
  EXPECT_GE(now(), t1 + kAwaitShownCapMs);
  EXPECT_LE(now(), t1 + kAwaitShownCapMs + 40);
  EXPECT_EQ(call("window_slot_reveal", {{"label", kM1}}), "ok false");  // no window: not marked revealed
  EXPECT_FALSE(s->openings.at(kM1).revealed);
}

TEST_F(OpeningWatch, ARegistrationAfterARevealShowsTheWindowAgain) {
  hand->add(kM1);
  ASSERT_EQ(opening(kM1), "ok true");
  ASSERT_EQ(call("window_slot_reveal", json::object(), kM1), "ok true");
  (void)run_watchdog();
  ASSERT_EQ(opening(kM1), "ok true");
  EXPECT_FALSE(s->openings.at(kM1).revealed);
  const std::uint64_t t0 = now();
  EXPECT_EQ(run_watchdog(), t0 + kRevealAfterSeenMs);
  EXPECT_EQ(shown().size(), 4u);
}

TEST_F(OpeningWatch, AwaitShownAnswersFromTheEntryAndTheWindow) {
  struct Case {
    std::string note;
    bool registered;
    bool revealed;
    bool window;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"unrevealed, timeout 0", true, false, true, "ok false"},
      {"unregistered, window", false, false, true, "ok true"},
      {"unregistered, no window", false, false, false, "ok false"},
      {"revealed, window", true, true, true, "ok true"},
      {"revealed, then destroyed", true, true, false, "ok false"},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.window) hand->add(kM1);
    if (c.registered) s->openings[kM1].revealed = c.revealed;
    const std::uint64_t t0 = now();
    EXPECT_EQ(call("window_slot_await_shown", {{"label", kM1}, {"timeoutMs", 0}}), c.answer) << c.note;
    EXPECT_EQ(now(), t0) << c.note;
  }
  // The loop gone: the window question is refused, and the answer is false.
  SetUp();
  hand->add(kM1);
  loop_ended = true;
  EXPECT_EQ(call("window_slot_await_shown", {{"label", kM1}, {"timeoutMs", 0}}), "ok false");
}

TEST_F(OpeningWatch, NoRevealForAClosingOrVanishedWindow) {
  for (const std::string what : {"closing", "vanished"}) {
    SetUp();
    hand->add(kM1);
    ASSERT_EQ(opening(kM1), "ok true");
    at(now() + kRevealAfterSeenMs - 200, [this, what] {
      if (what == "closing")
        hand->closing.insert(kM1);
      else
        hand->remove(kM1);
    });
    (void)run_watchdog();
    EXPECT_TRUE(shown().empty()) << what;
    EXPECT_TRUE(s->openings.at(kM1).revealed) << what;
  }
}

TEST_F(OpeningWatch, WatchdogsEndWhenTheStoreOrTheLoopIsGone) {
  hand->add(kM1);
  ASSERT_EQ(opening(kM1), "ok true");
  ASSERT_EQ(opening(kM1), "ok true");
  ASSERT_EQ(threads.bodies.size(), 2u);
  loop_ended = true;
  const std::uint64_t t0 = now();
  EXPECT_EQ(run_watchdog(), t0);
  loop_ended = false;
  auto clock = clock_;
  dispatcher.reset();
  s.reset();
  threads.run_next();  // would never end if it still held the store
  EXPECT_EQ(clock->slot_ms(), t0);
  EXPECT_TRUE(shown().empty());
}

}  // namespace
}  // namespace zr::window_slots
