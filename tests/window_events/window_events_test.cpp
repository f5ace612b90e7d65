/*
 * Feeds window events to WindowEvents through ports that write each step into one shared log, then
 * compares that log with the expected order. A test sets up fixture state such as closing marks
 * and the live count, builds a handler over it and sends the events in. The stop of a window's
 * streams runs on the runtime's own thread, so a test waits for it with stop_for before it reads
 * the log. One test puts a real slot store behind the handler instead and looks at the store's
 * claims and openings.
 */
#include "main/window_events.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "common/async/runtime.h"
#include "main/app_commands.h"
#include "main/slot_window_events.h"

namespace zr::app {
namespace {

using shell::WindowEvent;

// One log of every step, in the order the handler took them.
struct Log {
  // Steps come from the test thread and, for the stream stop, from the runtime's thread, so both
  // methods take this lock.
  std::mutex mu;
  std::vector<std::string> steps;
  void add(std::string s) {
    std::lock_guard lock(mu);
    steps.push_back(std::move(s));
  }
  // Hands out a copy made under the lock, so a later add cannot change what a test is comparing.
  std::vector<std::string> taken() {
    std::lock_guard lock(mu);
    return steps;
  }
};

struct FakeSlots final : WindowSlotsPort {
  Log& log;
  explicit FakeSlots(Log& l) : log(l) {}
  void record_slot_place(std::string_view label, bool placed) override {
    log.add("place " + std::string(label) + (placed ? " placed" : " unplaced"));
  }
  void release_slot_claim(std::string_view label) override { log.add("release " + std::string(label)); }
  void forget_opening_state(std::string_view label) override { log.add("forget " + std::string(label)); }
};

struct FakeJournal final : WindowJournalPort {
  Log& log;
  const rules::ClosingWindows& closing;
  std::string label;  // whose closing mark is looked at
  FakeJournal(Log& l, const rules::ClosingWindows& c) : log(l), closing(c) {}
  void record_window_event(std::string_view kind, std::string_view phase, std::optional<std::size_t> alive) override {
    // The closing set is looked up during the call, so the " closing" suffix shows that the mark
    // was still there when the event was journaled.
    log.add("journal " + std::string(kind) + " " + std::string(phase) + " " +
            (alive ? std::to_string(*alive) : "none") + (closing.contains(label) ? " closing" : ""));
  }
};

struct WindowEventsTest : ::testing::Test {
  Log log;
  rules::MainWindowGone gone;
  rules::ClosingWindows closing;
  journal::WindowOpeners openers;
  // The fakes keep references to log and closing, which therefore have to be declared above them.
  std::shared_ptr<FakeSlots> slots = std::make_shared<FakeSlots>(log);
  std::shared_ptr<FakeJournal> journal = std::make_shared<FakeJournal>(log, closing);
  std::size_t live = 2;
  async::Runtime runtime{async::Runtime::Options{.io_threads = 1, .blocking_threads = 1, .on_start = {}}};
  std::mutex stops_mu;
  // Each stop that starts fulfils the next promise in turn; a fifth start in one test would throw
  // from at().
  std::vector<std::promise<std::string>> stops{4};
  std::size_t stops_started = 0;

  // The stand-in stream stop: records that it started, for which scope, and
  // whether the label had already left the closing set.
  StopClosedWindowStreams stop_streams() {
    return [this](std::string label) -> boost::asio::awaitable<void> {
      std::lock_guard lock(stops_mu);
      // Logged before the promise is set, so a test that has waited on the promise finds this
      // entry in the log.
      log.add("stop " + label + (closing.contains(label) ? " closing" : ""));
      stops.at(stops_started++).set_value(label);
      co_return;
    };
  }

  WindowEvents handler(bool with_slots = true) {
    return WindowEvents(WindowEventDeps{
        .slots = with_slots ? slots : nullptr,
        .journal = journal,
        .live_windows = [this] { return live; },
        .runtime = &runtime,
        .stop_streams = stop_streams(),
        .main_gone = gone,
        .closing = closing,
        .openers = openers,
    });
  }

