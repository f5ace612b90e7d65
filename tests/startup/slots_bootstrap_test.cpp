/*
 * Checks how the window slots are read at start from a main file with a backup behind it, and how
 * left-over temporary files are deleted while a lock file is held. Each fixture test writes raw
 * file texts into a directory of its own, calls the loader or the cleaner on it, then looks at the
 * result or at the names left on disk.
 */
#include "main/slots_bootstrap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

class SlotsDir : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep test processes that run side by side out of
    // each other's files.
    dir_ = fs::temp_directory_path() / ("zr-slots-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The stream is a temporary, so the file is flushed and closed by the end of the statement,
  // before any loader opens it. Binary mode keeps bytes such as \xff as they are.
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
    return out;
  }
  fs::path dir_;
};

TEST_F(SlotsDir, MainThenBackupThenEmpty) {
  const std::string place = R"([{"x":0,"y":0,"width":800,"height":600}])";
  // The main file holds slot 1 and the backup slot 2, so the slot number in the result tells which
  // file was read.
  const std::string valid_main = R"({"imported":true,"slots":{"1":)" + place + "}}";
  const std::string valid_bak = R"({"slots":{"2":)" + place + "}}";
  struct Case {
    std::optional<std::string> main, bak;
    std::optional<std::uint32_t> expect_slot;  // none: empty slots
    bool imported;
  };
  const Case cases[] = {
      {valid_main, valid_bak, 1, true},
      {"{not json", valid_bak, 2, false},
      {"[1,2]", valid_bak, 2, false},                              // not an object
      {std::string("{\"slots\":\"\xff\"}"), valid_bak, 2, false},  // not UTF-8
      {std::nullopt, valid_bak, 2, false},                         // between the two renames of a save
      {valid_main, "bad", 1, true},
      {"{not json", "also bad", std::nullopt, true},  // read but unusable: import counts as done
      {std::nullopt, "bad", std::nullopt, true},
      {"{not json", std::nullopt, std::nullopt, true},
      {std::nullopt, std::nullopt, std::nullopt, false},  // neither file: a first run
  };
  for (const auto& c : cases) {
    // All rows share one directory: without this, a row with no main file would find the one
    // written by the row before.
    fs::remove(dir_ / "window-slots.json");
    fs::remove(dir_ / "window-slots.json.bak");
    if (c.main) write("window-slots.json", *c.main);
    if (c.bak) write("window-slots.json.bak", *c.bak);
    const auto got = zr::app::load_slots_at_start(dir_);
    ASSERT_TRUE(got.path);
    EXPECT_EQ(*got.path, dir_ / "window-slots.json");
    EXPECT_EQ(got.content.has_value(), c.expect_slot.has_value()) << c.main.value_or("<none>");
    // A mismatch in presence is already reported above; this guard only keeps the empty optionals
    // from being dereferenced.
    if (got.content && c.expect_slot) {
      ASSERT_EQ(got.content->data.slots.size(), 1u);
      EXPECT_EQ(got.content->data.slots.begin()->first, *c.expect_slot);
    }
    EXPECT_EQ(got.imported, c.imported) << c.main.value_or("<none>");
  }
}

TEST(SlotsAtStart, NoDataFolderMeansNoFileAndNothingSaved) {
  const auto got = zr::app::load_slots_at_start(std::nullopt);
  EXPECT_FALSE(got.path);
  EXPECT_FALSE(got.content);
  EXPECT_FALSE(got.imported);
}

TEST_F(SlotsDir, StaleTemporariesGoOnlyWhileTheLockIsFree) {
  // A stale name starts with "window-slots.json." and ends in ".tmp", with anything such as
  // "4242.1" or "x" between. The kept names each miss one end: ".tmpx" runs on, "jsonX" lacks the
  // dot, "other.json" starts differently.
  const std::set<std::string> stale = {"window-slots.json.4242.1.tmp", "window-slots.json.x.tmp"};
  const std::set<std::string> kept = {"window-slots.json", "window-slots.json.bak", "window-slots.json.1.tmpx",
                                      "window-slots.jsonX.1.tmp", "other.json.1.tmp"};
  for (const auto& n : stale) write(n, "x");
  for (const auto& n : kept) write(n, "x");

  {
    // Another instance holds the lock: nothing is deleted.
    auto held = zr::platform::FileLock::try_acquire(dir_ / "window-slots.json.lck");
    ASSERT_TRUE(held.ok());
    EXPECT_FALSE(zr::app::clean_stale_slot_temporaries(dir_ / "window-slots.json"));
    for (const auto& n : stale) EXPECT_TRUE(fs::exists(dir_ / n)) << n;
  }

  // The block above has ended and released its lock, so the cleaner can take it now; it returns
  // the number of files deleted.
  EXPECT_EQ(zr::app::clean_stale_slot_temporaries(dir_ / "window-slots.json"), 2);
  std::set<std::string> expect = kept;
  // Releasing the lock leaves its file on disk, so the name joins the expected set.
  expect.insert("window-slots.json.lck");
  EXPECT_EQ(names(), expect);
  // The lock is not kept.
  EXPECT_TRUE(zr::platform::FileLock::try_acquire(dir_ / "window-slots.json.lck").ok());
}

}  // namespace
