#include "window_slots/place_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fake_windows.h"
#include "slot_fixtures.h"
#include "window_slots/place_record.h"
#include "window_slots/screen_choice.h"

namespace zr::window_slots {
namespace {

using fixtures::at;
using fixtures::FakeWindows;
using fixtures::live;
using fixtures::saved;
using namespace std::chrono_literals;

constexpr std::string_view kLabel = "m1:::marketView";
const std::string kKey = "DP:1920x1080@1|HDMI:1920x1080@1";

SlotPlace remembered(const ScreenDesc& screen, double dx, double dy, std::string layout, double at_ms, double w = 800,
                     double h = 600) {
  SlotPlace p;
  p.x = screen.x + dx;
  p.y = screen.y + dy;
  p.width = w;
  p.height = h;
  p.screen = screen;
  p.dx = dx;
  p.dy = dy;
  p.layout = std::move(layout);
  p.at = at_ms;
  return p;
}

class PlaceCapture : public fixtures::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    s = store();
    port = std::make_unique<FakeWindows>(*s);
    s->data.claims[1] = ClaimRecord{std::string(kLabel), std::nullopt};
    // The monitors have settled already.
    s->data.layout_watch.stable_key = kKey;
    s->data.current_screens = port->monitors;
  }
  CaptureResult capture(bool placed = false) {
    s->save.dirty = false;
    return capture_window_place(s, *port, kLabel, placed);
  }
  const std::vector<SlotPlace>& places() { return s->data.slots[1]; }

  std::shared_ptr<WindowSlots> s;
  std::unique_ptr<FakeWindows> port;
};