  // A promise gives out its future once, so each index can be asked for only once per test. The
  // time limit turns a stop that never starts into a plain mismatch.
  std::string stop_for(std::size_t i) {
    auto f = stops.at(i).get_future();
    if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return "never started";
    return f.get();
  }
};

TEST_F(WindowEventsTest, DestroyingAMarketWindowCleansUpInOrder) {
  const std::string label = "0x12__dot__3:::marketView";
  closing.add(label);
  // A second mark shows that only the destroyed window's own mark is taken away.
  closing.add("other:::marketView");
  journal->label = label;
  auto events = handler();
  events.on_window_event(label, WindowEvent::Destroyed);

  // Without this wait the log could be read before the runtime's thread has added the stop entry.
  EXPECT_EQ(stop_for(0), label);
  EXPECT_EQ(log.taken(), (std::vector<std::string>{
                             "release " + label,
                             "forget " + label,
                             // Journaled while still marked closing; the stop starts after the mark is gone.
                             "journal marketUndock destroyed 2 closing",
                             "stop " + label,
                         }));
  EXPECT_FALSE(closing.contains(label));
  EXPECT_TRUE(closing.contains("other:::marketView"));
  EXPECT_FALSE(gone.is_set());
}

// The store's own port: both steps take their locks themselves, so the
// handler must hold none of them (a held openings lock would never return).
TEST_F(WindowEventsTest, DestroyedReleasesTheClaimAndForgetsTheOpeningOfTheStore) {
  const std::string label = "m::::7";
  auto store = std::make_shared<window_slots::WindowSlots>();
  store->data.claims[3] = window_slots::ClaimRecord{label, {}};
  // The neighbour's claim and opening must both survive, which shows that the cleanup goes by
  // label.
  store->data.claims[4] = window_slots::ClaimRecord{"m::::8", {}};
  store->openings[label] = window_slots::OpeningState{};
  store->openings["m::::8"] = window_slots::OpeningState{};
  auto events = WindowEvents(WindowEventDeps{.slots = slot_window_events_port(store, nullptr),
                                             .journal = nullptr,
                                             .live_windows = {},
                                             .runtime = nullptr,
                                             .stop_streams = {},
                                             .main_gone = gone,
                                             .closing = closing,
                                             .openers = openers});
  // Run on another thread so that this one can time the wait and report a lock that never came
  // free.
  auto done = std::async(std::launch::async, [&] { events.on_window_event(label, WindowEvent::Destroyed); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "a slot lock was held";
  EXPECT_FALSE(window_slots::label_has_slot(*store, label));
  EXPECT_TRUE(window_slots::label_has_slot(*store, "m::::8"));
  EXPECT_FALSE(store->openings.contains(label));
  EXPECT_TRUE(store->openings.contains("m::::8"));
}

TEST_F(WindowEventsTest, WithoutSlotStateTheOtherStepsStillRun) {
  // Zero is still a count: the journal has to receive an optional holding 0, logged as "0" and not
  // as "none".
  live = 0;
  auto events = handler(/*with_slots=*/false);
  // A window that never subscribed gets its stop task all the same.
  events.on_window_event("radar-7", WindowEvent::Moved);
  events.on_window_event("radar-7", WindowEvent::Destroyed);
  EXPECT_EQ(stop_for(0), "radar-7");
  EXPECT_EQ(log.taken(), (std::vector<std::string>{"journal radar destroyed 0", "stop radar-7"}));
}

TEST_F(WindowEventsTest, DestroyingMainClosesTheMainRule) {
  const cmd::Row* row = nullptr;
  cmd::CommandTable table = app::command_table_rows();
  // The row points into table, so table has to live as long as the row is used.
  row = table.find(cmd::CommandId::signer_load);
  ASSERT_NE(row, nullptr);
  rules::WindowRules window_rules(rules::PageTrust::AppOnly, gone);
  const shell::Caller main{"main", "zentavrill://app/index.html", {}};
  const json::Value payload = {{"privateKey", "k"}};
  const cmd::Args args(payload, row->args);
  const cmd::Call call{cmd::CommandId::signer_load, main, args, window_rules};

  // An empty result means the call is allowed. The same call is refused below, so the difference
  // comes from the destroyed event alone.
  EXPECT_FALSE(row->rule(call).has_value());
  auto events = handler();
  events.on_window_event("main", WindowEvent::Destroyed);
  EXPECT_TRUE(gone.is_set());
  const auto refused = row->rule(call);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->error(), "Restricted to main window");
  EXPECT_EQ(stop_for(0), "main");
}

TEST_F(WindowEventsTest, PlaceEventsRecordUnplacedAndTheRestChangeNothing) {
  const std::string label = "m::::42";
  closing.add(label);
  auto events = handler();
  for (WindowEvent e : {WindowEvent::Focused, WindowEvent::ThemeChanged, WindowEvent::DragDrop})
    events.on_window_event(label, e);
  EXPECT_TRUE(log.taken().empty());
  for (WindowEvent e :
       {WindowEvent::Resized, WindowEvent::Moved, WindowEvent::CloseRequested, WindowEvent::ScaleFactorChanged})
    events.on_window_event(label, e);
  // Four events give four equal entries, each with placed passed as false.
  EXPECT_EQ(log.taken(), std::vector<std::string>(4, "place " + label + " unplaced"));
  // A close request is only recorded: nothing of the window is torn down.
  EXPECT_TRUE(closing.contains(label));
  // The runtime starts with its first piece of work, so this shows that none of the seven events
  // launched a stream stop.
  EXPECT_FALSE(runtime.started());

  auto bare = handler(/*with_slots=*/false);
  bare.on_window_event(label, WindowEvent::Moved);
  // Still the four entries from before: without a slots port the move adds nothing.
  EXPECT_EQ(log.taken().size(), 4u);
}

}  // namespace
}  // namespace zr::app
