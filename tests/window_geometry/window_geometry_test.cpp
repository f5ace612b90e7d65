// Real toolkit windows on an X server with two monitors (see the wrapper
// script): DP-1 at (0, 0) with the server's one output, HDMI-1 at (1920, 0)
// with none, which the toolkit's own monitor list leaves out. Run once at
// the toolkit's scale 1 and once with GDK_SCALE=2.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "main/gtk_capture_port.h"
#include "main/slot_window_events.h"
#include "main/window_events.h"
#include "platform/monitors.h"
#include "server_monitors.h"
#include "shell/gtk_window_geometry.h"
#include "window_slots/place_capture.h"
#include "window_slots/place_record.h"
#include "window_slots/screen_choice.h"
#include "window_slots/slot_document.h"
#include "window_slots/slot_fixtures.h"
#include "window_slots/slot_keys.h"
#include "window_slots/slot_saver.h"

namespace zr {
namespace {

using namespace std::chrono_literals;
using testing_x::change_monitors;

int toolkit_scale() { return gdk_window_get_scale_factor(gdk_get_default_root_window()); }

void pump() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Runs the main loop until `done` or 10 s have passed.
bool pump_until(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    pump();
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// An undecorated window shown with its outer corner at (x, y) physical
// pixels, 800 by 600 physical pixels inside.
struct Window {
  GtkWidget* widget = nullptr;

  Window(int x, int y) {
    widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(widget);
    auto* win = GTK_WINDOW(widget);
    const int s = toolkit_scale();
    gtk_window_set_decorated(win, FALSE);
    gtk_window_set_default_size(win, shell::logical_from_physical(800, s), shell::logical_from_physical(600, s));
    gtk_widget_show_all(widget);
    move(x, y);
  }
  ~Window() {
    gtk_widget_destroy(widget);
    g_object_unref(widget);
    pump();
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The same conversion the window commands use.
  void move(int x, int y) {
    const int s = toolkit_scale();
    gtk_window_move(GTK_WINDOW(widget), shell::logical_from_physical(x, s), shell::logical_from_physical(y, s));
    EXPECT_TRUE(pump_until([&] {
      const auto g = shell::read_window_geometry(GTK_WINDOW(widget));
      return g && g->x == x && g->y == y;
    })) << "the window never reached ("
        << x << ", " << y << ")";
  }
};

std::string key_of_scale(const std::string& second) {
  const std::string at = "@" + std::to_string(toolkit_scale());
  return "DP-1:1920x1080" + at + "|" + second + ":1920x1080" + at;
}

TEST(WindowGeometry, TheMonitorsOfTheServerInItsOrder) {
  const auto monitors = platform::read_monitors();
  ASSERT_EQ(monitors.size(), 2u);
  const std::vector<std::tuple<std::string, int, int, unsigned, unsigned>> want = {{"DP-1", 0, 0, 1920, 1080},
                                                                                   {"HDMI-1", 1920, 0, 1920, 1080}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& m = monitors[i];
    EXPECT_EQ(std::tuple(m.name.value_or(""), m.x, m.y, m.width, m.height), want[i]) << i;
    EXPECT_EQ(m.scale, toolkit_scale()) << i;
  }
}

TEST(WindowGeometry, WindowsReadBackWhereTheyWerePut) {
  const Window a(100, 100);
  const Window b(2020, 150);
  for (const auto& [w, x, y] : {std::tuple(&a, 100, 100), std::tuple(&b, 2020, 150)}) {
    const auto g = shell::read_window_geometry(GTK_WINDOW(w->widget));
    ASSERT_TRUE(g);
    EXPECT_EQ(std::tuple(g->x, g->y, g->width, g->height), std::tuple(x, y, 800u, 600u));
    EXPECT_EQ(g->scale, toolkit_scale());
    EXPECT_TRUE(g->visible);
    EXPECT_FALSE(g->minimized);
    EXPECT_FALSE(g->maximized);
  }
  EXPECT_FALSE(shell::read_window_geometry(nullptr));
}

// Bare windows by label, as the shell would find them.
struct Windows {
  std::map<std::string, const Window*> by_label;
  app::WindowLookup lookup() {
    return {.window = [this](std::string_view label) -> GtkWindow* {
              const auto it = by_label.find(std::string(label));
              return it == by_label.end() ? nullptr : GTK_WINDOW(it->second->widget);
            },
            .labels =
                [this] {
                  std::vector<std::string> out;
                  for (const auto& [label, w] : by_label) out.push_back(label);
                  return out;
                }};
  }
};

class Slots : public window_slots::fixtures::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    slots = store();  // saves only book; the test flushes
  }
  void TearDown() override {
    // Back to the two monitors every test starts from.
    EXPECT_TRUE(change_monitors({{"HDMI-1", 1920, false}}, {"HDMI-2", "HDMI-1"}));
    TempFolder::TearDown();
  }
  const std::vector<window_slots::SlotPlace>& places(std::uint32_t slot) { return slots->data.slots[slot]; }

  std::shared_ptr<window_slots::WindowSlots> slots;
  rules::ClosingWindows closing;
  Windows windows;
};

TEST_F(Slots, CapturingAWindowOnTheSecondMonitor) {
  const Window w(2020, 150);
  windows.by_label["m2"] = &w;
  slots->data.claims[2] = window_slots::ClaimRecord{"m2", std::nullopt};
  auto port = app::gtk_capture_port(windows.lookup(), closing);
  ASSERT_TRUE(window_slots::capture_window_place(slots, *port, "m2", false).stored);
  ASSERT_EQ(places(2).size(), 1u);
  const auto& p = places(2)[0];
  ASSERT_TRUE(p.screen);
  EXPECT_EQ(p.screen->name, "HDMI-1");
  EXPECT_EQ(std::tuple(*p.dx, *p.dy), std::tuple(100.0, 150.0));
  EXPECT_EQ(p.layout, key_of_scale("HDMI-1"));
  ASSERT_TRUE(p.arrangement);
  EXPECT_EQ(p.arrangement->size(), 2u);
}

// Window events with the real port; probes posted from another thread and
// run by the main loop; the slot clock moved by hand.
TEST_F(Slots, MonitorChanges) {
  if (toolkit_scale() != 1) GTEST_SKIP() << "the plain run covers it";
  const Window m1(100, 100);
  const Window m2(2020, 150);
  const Window m3(300, 300);
  windows.by_label = {{"m1", &m1}, {"m2", &m2}, {"m3", &m3}};
  slots->data.claims[1] = window_slots::ClaimRecord{"m1", std::nullopt};
  slots->data.claims[2] = window_slots::ClaimRecord{"m2", std::nullopt};
  auto port = app::gtk_capture_port(windows.lookup(), closing);
  journal::WindowOpeners openers;
  app::WindowEvents events(app::WindowEventDeps{.slots = app::slot_window_events_port(slots, port),
                                                .journal = nullptr,
                                                .live_windows = {},
                                                .runtime = nullptr,
                                                .stop_streams = {},
                                                .closing = closing,
                                                .openers = openers});
  auto poster = std::make_shared<async::MainThreadPoster>();
  const auto watch = app::screens_watch_of(slots, port, poster);
  const auto probe_from_another_thread = [&] {
    bool ran = false;
    std::async(std::launch::async, [&] { poster->post([&] { watch.probe(), ran = true; }); }).wait();
    EXPECT_TRUE(pump_until([&] { return ran; }));
  };

  // 1. Moves record each window on its monitor.
  for (const auto& label : {"m1", "m2"}) events.on_window_event(label, shell::WindowEvent::Moved);
  ASSERT_EQ(places(1).size(), 1u);
  ASSERT_EQ(places(2).size(), 1u);
  EXPECT_EQ(std::tuple(places(1)[0].screen->name, *places(1)[0].dx, *places(1)[0].dy),
            std::tuple(std::optional<std::string>("DP-1"), 100.0, 100.0));
  EXPECT_EQ(std::tuple(places(2)[0].screen->name, *places(2)[0].dx, *places(2)[0].dy),
            std::tuple(std::optional<std::string>("HDMI-1"), 100.0, 150.0));

  // 2. HDMI-1 becomes HDMI-2; m1 moves while the new set settles: nothing.
  ASSERT_TRUE(change_monitors({{"HDMI-2", 1920, false}}, {"HDMI-1"}));
  probe_from_another_thread();
  const_cast<Window&>(m1).move(400, 200);
  events.on_window_event("m1", shell::WindowEvent::Moved);
  EXPECT_EQ(places(1).size(), 1u);
  EXPECT_EQ(places(1)[0].x, 100);

  // 3. Settled: slot 2 follows the rename, slot 1 takes m1's new place with no
  // event of its own, and the window without a slot is not moved.
  clock_->advance(2000ms);
  probe_from_another_thread();
  const std::string renamed = key_of_scale("HDMI-2");
  ASSERT_FALSE(places(2).empty());
  EXPECT_EQ(places(2)[0].screen->name, "HDMI-2");
  EXPECT_EQ(places(2)[0].layout, renamed);
  ASSERT_FALSE(places(1).empty());
  EXPECT_EQ(std::tuple(places(1)[0].x, places(1)[0].y, places(1)[0].layout), std::tuple(400.0, 200.0, renamed));
  const auto third = shell::read_window_geometry(GTK_WINDOW(m3.widget));
  ASSERT_TRUE(third);
  EXPECT_EQ(std::tuple(third->x, third->y), std::tuple(300, 300));
  EXPECT_FALSE(slots->data.slots.contains(3));

  // 4. HDMI-2 removed and restored: one place per layout in each slot, the
  // live one newest, and the live set seen once, in the file too.
  ASSERT_TRUE(change_monitors({}, {"HDMI-2"}));
  probe_from_another_thread();
  clock_->advance(2000ms);
  probe_from_another_thread();
  ASSERT_TRUE(change_monitors({{"HDMI-2", 1920, false}}));
  probe_from_another_thread();
  clock_->advance(2000ms);
  probe_from_another_thread();
  for (std::uint32_t slot : {1u, 2u}) {
    std::set<std::string> layouts;
    for (const auto& p : places(slot)) EXPECT_TRUE(layouts.insert(p.layout).second) << slot << " " << p.layout;
    ASSERT_FALSE(places(slot).empty());
    EXPECT_EQ(places(slot)[0].layout, renamed) << slot;
  }
  int live_sets = 0;
  for (const auto& set : slots->data.seen) live_sets += window_slots::layout_key(set) == renamed;
  EXPECT_EQ(live_sets, 1);
  ASSERT_TRUE(window_slots::flush_slots_save(slots));
  const std::optional<std::string> bytes = read("window-slots.json");
  const auto file = window_slots::load_window_slots(bytes);
  ASSERT_TRUE(file);
  live_sets = 0;
  for (const auto& set : file->seen) live_sets += window_slots::layout_key(set) == renamed;
  EXPECT_EQ(live_sets, 1);
  poster->close();
}

TEST_F(Slots, TheWatcherThreadCommitsTheKeyAndEndsWithItsPoster) {
  if (toolkit_scale() != 1) GTEST_SKIP() << "the plain run covers it";
  slots->clock = window_slots::real_slots_clock(std::chrono::steady_clock::now());
  auto port = app::gtk_capture_port(windows.lookup(), closing);
  auto poster = std::make_shared<async::MainThreadPoster>();
  const auto watch = app::screens_watch_of(slots, port, poster);
  auto ended = std::async(std::launch::async, [watch] { window_slots::watch_screens(watch); });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(pump_until([&] {
    std::lock_guard lock(slots->data_lock);
    return slots->data.layout_watch.stable_key.has_value();
  }));
  // The first probe comes one quiet period after the start.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms);
  EXPECT_EQ(slots->data.layout_watch.stable_key, key_of_scale("HDMI-1"));
  poster->close();
  EXPECT_EQ(ended.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace zr

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The two monitors, set before the toolkit opens the display.
  if (!zr::testing_x::change_monitors({{"DP-1", 0, true}, {"HDMI-1", 1920, false}})) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "the toolkit cannot open the display\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
