#include "window_slots/screens_watch.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_windows.h"
#include "slot_fixtures.h"
#include "window_slots/place_record.h"
#include "window_slots/replan.h"
#include "window_slots/slot_keys.h"

namespace zr::window_slots {
namespace {

using fixtures::at;
using fixtures::FakeWindows;
using fixtures::live;
using namespace std::chrono_literals;

const std::string kM1 = "m1:::marketView";
const std::string kM2 = "m2:::marketView";

// The watcher on the test thread. Holding the main context makes the test
// thread the main thread: a post runs its probe at once, as the event loop
// would between two rounds. Each sleep moves the manual clock, then lets the
// test change the monitors for the next probe; the poster closes after
// `rounds` sleeps, so the post of that round is refused and the loop ends.
class ScreensWatchTest : public fixtures::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    s = store();
    port = std::make_unique<FakeWindows>(*s);
    s->data.claims[1] = ClaimRecord{kM1, std::nullopt};
    s->data.claims[2] = ClaimRecord{kM2, std::nullopt};
    port->windows[kM1] = at(100, 100);
    port->windows[kM2] = at(2020, 150);
    port->windows["main"] = at(0, 0);  // holds no slot
    s->data.layout_watch.stable_key = current_layout_key(port->monitors);
    s->data.current_screens = port->monitors;
  }

  struct Run {
    std::vector<std::chrono::milliseconds> sleeps;
    std::vector<std::size_t> rounds_with_save;  // the rounds whose probe requested a save
    int probes = 0;
  };

  Run watch(std::size_t rounds, const std::function<void(std::size_t round)>& before_probe, bool main_thread = true,
            std::shared_ptr<WindowSlots> held = nullptr) {
    Run run;
    auto poster = std::make_shared<async::MainThreadPoster>();
    std::weak_ptr<WindowSlots> weak = held ? held : s;
    held.reset();
    ScreensWatch w{
        .slots = weak,
        .poster = poster,
        .probe =
            [&run, weak, this] {
              ++run.probes;
              probe_screens(weak, *port, [this] { return port->monitors; });
            },
        .sleep =
            [&](std::chrono::milliseconds d) {
              if (s->save.dirty) run.rounds_with_save.push_back(run.sleeps.size());
              s->save.dirty = false;
              run.sleeps.push_back(d);
              clock_->advance(d);
              if (run.sleeps.size() == rounds) {
                if (!main_thread)
                  while (g_main_context_iteration(nullptr, FALSE)) {
                  }
                poster->close();
                return;
              }
              if (before_probe) before_probe(run.sleeps.size());
            },
    };
    if (main_thread) g_main_context_acquire(nullptr);
    watch_screens(w);
    if (main_thread) g_main_context_release(nullptr);
    return run;
  }

  std::shared_ptr<WindowSlots> s;
  std::unique_ptr<FakeWindows> port;
};

std::vector<std::chrono::milliseconds> periods(std::initializer_list<std::pair<int, std::chrono::milliseconds>> runs) {
  std::vector<std::chrono::milliseconds> out;
  for (const auto& [count, d] : runs) out.insert(out.end(), static_cast<std::size_t>(count), d);
  return out;
}

TEST_F(ScreensWatchTest, ANewMonitorSettlesOnTheShortPeriodThenEveryWindowIsCaptured) {
  const auto both = port->monitors;
  const auto three = std::vector<ScreenInfo>{both[0], both[1], live("DVI", 3840, 0)};
  const Run run = watch(11, [&](std::size_t round) {
    if (round == 1) port->monitors = three;  // first seen by the probe after the first sleep
  });
  // 1,500 ms, then 250 ms while the set settles for 2,000 ms, then 1,500 ms.
  EXPECT_EQ(run.sleeps, periods({{1, 1500ms}, {8, 250ms}, {2, 1500ms}}));
  EXPECT_EQ(s->data.layout_watch.stable_key, current_layout_key(three));
  EXPECT_FALSE(s->data.layout_watch.candidate_key);
  // The settled probe (after the ninth sleep, 2,000 ms on) captured both slotted windows on
  // the new layout, asked nothing of the window without a slot, and only that
  // round saved.
  for (std::uint32_t slot : {1u, 2u}) {
    ASSERT_FALSE(s->data.slots[slot].empty()) << slot;
    EXPECT_EQ(s->data.slots[slot][0].layout, current_layout_key(three)) << slot;
  }
  EXPECT_EQ(s->data.slots[2][0].screen->name, "HDMI");
  EXPECT_EQ(port->asked, (std::map<std::string, int>{{kM1, 1}, {kM2, 1}}));
  EXPECT_EQ(run.rounds_with_save, std::vector<std::size_t>{9});
  EXPECT_FALSE(port->queried_under_lock);
}

