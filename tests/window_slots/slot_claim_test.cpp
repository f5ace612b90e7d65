/*
 * Tests the window_slot_claim command from the call down to the claims table and the reply text. A
 * claim first sorts out the claims already there, by asking which windows are open, and then gives
 * the label its own slot, an inherited one or the lowest free one. A claim whose window is not
 * open yet is pending and has a deadline; an open window holds its slot without one. The tests set
 * up claims directly in the store, move the manual clock and then read the table back.
 */
#include "window_slots/slot_claim.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "slot_commands_fixture.h"

namespace zr::window_slots {
namespace {

using nlohmann::json;

const std::string kM1 = "m1:::marketView";
const std::string kM2 = "m2:::marketView";
const std::string kD = "d:::marketView";

class SlotClaim : public fixtures::SlotCommands {
 protected:
  // Leaves inheritFrom out of the arguments when it is not given, so that absent and given values
  // are told apart as in a real call.
  std::string claim(const std::string& label, std::optional<std::string> inherit = std::nullopt,
                    std::string caller = "main") {
    json args = json::object({{"label", label}});
    if (inherit) args["inheritFrom"] = *inherit;
    return call("window_slot_claim", args, std::move(caller));
  }
  // A claim without a pending part, as a window that has come up has it. Unless the label is also
  // added to hand, its window counts as closed.
  void hold(std::uint32_t slot, const std::string& label) { s->data.claims[slot] = ClaimRecord{label, std::nullopt}; }
  // Writes a claim still waiting for its window. The deadline counts from created, so a test picks
  // the age of the claim by what it passes here and by how far it advances the clock.
  void pend(std::uint32_t slot, const std::string& label, std::optional<std::string> opener, std::uint64_t created) {
    PendingClaim p;
    p.opener = std::move(opener);
    p.created_ms = created;
    p.deadline_ms = created + kClaimGraceMs;
    s->data.claims[slot] = ClaimRecord{label, p};
  }
  std::map<std::uint32_t, std::string> holders() const {
    std::map<std::uint32_t, std::string> out;
    for (const auto& [slot, c] : s->data.claims) out[slot] = c.label;
    return out;
  }
};

TEST_F(SlotClaim, FirstClaimsTakeTheLowestSlotsAndStartTheWatcherOnce) {
  EXPECT_EQ(claim(kM1), R"(ok {"slot":1,"places":[],"layouts":[]})");
  EXPECT_EQ(claim(kM2), R"(ok {"slot":2,"places":[],"layouts":[]})");
  // Two claims, but one thread start: the second claim finds the watcher already started.
  EXPECT_EQ(threads.names, std::vector<std::string>{"window-slots-screens"});
  const PendingClaim& p = s->data.claims.at(1).pending.value();
  EXPECT_EQ(p.opener, "main");
  EXPECT_EQ(p.deadline_ms, now() + kClaimGraceMs);
  EXPECT_FALSE(p.reclaimed_while_closing);
}

TEST_F(SlotClaim, AFailedWatcherStartIsTriedAgain) {
  threads.fail = true;
  // The claim is answered as usual although the thread was refused. The first 12 characters of a
  // reply end with the first digit of the slot.
  EXPECT_EQ(claim(kM1).substr(0, 12), R"(ok {"slot":1)");
  EXPECT_FALSE(s->screens_thread_started.load());
  threads.fail = false;
  (void)claim(kM2);
  (void)claim("m3:::marketView");
  // Names are recorded for refused starts too: one for the first claim, which failed, one for the
  // second, which succeeded, and none for the third.
  EXPECT_EQ(threads.names.size(), 2u);
  EXPECT_TRUE(s->screens_thread_started.load());
}

TEST_F(SlotClaim, RefusalsChangeNothingAndStartNothing) {
  hold(3, kD);
  // The suffix ":::marketView" is 13 bytes long, so the whole label has 513 bytes.
  const std::string long_label = std::string(513 - 13, 'a') + ":::marketView";
  struct Case {
    std::string caller;
    json args;
    std::string answer;
  };
  // The row with radar-1 and no arguments gets the error about label and not the restriction,
  // which shows that the arguments are read before the caller is checked.
  const std::vector<Case> cases = {
      {"main", {{"label", "m1::::r1"}}, "err not a market window"},
      {"main", {{"label", "m1:::marketView::::r1"}}, "err not a market window"},
      {"main", {{"label", "0x12"}}, "err not a market window"},
      {"main", {{"label", ""}}, "err not a market window"},
      {"main", {{"label", long_label}}, "err not a market window"},
      {"radar-1", {{"label", kM1}}, "err Restricted: not available to the stats window"},
      {"radar-1", json::object(), "err invalid args `label` for command `window_slot_claim`: "},
      {"main",
       {{"label", kM1}, {"inheritFrom", 7}},
       "err invalid args `inheritFrom` for command `window_slot_claim`: "},
  };
  for (const Case& c : cases) {
    const std::string answer = call("window_slot_claim", c.args, c.caller);
    // Compares the start only, since the text after the colon of an argument error comes from the
    // JSON reading.
    EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer) << c.args.dump();
  }
  // Checked once after all rows: a single refusal that started the watcher or touched the claim on
  // slot 3 would show here.
  EXPECT_TRUE(threads.names.empty());
  EXPECT_EQ(holders(), (std::map<std::uint32_t, std::string>{{3, kD}}));
  EXPECT_FALSE(s->data.claims.at(3).pending);
}

TEST_F(SlotClaim, ALabelKeepsItsLowestSlotWithAFreshDeadline) {
  pend(5, kM1, "main", 0);
  advance(15'000);
  EXPECT_EQ(claim(kM1).substr(0, 12), R"(ok {"slot":5)");
  // The new deadline counts from this claim and not from the creation at 0, so a window that asks
  // again gets the full time.
  EXPECT_EQ(s->data.claims.at(5).pending->deadline_ms, now() + kClaimGraceMs);

  // One label on two slots: the claim answers with the lower one and frees the other, so that a
  // label ends with a single slot.
  hold(4, kM2);
  hold(9, kM2);
  EXPECT_EQ(claim(kM2).substr(0, 12), R"(ok {"slot":4)");
  EXPECT_FALSE(s->data.claims.contains(9));
}

TEST_F(SlotClaim, InheritFromTakesOverOnlyAMarketViewsSlot) {
  struct Case {
    std::string holder;  // holds slot 7, its window closed
    std::optional<std::string> inherit;
    std::uint32_t slot;
    // The label recorded in the new pending claim as the former holder; it stays empty unless a
    // slot was really taken over.
    std::optional<std::string> inherited_from;
  };
  const std::vector<Case> cases = {
      {kD, kD, 7, kD},
      {kD, "x:::marketView", 1, std::nullopt},  // holds nothing: the lowest free slot
      {kM1, kM1, 7, std::nullopt},              // its own slot: inheritFrom = label counts as absent
      {"d::::r1", "d::::r1", 1, std::nullopt},  // a single-ladder label is ignored
  };
  for (const Case& c : cases) {
    // Each row starts with slot 7 as the only one held, so slot 1 in an answer means that nothing
    // was inherited.
    s->data.claims.clear();
    hold(7, c.holder);
    const std::string answer = claim(kM1, c.inherit);
    EXPECT_EQ(answer.substr(0, 12), R"(ok {"slot":)" + std::to_string(c.slot)) << c.holder;
    const ClaimRecord& got = s->data.claims.at(c.slot);
    EXPECT_EQ(got.label, kM1);
    EXPECT_EQ(got.pending.value().inherited_from, c.inherited_from) << c.holder;
  }
  // The takeover ended D's claim.
  s->data.claims.clear();
  hold(7, kD);
  (void)claim(kM1, kD);
  EXPECT_EQ(holders(), (std::map<std::uint32_t, std::string>{{7, kM1}}));
}

TEST_F(SlotClaim, PendingClaimsOfOthersLiveWhileTheirOpenerDoes) {
  struct Case {
    std::uint64_t age_ms;
    std::optional<std::string> opener;
    bool opener_open;
    bool kept;
  };
  // The deadline lies 20,000 ms after creation and counts as passed at exactly that age. From then
  // on an open opener keeps the claim alive, but only up to 120,000 ms.
  const std::vector<Case> cases = {
      {19'999, "opener:::marketView", false, true},  // before the deadline
      {20'000, "opener:::marketView", true, true},  {20'000, "opener:::marketView", false, false},
      {20'000, std::nullopt, true, false},  // made by the window itself
      {119'999, "opener:::marketView", true, true}, {120'000, "opener:::marketView", true, false},
  };
  for (const Case& c : cases) {
    SetUp();
    hand->order.clear();
    hand->windows.clear();
    if (c.opener_open) hand->add("opener:::marketView");
    pend(1, "p:::marketView", c.opener, now());
    advance(c.age_ms);
    (void)claim(kM2);
    // The label must be compared as well: when the old claim is dropped, slot 1 is the lowest free
    // slot and the new claim takes it, so the slot is in the table either way.
    EXPECT_EQ(s->data.claims.count(1) == 1 && s->data.claims.at(1).label == "p:::marketView", c.kept)
        << c.age_ms << " " << c.opener.value_or("-") << " " << c.opener_open;
  }
}

TEST_F(SlotClaim, OpenWindowsHoldTheirClaimsAndClosedOnesLoseThem) {
  hand->add(kD);
  pend(2, kD, "main", 0);  // its window came up
  hold(3, "gone:::marketView");
  (void)claim(kM1);
  // An open window turns its pending claim into a held one during any claim, here one made for
  // another label.
  EXPECT_FALSE(s->data.claims.at(2).pending);
  EXPECT_FALSE(s->data.claims.contains(3));
  // A claim for an open, not closing window is held at once.
  hand->add(kM2);
  (void)claim(kM2);
  // Slot 1 went to the first label, whose claim is still pending, and D holds slot 2. Slot 3 was
  // freed when the claim of the closed window was dropped.
  EXPECT_FALSE(s->data.claims.at(3).pending);
  EXPECT_EQ(s->data.claims.at(3).label, kM2);
  EXPECT_FALSE(hand->asked_under_lock);
}

TEST_F(SlotClaim, AClaimWhileTheOldWindowClosesSurvivesItsRelease) {
  hand->add(kM1);
  hand->closing.insert(kM1);
  hold(4, kM1);
  EXPECT_EQ(claim(kM1).substr(0, 12), R"(ok {"slot":4)");
  ASSERT_TRUE(s->data.claims.at(4).pending);
  // The mark says that one release is still to come from the old window and must not end the new
  // claim.
  EXPECT_TRUE(s->data.claims.at(4).pending->reclaimed_while_closing);
  // The old window's destruction releases its label: the new claim stays.
  EXPECT_FALSE(release_slot_claim(*s, kM1));
  // The first release uses up the mark, so the next one ends the claim as usual.
  EXPECT_FALSE(s->data.claims.at(4).pending->reclaimed_while_closing);
  EXPECT_TRUE(release_slot_claim(*s, kM1));
}

TEST_F(SlotClaim, AllSlotsHeldGiveNullUnlessExpiredClaimsFreeOne) {
  // Every holder gets an open window; otherwise the claim below would drop it and find a free
  // slot.
  for (std::uint32_t slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    const std::string label = "w" + std::to_string(slot) + ":::marketView";
    hand->add(label);
    hold(slot, label);
  }
  const auto before = holders();
  EXPECT_EQ(claim(kM1), R"(ok {"slot":null,"places":[],"layouts":[]})");
  EXPECT_EQ(holders(), before);

  hand->remove("w50:::marketView");
  // Replaces the held claim on slot 50 by a pending one. With neither its window nor its opener
  // open, it ends as soon as the grace time has passed.
  pend(50, "w50:::marketView", "closed-opener:::marketView", now());
  advance(kClaimGraceMs);
  EXPECT_EQ(claim(kM1).substr(0, 13), R"(ok {"slot":50)");
}

TEST_F(SlotClaim, ReplyCarriesTheSlotsPlacesAndEveryLayoutOnce) {
  const std::string emoji = "\xF0\x9F\x98\x80:1x1@1";  // U+1F600
  const std::string wide = "\xEF\xBC\xA1:1x1@1";       // U+FF21
  SlotPlace a;
  a.x = 10;
  a.width = 800;
  a.height = 600;
  a.layout = wide;
  SlotPlace b = a;
  b.layout = emoji;
  SlotPlace unnamed = a;
  unnamed.layout = "";
  s->data.slots[1] = {a, unnamed};
  s->data.slots[2] = {b, a};
  s->data.seen = {{fixtures::saved("", 0, 0, 1, 1)}, {fixtures::saved("\xEF\xBC\xA1", 0, 0, 1, 1)}};
  // Slot 1 is kept by an open window, so the claim gets slot 2, whose places are listed with b
  // before a.
  hold(1, "held:::marketView");
  hand->add("held:::marketView");

  const std::string answer = claim(kM1);
  ASSERT_EQ(answer.substr(0, 3), "ok ");
  // nlohmann::json keeps the keys of a parsed object sorted by name, so the order of the keys is
  // checked on the raw text further down.
  const json reply = json::parse(answer.substr(3));
  EXPECT_EQ(reply["slot"], 2);
  ASSERT_EQ(reply["places"].size(), 2u);
  EXPECT_EQ(reply["places"][0]["layout"], emoji);
  // The order is by UTF-16 code units, as JavaScript compares strings: U+1F600 starts with the
  // surrogate D83D, which is below FF21. By UTF-8 bytes the two would stand the other way round,
  // F0 after EF. The key of U+FF21 occurs in places of both slots and in a seen set, but is listed
  // once.
  EXPECT_EQ(reply["layouts"], json::array({":1x1@1", emoji, wide}));
  // The keys in the order the page reads them.
  EXPECT_LT(answer.find("\"slot\""), answer.find("\"places\""));
  EXPECT_LT(answer.find("\"places\""), answer.find("\"layouts\""));

  // A slot without places still lists every layout.
  const json empty = json::parse(claim(kM2).substr(3));
  EXPECT_EQ(empty["slot"], 3);
  EXPECT_EQ(empty["places"], json::array());
  EXPECT_EQ(empty["layouts"], reply["layouts"]);
}

}  // namespace
}  // namespace zr::window_slots
