#include "window_slots/slot_saver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "main/slots_bootstrap.h"
#include "slot_fixtures.h"
#include "window_slots/slot_document.h"

namespace zr::window_slots {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

SlotPlace place_at(double x) {
  SlotPlace p;
  p.x = x;
  p.width = 800;
  p.height = 600;
  p.at = x;
  return p;
}

void change(WindowSlots& s, double x) {
  std::lock_guard lock(s.data_lock);
  s.data.slots[1] = {place_at(x)};
  ++s.data.generation;
}

class SlotSaver : public fixtures::TempFolder {
 protected:
  // Runs saver rounds until `write` has run `writes` times or the saver has
  // gone idle; the fake clock's waits move time to each due time.
  void run_rounds(WindowSlots& s, const std::function<bool()>& write, int writes) {
    int done = 0;
    const auto counted = [&] {
      ++done;
      write_times.push_back(clock_->elapsed());
      return write();
    };
    std::unique_lock lock(s.save_lock);
    for (int round = 0; round < 200 && done < writes && s.save.dirty; ++round) saver_round(s, lock, counted);
  }
  std::vector<milliseconds> write_times;
};

TEST_F(SlotSaver, ABurstOfRequestsGivesOneWriteAfterTheLast) {
  auto s = store();
  for (int i = 0; i < 10; ++i) {
    change(*s, 100 + i);
    request_slots_save(s);
    clock_->advance(10ms);
  }
  run_rounds(
      *s, [&] { return write_window_slots(*s); }, 5);
  ASSERT_EQ(write_times, std::vector<milliseconds>{590ms});  // last request at 90 ms
  const auto on_disk = load_window_slots(read("window-slots.json"));
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->slots.at(1).at(0).x, 109);
  EXPECT_FALSE(s->save.dirty);
}

TEST_F(SlotSaver, FailedWritesBackOffFromHalfASecondToSixteen) {
  auto s = store();
  change(*s, 100);
  request_slots_save(s);
  int calls = 0;
  run_rounds(
      *s, [&] { return ++calls == 8; }, 8);
  std::vector<milliseconds> gaps;
  for (std::size_t i = 1; i < write_times.size(); ++i) gaps.push_back(write_times[i] - write_times[i - 1]);
  EXPECT_EQ(gaps, (std::vector<milliseconds>{500ms, 1s, 2s, 4s, 8s, 16s, 16s}));
  // A request during the back-off does not shorten it; success ends it.
  EXPECT_EQ(s->save.failures, 0u);
  EXPECT_FALSE(s->save.retry_at);
}

TEST_F(SlotSaver, ARequestDuringABackOffDoesNotShortenIt) {
  auto s = store();
  change(*s, 100);
  request_slots_save(s);
  bool ok = false;
  run_rounds(
      *s, [&] { return ok; }, 2);  // fail at 500 and 1,000 ms: next try not before 2,000 ms
  ok = true;
  change(*s, 200);
  request_slots_save(s);  // at 1,000 ms: its own due time would be 1,500 ms
  run_rounds(
      *s, [&] { return ok; }, 1);
  EXPECT_EQ(write_times, (std::vector<milliseconds>{500ms, 1000ms, 2000ms}));
}

TEST_F(SlotSaver, HeldLockFailsAfterNinetyNinePausesAndLeavesNoTemporaryFile) {
  auto s = store();
  change(*s, 100);
  auto other = platform::FileLock::try_acquire(dir_ / "window-slots.json.lck");
  ASSERT_TRUE(other.ok());
  EXPECT_FALSE(write_window_slots(*s));
  EXPECT_EQ(clock_->sleeps, std::vector<milliseconds>(99, 10ms));
  EXPECT_EQ(names(), std::vector<std::string>{"window-slots.json.lck"});
  EXPECT_EQ(s->save.written_generation, 0u);
}