TEST_F(PlaceCapture, WhatIsStored) {
  const ScreenDesc dp = saved("DP", 0, 0);
  const ScreenDesc hdmi = saved("HDMI", 1920, 0);
  const SlotPlace on_dp = remembered(dp, 100, 50, kKey, 20);
  const SlotPlace other_set = remembered(saved("X", 0, 0, 800, 600), 0, 0, "X:800x600@1", 10, 400, 300);
  SlotPlace renamed = remembered(saved("A", 0, 0), 10, 10, "A:1920x1080@1|B:1920x1080@1", 15);
  renamed.arrangement = std::vector<ScreenDesc>{saved("A", 0, 0), saved("B", 1920, 0)};
  shell::WindowGeometry maximized_on_hdmi = at(1920, 0, 1920, 1080);
  maximized_on_hdmi.maximized = true;
  shell::WindowGeometry hidden = at(2020, 150);
  hidden.visible = false;
  shell::WindowGeometry minimized = at(2020, 150);
  minimized.minimized = true;

  struct Case {
    const char* name;
    std::vector<SlotPlace> stored;
    std::optional<shell::WindowGeometry> window;
    bool placed;
    std::optional<PanelHint> hint;
    bool closing;
    // The new first place (x, y, width, height, maximised, screen name), or
    // none when nothing is stored.
    std::optional<std::tuple<double, double, double, double, bool, std::string>> expect;
    std::size_t expect_count;
  };
  using T = std::tuple<double, double, double, double, bool, std::string>;
  std::vector<SlotPlace> seven;
  for (int i = 0; i < 7; ++i)
    seven.push_back(remembered(saved("Z" + std::to_string(i), 0, 0, 800, 600), 0, 0,
                               "Z" + std::to_string(i) + ":800x600@1", 10 - i, 400, 300));
  const Case cases[] = {
      {"moved to the other monitor: the other set's place kept",
       {on_dp, other_set},
       at(2020, 150),
       false,
       {},
       false,
       T{2020, 150, 800, 600, false, "HDMI"},
       2},
      {"the side panel comes off: 1,400 - 300 x 1.5",
       {},
       at(100, 100, 1400, 700, 1.5),
       false,
       PanelHint{300, false},
       false,
       T{100, 100, 950, 700, false, "DP"},
       1},
      {"maximised: the remembered place on that monitor",
       {remembered(hdmi, 300, 200, kKey, 20)},
       maximized_on_hdmi,
       false,
       {},
       false,
       T{2220, 200, 800, 600, true, "HDMI"},
       1},
      {"maximised: the reference's size fitted into that monitor",
       {on_dp},
       maximized_on_hdmi,
       false,
       {},
       false,
       T{2020, 50, 800, 600, true, "HDMI"},
       1},
      {"maximised: the whole work area without a place",
       {},
       maximized_on_hdmi,
       false,
       {},
       false,
       T{1920, 0, 1920, 1080, true, "HDMI"},
       1},
      {"collapsed: own position, the newest size",
       {remembered(dp, 0, 0, kKey, 5, 1000, 700)},
       at(300, 100),
       false,
       PanelHint{0, true},
       false,
       T{300, 100, 1000, 700, false, "DP"},
       1},
      {"collapsed without a place", {}, at(300, 100), false, PanelHint{0, true}, false, std::nullopt, 0},
      {"parked at x -30000", {}, at(-30000, 100), false, {}, false, std::nullopt, 0},
      {"x -29999 is captured", {}, at(-29999, 100), false, {}, false, T{-29999, 100, 800, 600, false, "DP"}, 1},
      {"parked at y -30000", {}, at(100, -30000), false, {}, false, std::nullopt, 0},
      {"hidden", {}, hidden, false, {}, false, std::nullopt, 0},
      {"hidden but placed", {}, hidden, true, {}, false, T{2020, 150, 800, 600, false, "HDMI"}, 1},
      {"minimised, even placed", {}, minimized, true, {}, false, std::nullopt, 0},
      {"closing", {}, at(2020, 150), false, {}, true, std::nullopt, 0},
      {"unreadable", {}, std::nullopt, false, {}, false, std::nullopt, 0},
      {"zero size", {}, at(10, 10, 0, 600), false, {}, false, std::nullopt, 0},
      {"99 px high", {}, at(10, 10, 800, 99), false, {}, false, std::nullopt, 0},
      {"99 px wide after the panel", {}, at(10, 10, 399, 600), false, PanelHint{300, false}, false, std::nullopt, 0},
      {"a place on the same monitors under old names is replaced",
       {renamed},
       at(10, 10),
       false,
       {},
       false,
       T{10, 10, 800, 600, false, "DP"},
       1},
      {"at most 6 places", seven, at(10, 10), false, {}, false, T{10, 10, 800, 600, false, "DP"}, 6},
  };
  for (const Case& c : cases) {
    s->data.slots[1] = c.stored;
    s->data.panel_hints.clear();
    if (c.hint) s->data.panel_hints[std::string(kLabel)] = *c.hint;
    port->windows[std::string(kLabel)] = c.window;
    port->closing.clear();
    if (c.closing) port->closing.insert(std::string(kLabel));
    const auto gen = s->data.generation;
    const auto got = capture(c.placed);
    EXPECT_EQ(got.stored, c.expect.has_value()) << c.name;
    EXPECT_FALSE(got.screens_changed) << c.name;
    EXPECT_EQ(s->save.dirty, c.expect.has_value()) << c.name;  // a save requested exactly when stored
    EXPECT_EQ(s->data.generation, gen + (c.expect ? 1 : 0)) << c.name;
    if (!c.expect) continue;
    ASSERT_EQ(places().size(), c.expect_count) << c.name;
    const SlotPlace& p = places()[0];
    EXPECT_EQ((T{p.x, p.y, p.width, p.height, p.maximized, p.screen ? p.screen->name.value_or("") : ""}), *c.expect)
        << c.name;
    EXPECT_EQ(p.layout, kKey) << c.name;
    EXPECT_EQ(p.at, clock_->wall) << c.name;
    ASSERT_TRUE(p.arrangement) << c.name;
    EXPECT_EQ(p.arrangement->size(), 2u) << c.name;
    EXPECT_EQ(*p.dx, p.x - p.screen->x) << c.name;
  }
  EXPECT_EQ(s->data.slots[1][1].layout, "Z0:800x600@1");  // the newest of the older ones first
  EXPECT_FALSE(port->queried_under_lock);
}