TEST_F(ScreensWatchTest, ProbesThatChangeNoKeyKeepTheLongPeriod) {
  struct Case {
    const char* name;
    std::function<void(std::vector<ScreenInfo>&)> change;
  };
  const std::vector<Case> cases = {
      {"positions alone", [](auto& m) { m[1].y = 200, m[1].work_y = 200; }},
      {"enumeration order alone", [](auto& m) { std::swap(m[0], m[1]); }},
      {"nothing", [](auto&) {}},
  };
  for (const Case& c : cases) {
    SetUp();
    auto changed = port->monitors;
    c.change(changed);
    const auto generation = s->data.generation;
    const Run run = watch(3, [&](std::size_t) { port->monitors = changed; });
    EXPECT_EQ(run.sleeps, periods({{3, 1500ms}})) << c.name;
    EXPECT_TRUE(port->asked.empty()) << c.name;
    EXPECT_EQ(s->data.generation, generation) << c.name;
    EXPECT_TRUE(run.rounds_with_save.empty()) << c.name;
    // The stored list follows the probe all the same.
    EXPECT_TRUE(screen_infos_equal(*s->data.current_screens, changed)) << c.name;
  }
}

TEST_F(ScreensWatchTest, NoMonitorsChangeNothingAndTheShortPeriodStays) {
  const auto both = port->monitors;
  const auto one = std::vector<ScreenInfo>{both[0]};
  const Run run = watch(5, [&](std::size_t round) { port->monitors = round == 1 ? one : std::vector<ScreenInfo>{}; });
  EXPECT_EQ(run.sleeps, periods({{1, 1500ms}, {4, 250ms}}));
  EXPECT_EQ(s->data.layout_watch.stable_key, current_layout_key(both));
  EXPECT_EQ(s->data.layout_watch.candidate_key, current_layout_key(one));
  EXPECT_TRUE(screen_infos_equal(*s->data.current_screens, both));
  EXPECT_TRUE(port->asked.empty());
}

TEST_F(ScreensWatchTest, AGoneStoreKeepsTheLongPeriodAndItsProbesDoNothing) {
  auto gone = std::make_shared<WindowSlots>();
  gone->data.layout_watch.candidate_key = "X:1x1@1";  // would ask for the short period
  const Run run = watch(3, {}, true, std::move(gone));
  EXPECT_EQ(run.sleeps, periods({{3, 1500ms}}));
  EXPECT_EQ(run.probes, 2);
  EXPECT_TRUE(port->asked.empty());
}

TEST_F(ScreensWatchTest, APosterThatNeverRunsGetsOnePostPerRound) {
  // Not the main thread: the probes queue until the context is run, and the
  // watcher never waits for them.
  const Run run = watch(4, {}, /*main_thread=*/false);
  EXPECT_EQ(run.sleeps, periods({{4, 1500ms}}));
  EXPECT_EQ(run.probes, 3);
}

TEST_F(ScreensWatchTest, ARefusedPostEndsTheLoop) {
  const Run run = watch(1, {});
  EXPECT_EQ(run.sleeps, periods({{1, 1500ms}}));
  EXPECT_EQ(run.probes, 0);
}

// A window event records a place on the main thread while the watcher's
// probes re-plan on another: both take the data lock only for short steps,
// so neither waits on the other for long.
TEST(SlotLocks, ARecordWhileAnotherThreadSetsScreensEnds) {
  auto s = std::make_shared<WindowSlots>();
  s->clock = std::make_shared<fixtures::ManualSlotsClock>();
  FakeWindows port(*s);
  s->data.claims[1] = ClaimRecord{kM1, std::nullopt};
  port.windows[kM1] = at(100, 100);
  const auto both = port.monitors;
  const auto one = std::vector<ScreenInfo>{both[0]};
  std::atomic<bool> stop{false};
  auto other = std::async(std::launch::async, [&] {
    for (std::uint64_t t = 0; !stop; t += 500) {
      const auto& set = (t / 2500) % 2 ? one : both;
      std::lock_guard lock(s->data_lock);
      (void)set_screens(s->data, current_layout_key(set), set, t);
    }
  });
  auto records = std::async(std::launch::async, [&] {
    for (int i = 0; i < 200; ++i) {
      port.windows[kM1]->x = 100 + i;
      (void)record_slot_place(s, port, kM1, false);
    }
  });
  const bool ended = records.wait_for(60s) == std::future_status::ready;
  stop = true;
  other.wait();
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace zr::window_slots