TEST_F(SlotSaver, AnUnchangedGenerationTouchesNoFile) {
  auto s = store();
  EXPECT_TRUE(write_window_slots(*s));  // right after loading: generation 0 counts as saved
  EXPECT_TRUE(names().empty());         // not even the lock file
  change(*s, 100);
  EXPECT_TRUE(write_window_slots(*s));
  std::filesystem::remove(dir_ / "window-slots.json");
  EXPECT_TRUE(write_window_slots(*s));  // the generation is written already
  EXPECT_FALSE(read("window-slots.json"));
  EXPECT_TRUE(flush_slots_save(s));  // nothing new: true at once, no pause
  EXPECT_TRUE(clock_->sleeps.empty());
}

TEST_F(SlotSaver, EachSaveKeepsThePreviousAsBackup) {
  auto s = store();
  change(*s, 100);
  ASSERT_TRUE(write_window_slots(*s));
  change(*s, 200);
  ASSERT_TRUE(write_window_slots(*s));
  EXPECT_EQ(names(), (std::vector<std::string>{"window-slots.json", "window-slots.json.bak", "window-slots.json.lck"}));
  EXPECT_EQ(load_window_slots(read("window-slots.json"))->slots.at(1)[0].x, 200);
  EXPECT_EQ(load_window_slots(read("window-slots.json.bak"))->slots.at(1)[0].x, 100);
}

TEST_F(SlotSaver, AWriterKilledBetweenTheRenamesIsRecoveredFromTheBackup) {
  auto s = store();
  change(*s, 100);
  ASSERT_TRUE(write_window_slots(*s));
  // A second save got as far as its flushed temporary file and the first
  // rename when the process died.
  std::filesystem::rename(dir_ / "window-slots.json", dir_ / "window-slots.json.bak");
  write("window-slots.json.999.3.tmp", R"({"imported":false,"slots":{},"version":1})");

  const auto at_start = app::load_slots_at_start(dir_);
  ASSERT_TRUE(at_start.content);
  EXPECT_EQ(at_start.content->data.slots.at(1)[0].x, 100);
  EXPECT_EQ(app::clean_stale_slot_temporaries(dir_ / "window-slots.json"), 1);
}

TEST_F(SlotSaver, TheExitFlushSucceedsOnItsFourthTry) {
  auto s = store();
  change(*s, 100);
  auto held = platform::FileLock::try_acquire(dir_ / "window-slots.json.lck");
  ASSERT_TRUE(held.ok());
  std::optional<platform::FileLock> other(std::move(*held));
  std::vector<milliseconds> pauses;
  clock_->on_sleep = [&](milliseconds d) {
    if (d == 10ms) return;  // the lock's own pauses
    pauses.push_back(d);
    if (d == 100ms) other.reset();  // released before the 4th try
  };
  EXPECT_TRUE(flush_slots_save(s));
  EXPECT_EQ(pauses, (std::vector<milliseconds>{20ms, 50ms, 100ms}));
  EXPECT_EQ(load_window_slots(read("window-slots.json"))->slots.at(1)[0].x, 100);
  EXPECT_FALSE(flush_slots_save(nullptr));
  s->path.reset();
  EXPECT_FALSE(flush_slots_save(s));
}

TEST_F(SlotSaver, TheSaverThreadWritesOnItsOwn) {
  auto s = std::make_shared<WindowSlots>();
  s->path = dir_ / "sub" / "window-slots.json";  // a missing folder is created
  s->save_debounce = 1ms;
  change(*s, 100);
  request_slots_save(s);
  bool written = false;
  for (int i = 0; i < 500 && !written; ++i) {
    std::this_thread::sleep_for(10ms);
    std::lock_guard lock(s->save_lock);
    written = s->save.written_generation == 1;
  }
  EXPECT_TRUE(written);
  EXPECT_TRUE(load_window_slots(read("sub/window-slots.json")));
}

}  // namespace
}  // namespace zr::window_slots