TEST_F(PlaceCapture, AnUnmovedWindowStoresNothingLater) {
  port->windows[std::string(kLabel)] = at(2020, 150);
  ASSERT_TRUE(capture().stored);
  const auto gen = s->data.generation;
  clock_->wall += 60'000;
  clock_->advance(60s);
  EXPECT_FALSE(capture().stored);
  EXPECT_FALSE(s->save.dirty);
  EXPECT_EQ(s->data.generation, gen);
  EXPECT_EQ(places()[0].at, 1.7e12);
  // A window without a slot is never asked.
  port->windows.clear();
  s->data.claims.clear();
  EXPECT_FALSE(capture().stored);
}

TEST_F(PlaceCapture, NothingWhileANewMonitorSettles) {
  port->windows[std::string(kLabel)] = at(100, 100);
  const auto both = port->monitors;
  port->monitors = {live("DP", 0, 0)};
  s->data.layout_watch = {};
  s->data.current_screens.reset();
  ASSERT_TRUE(capture().stored);  // the first probe adopts DP alone
  port->monitors = both;
  for (auto wait : {0ms, 1999ms}) {
    clock_->advance(wait);
    const auto got = capture();
    EXPECT_FALSE(got.stored);
    EXPECT_FALSE(got.screens_changed);
  }
  clock_->advance(1ms);  // 2,000 ms after the new set was first seen
  const auto got = capture();
  EXPECT_TRUE(got.screens_changed);
  EXPECT_TRUE(got.stored);
  EXPECT_EQ(places()[0].layout, kKey);
  // No monitors at all: nothing.
  port->monitors.clear();
  port->windows[std::string(kLabel)] = at(500, 500);
  EXPECT_FALSE(capture().stored);
  EXPECT_FALSE(port->queried_under_lock);
}

TEST_F(PlaceCapture, ASettledChangeRecapturesTheOtherSlottedWindows) {
  const std::string own(kLabel), other = "m2:::marketView", gone = "m3:::marketView", plain = "main";
  s->data.claims[2] = ClaimRecord{other, std::nullopt};
  s->data.claims[3] = ClaimRecord{gone, std::nullopt};
  port->windows[own] = at(100, 100);
  port->windows[other] = at(2020, 100);
  port->windows[gone] = std::nullopt;  // destroyed between the list and its capture
  port->windows[plain] = at(0, 0);
  const auto both = port->monitors;
  port->monitors = {live("DP", 0, 0)};
  s->data.layout_watch = {};
  s->data.current_screens.reset();
  EXPECT_TRUE(record_slot_place(s, *port, own, false));  // adopts DP alone; no change, nobody else asked
  EXPECT_EQ(port->asked, (std::map<std::string, int>{{own, 1}}));

  port->monitors = both;
  port->windows[own]->x = -30000;                         // parked: its own capture stores nothing
  EXPECT_FALSE(record_slot_place(s, *port, own, false));  // pending
  clock_->advance(2000ms);
  EXPECT_FALSE(record_slot_place(s, *port, own, false));  // re-planned, own not stored
  EXPECT_EQ(port->asked, (std::map<std::string, int>{{own, 3}, {other, 1}, {gone, 1}}));
  EXPECT_EQ(s->data.slots[2].at(0).screen->name, "HDMI");
  EXPECT_FALSE(port->queried_under_lock);

  // A later unchanged record asks nobody else.
  port->windows[own]->x = 100;
  EXPECT_TRUE(record_slot_place(s, *port, own, false));
  EXPECT_EQ(port->asked[other], 1);
}

TEST_F(PlaceCapture, RecordingWithTheDataLockHeldIsADebugDeath) {
#ifdef NDEBUG
  GTEST_SKIP() << "only debug builds note the lock's holder";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  port->windows[std::string(kLabel)] = at(100, 100);
  EXPECT_DEATH(
      {
        std::lock_guard held(s->data_lock);
        (void)record_slot_place(s, *port, kLabel, false);
      },
      "data lock held");
#endif
}

}  // namespace
}  // namespace zr::window_slots
