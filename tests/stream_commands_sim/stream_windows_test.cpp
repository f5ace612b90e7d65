/*
 * Checks how the window view answers whether a window is open, on the main thread's events and
 * from other threads. Events fill what it remembers; a label it has not heard of is looked up on
 * the main thread, with a time limit.
 */
#include "main/stream_windows.h"

#include <gtest/gtest.h>

#include <future>

#include "stream_commands_sim/fake_app.h"

namespace zr::streams::testing {
namespace {

using namespace std::chrono_literals;

class StreamWindowsTest : public ::testing::Test {
 protected:
  StreamWindowsTest() {
    app.on_main([&] {
      // The short limit keeps the stalled case quick.
      windows = std::make_unique<app::ShellStreamWindows>(app, closing, 200ms);
      app.on_window_event(
          [w = windows.get()](const std::string& l, shell::WindowEvent e) { w->note_window_event(l, e); });
    });
  }
  ~StreamWindowsTest() override {
    app.on_main([&] { windows.reset(); });
  }
  // Asked from a thread other than the main one, as the stream tasks do.
  bool open_from_task(const std::string& label) {
    return std::async(std::launch::async, [&] { return windows->window_open(label); }).get();
  }

  FakeApp app;
  rules::ClosingWindows closing;
  std::unique_ptr<app::ShellStreamWindows> windows;
};

TEST_F(StreamWindowsTest, AnswersFromAnyThreadWhatTheShellLists) {
  app.open("shown", true);
  app.open("hidden", false);
  EXPECT_TRUE(windows->has_web_window("shown"));
  EXPECT_FALSE(windows->has_web_window("hidden")) << "no event has named it yet";
  EXPECT_TRUE(open_from_task("shown"));
  EXPECT_TRUE(open_from_task("hidden"));
  EXPECT_TRUE(windows->has_web_window("hidden")) << "the lookup is remembered";
  EXPECT_FALSE(open_from_task("never"));

  for (const char* label : {"shown", "hidden"}) {
    app.destroy(label);
    EXPECT_FALSE(open_from_task(label)) << label;
    EXPECT_FALSE(windows->has_web_window(label)) << label;
  }
}

TEST_F(StreamWindowsTest, AStalledMainThreadAnswersNotOpenAtTheLimit) {
  app.open("hidden", false);
  std::promise<void> release;
  // Blocks the main thread until release is set. That must happen before the test ends, because
  // the fixture's destructor also waits for this thread.
  app.post([gate = release.get_future().share()] { gate.wait(); });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(open_from_task("hidden"));
  // A faster answer would mean that the lookup had not waited for the main thread.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
  release.set_value();
}

}  // namespace
}  // namespace zr::streams::testing
