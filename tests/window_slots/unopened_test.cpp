#include "window_slots/unopened.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "slot_commands_fixture.h"

namespace zr::window_slots {
namespace {

using nlohmann::json;

const std::string kM1 = "m1:::marketView";
const std::string kD = "d:::marketView";

class Unopened : public fixtures::SlotCommands {
 protected:
  void pend(std::uint32_t slot, const std::string& label, std::optional<std::string> inherited_from = std::nullopt) {
    PendingClaim p;
    p.opener = "main";
    p.inherited_from = std::move(inherited_from);
    s->data.claims[slot] = ClaimRecord{label, p};
  }
  std::string unopened(const std::string& label) { return call("window_slot_unopened", {{"label", label}}); }
  std::string move(const std::string& label, json x, json y) {
    return call("window_slot_opener_move", {{"label", label}, {"x", std::move(x)}, {"y", std::move(y)}});
  }
};

TEST_F(Unopened, OnlyMarketViewLabelsAreUndone) {
  const std::string long_label = std::string(513 - 13, 'a') + ":::marketView";
  for (const std::string& label : {std::string("m1:::marketView::::r1"), std::string(), long_label}) {
    pend(4, label);
    s->openings[label] = OpeningState{};
    EXPECT_EQ(unopened(label), "ok false") << label.size();
    EXPECT_TRUE(s->data.claims.contains(4));
    EXPECT_TRUE(s->openings.contains(label));
  }
  EXPECT_EQ(call("window_slot_unopened", {{"label", kM1}}, "radar-1"),
            "err Restricted: not available to the stats window");
}

TEST_F(Unopened, PendingClaimsGoHeldOnesStay) {
  pend(2, kM1);
  s->data.claims[5] = ClaimRecord{kM1, std::nullopt};
  s->openings[kM1] = OpeningState{};
  hand->add(kM1);
  EXPECT_EQ(unopened(kM1), "ok true");
  EXPECT_FALSE(s->data.claims.contains(2));
  EXPECT_TRUE(s->data.claims.contains(5));
  EXPECT_TRUE(s->openings.contains(kM1));  // its window exists
  EXPECT_EQ(unopened(kM1), "ok false");    // only the held claim is left

  hand->remove(kM1);
  EXPECT_EQ(unopened(kM1), "ok false");
  EXPECT_FALSE(s->openings.contains(kM1));
  EXPECT_FALSE(hand->asked_under_lock);
}

TEST_F(Unopened, AnInheritedSlotGoesBackOnlyToALiveFreeWindow) {
  struct Case {
    std::string note;
    bool open;
    bool closing;
    bool holds_other;
    bool gets_it_back;
  };
  const std::vector<Case> cases = {
      {"live and free", true, false, false, true},
      {"closing", true, true, false, false},
      {"no window", false, false, false, false},
      {"holds slot 3", true, false, true, false},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.open) hand->add(kD);
    if (c.closing) hand->closing.insert(kD);
    if (c.holds_other) s->data.claims[3] = ClaimRecord{kD, std::nullopt};
    pend(7, kM1, kD);
    EXPECT_EQ(unopened(kM1), "ok true") << c.note;
    const bool back = s->data.claims.contains(7) && s->data.claims.at(7).label == kD && !s->data.claims.at(7).pending;
    EXPECT_EQ(back, c.gets_it_back) << c.note;
    if (!c.gets_it_back) {
      EXPECT_FALSE(s->data.claims.contains(7)) << c.note;
    }
  }
}

TEST_F(Unopened, OpenerMovesAreBoundedAndRounded) {
  hand->add(kM1);
  s->openings[kM1] = OpeningState{};
  struct Case {
    json x, y;
    std::string answer;
    std::optional<fixtures::HandWindows::Move> moved;
  };
  const std::vector<Case> cases = {
      {10'000'000, -10'000'000, "ok true", fixtures::HandWindows::Move{kM1, 10'000'000, -10'000'000}},
      {10'000'000.5, 0, "ok false", std::nullopt},
      {0, -10'000'000.5, "ok false", std::nullopt},
      {10.5, -10.5, "ok true", fixtures::HandWindows::Move{kM1, 11, -11}},
      {2120, 120, "ok true", fixtures::HandWindows::Move{kM1, 2120, 120}},
      {"1", 0, "err invalid args `x`", std::nullopt},
  };
  for (const Case& c : cases) {
    hand->moves.clear();
    const std::string answer = move(kM1, c.x, c.y);
    EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer) << c.x << "," << c.y;
    EXPECT_EQ(hand->moves.empty() ? std::nullopt : std::optional(hand->moves.front()), c.moved) << c.x;
  }
  for (const double bad : {std::numeric_limits<double>::infinity(), std::nan("")})
    EXPECT_FALSE(opener_move(*s, *hand, kM1, bad, 0));
  EXPECT_EQ(move("m1::::r1", 1, 1), "ok false");
  EXPECT_EQ(move("m2:::marketView", 1, 1), "ok false");  // no such window
  EXPECT_EQ(call("window_slot_opener_move", {{"label", kM1}, {"x", 1}, {"y", 1}}, "radar-1"),
            "err Restricted: not available to the stats window");
}

TEST_F(Unopened, OpenerMovesOnlyWhileOpening) {
  hand->add(kM1);
  EXPECT_EQ(move(kM1, 1, 1), "ok false");  // not registered
  ASSERT_EQ(call("window_slot_opening", {{"label", kM1}}), "ok true");
  EXPECT_EQ(move(kM1, 1, 1), "ok true");
  EXPECT_EQ(move(kM1, 2, 2), "ok true");
  EXPECT_EQ(call("window_slot_placing", json::object(), kM1), "ok true");
  EXPECT_EQ(move(kM1, 3, 3), "ok false");
  ASSERT_EQ(call("window_slot_opening", {{"label", kM1}}), "ok true");
  EXPECT_EQ(move(kM1, 4, 4), "ok true");
  ASSERT_EQ(call("window_slot_reveal", json::object(), kM1), "ok true");
  EXPECT_EQ(move(kM1, 5, 5), "ok false");
  EXPECT_EQ(hand->moves.size(), 3u);
  EXPECT_FALSE(hand->asked_under_lock);
}

TEST_F(Unopened, PlacingStampsTheFirstSightingAndAnswersUnlessRevealed) {
  EXPECT_EQ(call("window_slot_placing", json::object(), kM1), "ok false");  // no entry
  EXPECT_TRUE(s->openings.empty());

  s->openings[kM1] = OpeningState{};
  advance(700);
  EXPECT_EQ(call("window_slot_placing", {{"label", nullptr}}, kM1), "ok true");
  advance(300);
  EXPECT_EQ(call("window_slot_placing", {{"label", kM1}}, kM1), "ok true");
  EXPECT_EQ(s->openings.at(kM1).seen_at, now() - 300);

  OpeningState revealed;
  revealed.revealed = true;
  s->openings[kM1] = revealed;
  EXPECT_EQ(call("window_slot_placing", json::object(), kM1), "ok false");
  EXPECT_TRUE(s->openings.at(kM1).placing);
  EXPECT_EQ(s->openings.at(kM1).seen_at, now());

  EXPECT_EQ(call("window_slot_placing", {{"label", "m2:::marketView"}}, kM1), "err a window places only itself");
  EXPECT_EQ(call("window_slot_placing", json::object(), "radar-1"),
            "err Restricted: not available to the stats window");
}

}  // namespace
}  // namespace zr::window_slots
