#include "main/slot_openings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "crash_report/commands_fixture.h"
#include "crash_report/lifecycle.h"
#include "window_slots/slot_document.h"
#include "window_slots/slot_fixtures.h"

namespace zr::app {
namespace {

using namespace std::chrono_literals;
using window_slots::ClaimRecord;
using window_slots::PendingClaim;

constexpr const char* kNew = "0x2:::marketView";
constexpr const char* kOld = "0x1:::marketView";

// A claim not yet confirmed, made at 0 on the slot clock.
ClaimRecord pending_claim(std::string label, std::optional<std::string> inherited_from = std::nullopt) {
  PendingClaim p;
  p.inherited_from = std::move(inherited_from);
  p.deadline_ms = 20'000;
  return ClaimRecord{std::move(label), p};
}

// The lifecycle commands over a real slot store, as the program joins them.
class SlotOpenings : public window_slots::fixtures::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    slots = store();  // saves into the folder SetUp made
    testing::drain_queue();
  }

  testing::Commands commands() {
    return testing::Commands(journal::window_record_rows({
        .slots = slot_openings_of(
            slots, [this] { return open; }, closing),
        .window_exists = [this](std::string_view l) { return open.contains(l); },
        .openers = &openers,
        .closing = &closing,
    }));
  }

  std::shared_ptr<window_slots::WindowSlots> slots;
  std::set<std::string, std::less<>> open{"main", kOld};
  journal::WindowOpeners openers;
  rules::ClosingWindows closing;
};

TEST_F(SlotOpenings, AnOpenedWindowsClaimsAreConfirmedAndItsOpeningStampedOnce) {
  slots->data.claims[3] = pending_claim(kNew);
  slots->data.claims[4] = pending_claim("0x3:::marketView");
  slots->openings[kNew] = {};
  clock_->advance(250ms);
  auto c = commands();
  ASSERT_TRUE(c.call("notify_window_opening", {{"label", kNew}}, "main").ok);
  ASSERT_TRUE(c.call("notify_window_opened", {{"label", kNew}}, "main").ok);
  EXPECT_FALSE(slots->data.claims.at(3).pending);
  EXPECT_TRUE(slots->data.claims.at(4).pending);  // another window's claim waits on
  EXPECT_EQ(slots->openings.at(kNew).seen_at, 250u);
  // A second notice leaves the first time standing.
  clock_->advance(100ms);
  ASSERT_TRUE(c.call("notify_window_opened", {{"label", kNew}}, "main").ok);
  EXPECT_EQ(slots->openings.at(kNew).seen_at, 250u);
}

TEST_F(SlotOpenings, AFailedOpeningUndoesItsClaimAndOpeningAndGivesTheSlotBackToALiveWindow) {
  struct Case {
    const char* name;
    bool old_closing;
    std::optional<std::string> slot_holder;  // who holds slot 3 afterwards
  };
  const Case cases[] = {
      {"taken-over window still open", false, kOld},
      {"taken-over window closing", true, std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    closing.forget(kOld);
    if (k.old_closing) closing.add(kOld);
    slots->data.claims.clear();
    slots->data.claims[3] = pending_claim(kNew, kOld);
    slots->openings[kNew] = {};
    auto c = commands();
    ASSERT_TRUE(c.call("notify_window_opening", {{"label", kNew}}, "main").ok);
    ASSERT_TRUE(c.call("notify_window_open_failed", {{"label", kNew}}, "main").ok);
    const auto held = slots->data.claims.find(3);
    if (k.slot_holder) {
      ASSERT_NE(held, slots->data.claims.end());
      EXPECT_EQ(held->second.label, *k.slot_holder);
      EXPECT_FALSE(held->second.pending);
    } else {
      EXPECT_EQ(held, slots->data.claims.end());
    }
    EXPECT_FALSE(slots->openings.contains(kNew));  // no window of that label exists
  }
}

TEST_F(SlotOpenings, TheExitFlushWritesTheSlotsFileBeforeTheRunEnds) {
  testing::test_journal();  // the exit record goes to a folder of its own
  window_slots::SlotPlace place;
  place.x = 40;
  place.width = 800;
  place.height = 600;
  slots->data.slots[7] = {place};
  slots->data.generation = 1;
  journal::RunFlags flags;
  journal::on_run_event(journal::RunEvent::Exit, slots_exit_flush(slots), flags);
  const auto on_disk = window_slots::load_window_slots(read("window-slots.json"));
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->slots.at(7).at(0).x, 40);
  EXPECT_TRUE(flags.exit_recorded);
  // Without a store the flush has nothing to save and says so.
  EXPECT_FALSE(slots_exit_flush(nullptr)());
}

}  // namespace
}  // namespace zr::app
