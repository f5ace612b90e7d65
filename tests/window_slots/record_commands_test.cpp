/*
 * Drives the record, hint, sorting and release commands through call() and checks both the text
 * answer and the state left behind. A capture takes the calling window's geometry and puts a place
 * at the front of the list of the slot that window has claimed. Hints and sorting marks are kept
 * per window label and influence whether a capture happens and what width it stores. The tests
 * steer this by changing the window's geometry and the clock between calls.
 */
#include "window_slots/record_commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "slot_commands_fixture.h"

namespace zr::window_slots {
namespace {

using fixtures::shown_at;
using nlohmann::json;

const std::string kM1 = "m1:::marketView";

// m1 holds slot 1 and stands visible at (100, 100) on the left monitor.
class RecordCommands : public fixtures::SlotCommands {
 protected:
  // The base runs first because hand and s are used right after it. The claim ties the window to
  // slot 1, the slot newest_x reads.
  void SetUp() override {
    SlotCommands::SetUp();
    hand->add(kM1, shown_at(100, 100));
    s->data.claims[1] = ClaimRecord{kM1, std::nullopt};
  }
  // The move itself captures nothing. The new x reaches slot 1 only through a later command, so
  // the stored x tells which call captured.
  void move_to(std::int32_t x, std::int32_t y) { hand->windows[kM1] = shown_at(x, y); }
  std::optional<double> newest_x() const {
    const auto it = s->data.slots.find(1);
    // A missing slot and an empty list both count as no place; front() on an empty list would be
    // undefined.
    if (it == s->data.slots.end() || it->second.empty()) return std::nullopt;
    return it->second.front().x;
  }
  std::string hint(double panel, bool collapsed) {
    return call("window_slot_hint", {{"panelLogical", panel}, {"collapsed", collapsed}}, kM1);
  }
};

TEST_F(RecordCommands, RecordCapturesOnlyTheCallersVisibleOrPlacedWindow) {
  struct Case {
    std::string caller;
    json args;
    std::optional<shell::WindowGeometry> geometry;
    std::string answer;
  };
  shell::WindowGeometry hidden = shown_at(100, 100);
  hidden.visible = false;
  shell::WindowGeometry minimised = shown_at(100, 100);
  minimised.minimized = true;
  // A null label means the caller itself, as a missing one does. `placed` waives visibility but
  // not the minimised state. Naming another window is an error, while having nothing to capture is
  // a plain false.
  const std::vector<Case> cases = {
      {"main", json::object(), shown_at(100, 100), "ok false"},
      {kM1, {{"label", "m2:::marketView"}}, shown_at(100, 100), "err a window records only itself"},
      {kM1, {{"label", nullptr}}, shown_at(100, 100), "ok true"},
      {kM1, {{"label", kM1}}, shown_at(100, 100), "ok true"},
      {kM1, json::object(), hidden, "ok false"},
      {kM1, {{"placed", true}}, hidden, "ok true"},
      {kM1, {{"placed", true}}, minimised, "ok false"},
      {kM1, json::object(), std::nullopt, "ok false"},  // gone before the capture
      {"radar-1", json::object(), shown_at(100, 100), "err Restricted: not available to the stats window"},
  };
  for (const Case& c : cases) {
    // Starts each case afresh, so a place captured by an earlier case cannot satisfy the newest_x
    // check of a later one.
    SetUp();
    hand->windows[kM1] = c.geometry;
    EXPECT_EQ(call("window_slot_record", c.args, c.caller), c.answer) << c.caller << " " << c.args.dump();
    // A place is stored exactly when the answer is true: neither a false nor an error may leave
    // one behind.
    EXPECT_EQ(newest_x().has_value(), c.answer == "ok true");
    EXPECT_FALSE(hand->asked_under_lock);
  }
}

TEST_F(RecordCommands, HintsAreClampedAndRefusedForOtherWindows) {
  struct Case {
    std::string caller;
    json args;
    std::string answer_prefix;
    std::optional<double> stored;
  };
  // Numbers outside 0 to 10,000 are pulled to the nearer bound and accepted, and fractions are
  // kept. Arguments are parsed before the caller is judged: radar-1 with a null panel gets the
  // argument error, and with valid arguments the restriction.
  const std::vector<Case> cases = {
      {kM1, {{"panelLogical", -20}, {"collapsed", false}}, "ok ", 0},
      {kM1, {{"panelLogical", 25'000}, {"collapsed", false}}, "ok ", 10'000},
      {kM1, {{"panelLogical", 304}, {"collapsed", false}}, "ok ", 304},
      {kM1, {{"panelLogical", 1.5}, {"collapsed", false}}, "ok ", 1.5},
      {kM1,
       {{"label", "m2:::marketView"}, {"panelLogical", 1}, {"collapsed", false}},
       "err a window describes only itself",
       std::nullopt},
      {"m1::::r1", {{"panelLogical", 1}, {"collapsed", false}}, "err a window describes only itself", std::nullopt},
      {kM1, {{"panelLogical", "1"}, {"collapsed", false}}, "err invalid args `panelLogical`", std::nullopt},
      {kM1, {{"panelLogical", 1}, {"collapsed", nullptr}}, "err invalid args `collapsed`", std::nullopt},
      {"radar-1", {{"panelLogical", nullptr}, {"collapsed", false}}, "err invalid args `panelLogical`", std::nullopt},
      {"radar-1",
       {{"panelLogical", 1}, {"collapsed", false}},
       "err Restricted: not available to the stats window",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SetUp();
    const std::string answer = call("window_slot_hint", c.args, c.caller);
    // An accepted hint is compared only as far as its "ok ", which leaves open whether it also
    // captured.
    EXPECT_EQ(answer.substr(0, c.answer_prefix.size()), c.answer_prefix) << c.args.dump() << " " << answer;
    const auto it = s->data.panel_hints.find(c.caller);
    EXPECT_EQ(it == s->data.panel_hints.end() ? std::nullopt : std::optional(it->second.panel_logical), c.stored);
  }
}

TEST_F(RecordCommands, AnUnchangedHintCapturesOnlyWithoutAPlaceForTheseMonitors) {
  // The first hint of 0, not collapsed, is unchanged: with no place yet it captures.
  EXPECT_EQ(hint(0, false), "ok true");
  // The window now differs from the stored place, so an unwanted capture would show as x 300
  // instead of 100.
  move_to(300, 100);
  EXPECT_EQ(hint(0, false), "ok false");  // a place exists for these monitors
  EXPECT_EQ(newest_x(), 100);
  EXPECT_EQ(hint(304, false), "ok true");  // changed: captured without the panel
  // The panel's 304 px are taken off the 800 px window, which leaves 496.
  EXPECT_EQ(s->data.slots.at(1).front().width, 800 - 304);
  move_to(500, 100);
  EXPECT_EQ(hint(304, false), "ok false");
  EXPECT_EQ(hint(304, true), "ok true");  // only collapsed flipped
  EXPECT_EQ(newest_x(), 500);
  EXPECT_FALSE(hand->asked_under_lock);
}

TEST_F(RecordCommands, SortingHoldsCapturesBackForTenSeconds) {
  EXPECT_EQ(call("window_slot_sorting", {{"begin", true}}, kM1), "ok false");  // no place yet: no mark
  EXPECT_TRUE(s->data.sorting_until.empty());
  EXPECT_EQ(call("window_slot_sorting", {{"begin", false}}, kM1), "ok false");  // end without a mark captures
  EXPECT_EQ(newest_x(), 100);

  EXPECT_EQ(call("window_slot_sorting", {{"begin", true}}, kM1), "ok true");
  EXPECT_EQ(s->data.sorting_until.at(kM1), now() + kSortingMs);
  move_to(300, 100);
  // One millisecond before the deadline a record is still refused; at the deadline itself it goes
  // through.
  advance(kSortingMs - 1);
  EXPECT_EQ(call("window_slot_record", json::object(), kM1), "ok false");
  advance(1);
  EXPECT_EQ(call("window_slot_record", json::object(), kM1), "ok true");
  move_to(500, 100);
  // The deadline has passed, but the mark is still stored, so x 500 stays uncaptured. An end
  // without a mark would have captured, as it did at the start of this test.
  EXPECT_EQ(call("window_slot_sorting", {{"begin", false}}, kM1), "ok false");  // the mark goes, nothing captured
  EXPECT_TRUE(s->data.sorting_until.empty());
  EXPECT_EQ(newest_x(), 300);

  EXPECT_EQ(call("window_slot_sorting", {{"begin", true}}, "m1::::r1"), "ok false");
  EXPECT_EQ(call("window_slot_sorting", {{"label", "m2:::marketView"}, {"begin", true}}, kM1),
            "err a window sorts only itself");
  // 28 characters reach to the end of the word "for"; the rest of the message is not pinned.
  EXPECT_EQ(call("window_slot_sorting", {{"begin", "yes"}}, kM1).substr(0, 28), "err invalid args `begin` for");
  EXPECT_FALSE(hand->asked_under_lock);
}

TEST_F(RecordCommands, ReleaseDropsTheClaimHintAndMarkButKeepsThePlaces) {
  // The order matters: sorting sets its mark only once a place is stored, and a mark would hold
  // captures back, so record and hint come first.
  EXPECT_EQ(call("window_slot_record", json::object(), kM1), "ok true");
  EXPECT_EQ(hint(304, false), "ok true");
  EXPECT_EQ(call("window_slot_sorting", {{"begin", true}}, kM1), "ok true");
  // Read after the captures, so the comparison at the end shows the effect of the releases alone:
  // the counter must not move.
  const std::uint64_t generation = s->data.generation;

  EXPECT_EQ(call("window_slot_release", {{"label", "m1::::r1"}}), "ok false");
  EXPECT_EQ(call("window_slot_release", {{"label", kM1}}), "ok true");
  // The claim is already gone, so a repeated release answers false rather than an error.
  EXPECT_EQ(call("window_slot_release", {{"label", kM1}}), "ok false");
  EXPECT_TRUE(s->data.claims.empty());
  EXPECT_TRUE(s->data.panel_hints.empty());
  EXPECT_TRUE(s->data.sorting_until.empty());
  EXPECT_FALSE(s->data.slots.at(1).empty());
  EXPECT_EQ(s->data.generation, generation);
}

}  // namespace
}  // namespace zr::window_slots
