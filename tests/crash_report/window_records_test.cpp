/*
 * Exercises the window notices, from the kind derived from a label to the records and side effects
 * of each notify command. The fixture builds the command rows over a fake slot state, a set of
 * existing windows, the remembered openers and the closing set, then sends commands in the name of
 * a calling window. Tests read the results from the shared journal queue, the fake's list of steps
 * and the closing set. Since the queue and the event counter outlive a single test, the queue is
 * emptied first and counter values are compared relative to a starting point.
 */
#include "crash_report/window_records.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "commands_fixture.h"
#include "crash_report/journal_thread.h"

namespace {

using namespace zr::testing;
using zr::journal::window_kind_of_label;

// The cases fix an order of precedence. "main" must match exactly and "radar-" is a prefix; after
// those, the parts between "::::" count. Two parts, even empty ones, give singleLadder. With
// three, the middle part names the kind and an unfamiliar one gives "other", as in
// "0x1::::ladder::::77". Four parts, or a lone ":::", give marketUndock, and a label with no such
// separator is unknown. Matching is case-sensitive throughout.
TEST(WindowKind, FollowsTheLabelShapes) {
  const std::pair<std::string, const char*> cases[] = {
      {"main", "main"},
      {"mainx", "unknown"},
      {"Main", "unknown"},
      {"radar-", "radar"},
      {"radar-1", "radar"},
      {"radar", "unknown"},
      {"Radar-1", "unknown"},
      {"radar-1::::2", "radar"},  // the prefix is tried before the split
      {"0x1::::77", "singleLadder"},
      {"::::", "singleLadder"},
      {"abc::::", "singleLadder"},
      {":::::", "singleLadder"},  // an empty part and ":"
      {"0x1::::marketChartsView::::77", "marketChartsView"},
      {"0x1::::marketInsightView::::all", "marketInsightView"},
      {"0x1::::marketView::::77", "marketView"},
      {"0x1::::marketview::::77", "other"},
      {"0x1::::ladder::::77", "other"},
      {"0x1:::marketView", "marketUndock"},
      {":::marketView", "marketUndock"},
      {"0x1::::a::::b::::c", "marketUndock"},
      {"settings", "unknown"},
      {"", "unknown"},
  };
  for (const auto& [label, kind] : cases) EXPECT_EQ(window_kind_of_label(label), kind) << label;
}

// The slot state's two locks, checking that each step holds exactly its own.
struct FakeSlots final : zr::journal::SlotOpenings {
  zr::NotedMutex claims_mu;
  std::mutex openings_mu;
  std::vector<std::string> steps;
  std::optional<std::uint64_t> opened_at;
  std::uint64_t now = 1000;

  // Tells whether some thread holds the mutex. The attempt is made on a thread of its own because
  // calling try_lock on a std::mutex the caller already owns is undefined behaviour; get() waits
  // for the answer, so the caller's locks cannot change meanwhile.
  template <class Mutex>
  static bool held(Mutex& mu) {
    return std::async(std::launch::async,
                      [&mu] {
                        if (!mu.try_lock()) return true;
                        mu.unlock();
                        return false;
                      })
        .get();
  }
  // "C-" means only the claims lock is held, "-O" only the openings lock, and "CO" would show both
  // held at once.
  std::string locks() { return std::string(held(claims_mu) ? "C" : "-") + (held(openings_mu) ? "O" : "-"); }

  std::unique_lock<zr::NotedMutex> lock_claims() override { return std::unique_lock(claims_mu); }
  void confirm_claims(std::string_view label) override {
    steps.push_back("confirm " + std::string(label) + " " + locks());
  }
  std::unique_lock<std::mutex> lock_openings() override { return std::unique_lock(openings_mu); }
  void stamp_opened(std::string_view label, std::uint64_t now_ms) override {
    steps.push_back("stamp " + std::string(label) + " " + locks());
    // Only the first stamp sets the time, although each call is listed in steps.
    if (!opened_at) opened_at = now_ms;
  }
  std::uint64_t clock_ms() override { return now; }
  void mark_unopened(std::string_view label) override { steps.push_back("unopened " + std::string(label)); }
};

class WindowRecords : public ::testing::Test {
 protected:
  // Records left in the queue by an earlier test would upset the counts here.
  void SetUp() override { drain_queue(); }

  // The rows point into the fixture's members, so they must not be used after it. Without slots
  // the pointer is null, and the commands have to manage with recording alone.
  zr::cmd::RowList rows(bool with_slots = true) {
    return zr::journal::window_record_rows(
        {.slots = with_slots ? slots : nullptr,
         .window_exists = [this](std::string_view l) { return existing.count(std::string(l)) > 0; },
         .openers = &openers,
         .closing = &closing});
  }

  std::shared_ptr<FakeSlots> slots = std::make_shared<FakeSlots>();
  std::set<std::string> existing{"main", "0x1:::marketView"};
  zr::journal::WindowOpeners openers;
  zr::rules::ClosingWindows closing;
};

TEST_F(WindowRecords, AnOpeningsRecordsCountUpAndTheOpenedWindowIsConfirmedUnderOneLockAtATime) {
  Commands c(rows());
  // The counter is shared by the whole process, so the three records are expected at first, first
  // + 1 and first + 2, whatever ran before.
  const std::uint64_t first = zr::journal::WINDOW_EVENT_COUNT().load();
  const std::string label = "0x2::::77";
  for (const char* name : {"notify_window_opening", "notify_window_opened", "notify_window_opened"}) {
    const Answer a = c.call(name, {{"label", label}}, "main");
    EXPECT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text, "null");
  }
  const auto queued = drain_queue();
  ASSERT_EQ(queued.size(), 3u);
  const char* phases[] = {"opening", "opened", "opened"};
  for (std::size_t i = 0; i < queued.size(); ++i) {
    EXPECT_EQ(queued[i]["k"], "win");
    EXPECT_EQ(queued[i]["w"], first + i);
    EXPECT_EQ(queued[i]["kind"], "singleLadder");
    EXPECT_EQ(queued[i]["ph"], phases[i]);
    EXPECT_TRUE(queued[i]["alive"].is_null());
    EXPECT_TRUE(queued[i].contains("t") && queued[i].contains("sid"));
    EXPECT_EQ(queued[i].dump().find(label), std::string::npos);  // the label never leaves
  }
  // The second opened stamps again, but the first time stands.
  EXPECT_EQ(slots->steps, (std::vector<std::string>{"confirm " + label + " C-", "stamp " + label + " -O",
                                                    "confirm " + label + " C-", "stamp " + label + " -O"}));
  EXPECT_EQ(slots->opened_at, 1000u);
}

TEST_F(WindowRecords, AFailedOpeningIsRecordedBeforeItsClaimsGoAndWithoutSlotsOnlyRecorded) {
  for (bool with_slots : {true, false}) {
    SCOPED_TRACE(with_slots);
    slots->steps.clear();
    Commands c(rows(with_slots));
    c.call("notify_window_opening", {{"label", "0x3::::1"}}, "main");
    // Throws away the opening record, so that the single one counted below is the failure.
    drain_queue();
    EXPECT_TRUE(c.call("notify_window_open_failed", {{"label", "0x3::::1"}}, "main").ok);
    const auto queued = drain_queue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]["ph"], "open-failed");
    EXPECT_EQ(slots->steps, with_slots ? std::vector<std::string>{"unopened 0x3::::1"} : std::vector<std::string>{});
    // The opening is over: a late opened notice is not taken.
    c.call("notify_window_opened", {{"label", "0x3::::1"}}, "main");
    EXPECT_TRUE(drain_queue().empty());
  }
}

// Each closing notice writes its own record, yet the set holds the label once: a single closed
// notice is enough to clear it after two closings.
TEST_F(WindowRecords, ClosingTwiceKeepsOneEntryAndClosedTakesItOutWithoutARecord) {
  Commands c(rows());
  const std::string label = "0x1:::marketView";
  c.call("notify_window_closing", {{"label", label}}, label);
  c.call("notify_window_closing", {{"label", label}}, label);
  EXPECT_TRUE(closing.contains(label));
  const auto queued = drain_queue();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0]["ph"], "closing");
  EXPECT_EQ(queued[0]["kind"], "marketUndock");
  EXPECT_TRUE(c.call("notify_window_closed", {{"label", label}}, label).ok);
  EXPECT_FALSE(closing.contains(label));
  EXPECT_TRUE(drain_queue().empty());
}

TEST_F(WindowRecords, AnnouncementsAWindowMayNotMakeAndStatsWindowsChangeNothing) {
  Commands c(rows());
  // main announced the opening of this one.
  c.call("notify_window_opening", {{"label", "0x4::::1"}}, "main");
  // Clears the traces of the setup call, so the empty checks at the end speak only for the refused
  // notices.
  drain_queue();
  slots->steps.clear();
  struct Case {
    const char* name;
    const char* label;
    const char* caller;
  };
  const Case refused[] = {
      {"notify_window_closing", "main", "0x1:::marketView"},  // another window's label
      {"notify_window_closing", "0x9::::1", "0x1:::marketView"},
      {"notify_window_opening", "main", "0x1:::marketView"},  // names a window that exists
      {"notify_window_opening", "0x1:::marketView", "main"},
      {"notify_window_opened", "0x4::::1", "0x1:::marketView"},  // not its opener
      {"notify_window_open_failed", "0x4::::1", "0x1:::marketView"},
      {"notify_window_opened", "0x5::::1", "main"},      // nobody announced it
      {"notify_window_opening", "0x6::::1", "radar-1"},  // stats windows do nothing
      {"notify_window_closing", "radar-1", "radar-1"},
  };
  // Put in beforehand so that a closed notice from the stats window would show: if it were obeyed,
  // "main" would be gone from the set.
  closing.add("main");
  for (const auto& r : refused) {
    SCOPED_TRACE(std::string(r.name) + " " + r.label + " from " + r.caller);
    // A refusal is silent: the caller gets the same successful "null" as for an accepted notice,
    // so only the state checked afterwards tells them apart.
    const Answer a = c.call(r.name, {{"label", r.label}}, r.caller);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.text, "null");
  }
  const Answer from_stats = c.call("notify_window_closed", {{"label", "main"}}, "radar-1");
  EXPECT_EQ(from_stats.text, "null");
  EXPECT_TRUE(closing.contains("main"));
  EXPECT_FALSE(closing.contains("0x9::::1"));
  EXPECT_FALSE(closing.contains("radar-1"));
  EXPECT_TRUE(drain_queue().empty());
  EXPECT_TRUE(slots->steps.empty());
  // main may close any window.
  c.call("notify_window_closing", {{"label", "0x1:::marketView"}}, "main");
  EXPECT_TRUE(closing.contains("0x1:::marketView"));
}

TEST_F(WindowRecords, AMissingOrMistypedLabelIsTheArgumentErrorAndChangesNothing) {
  Commands c(rows());
  // Absent, null and numeric labels all have to end in the same error, before anything is queued.
  for (const json& args : {json::object(), json{{"label", nullptr}}, json{{"label", 7}}}) {
    const Answer a = c.call("notify_window_closing", args, "main");
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.text.find("invalid args `label` for command `notify_window_closing`"), std::string::npos) << a.text;
  }
  EXPECT_TRUE(drain_queue().empty());
}

TEST_F(WindowRecords, AFullQueueDropsTheRecordButTheCommandStillActs) {
  Commands c(rows());
  // Fills the queue to its last place, so the next record has nowhere to go.
  for (std::size_t i = 0; i < zr::journal::kQueueCapacity; ++i) ASSERT_TRUE(test_queue()->offer(json{{"k", "filler"}}));
  const std::uint64_t before = zr::journal::WINDOW_EVENT_COUNT().load();
  EXPECT_EQ(c.call("notify_window_closing", {{"label", "main"}}, "main").text, "null");
  EXPECT_TRUE(closing.contains("main"));
  drain_queue();
  c.call("notify_window_closed", {{"label", "main"}}, "main");
  c.call("notify_window_closing", {{"label", "main"}}, "main");
  const auto queued = drain_queue();
  ASSERT_EQ(queued.size(), 1u);
  // A number is used up even when its record is dropped. With before at 40, the lost closing takes
  // 40, the closed notice takes none, and the next closing is written as 41.
  EXPECT_EQ(queued[0]["w"], before + 1);  // "w" shows the lost record's gap
}

}  // namespace
