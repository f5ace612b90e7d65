/*
 * Runs the ledger's read and merge tasks on real files in a per-test folder, with the clock fixed
 * at `kNow`. The `at_step` hook is called as a write passes its steps: returning false makes the
 * step fail, and stopping the process inside it freezes the write halfway. The tests hold the
 * tasks to three promises: the file has either its old or its new bytes, it is left alone when
 * nothing changes, and concurrent merges do not lose each other's entries.
 */
#include "rewards_ledger/rewards_ledger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

namespace zr::ledger {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::int64_t kNow = 1'700'000'000;
const std::string kWallet = "0x" + std::string(40, 'a');

json entry(double size, std::int64_t ts, std::string hash = "") {
  return {{"type", "REWARD"}, {"usdcSize", size}, {"timestamp", ts}, {"transactionHash", std::move(hash)}};
}

class LedgerFileTest : public ::testing::Test {
 protected:
  LedgerFileTest() {
    root_ = fs::temp_directory_path() / ("ledger-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    options_.now = [] { return kNow; };
  }
  ~LedgerFileTest() override { fs::remove_all(root_); }

  fs::path folder() const { return root_ / "rewards"; }
  fs::path file() const { return rewards_ledger_path(folder(), kWallet); }
  // An absent file gives nullopt, which keeps it distinct from a file that exists but is empty.
  std::optional<std::string> text() const {
    std::ifstream in(file(), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Bypasses the merge, so a test can store bytes that the writer itself would not produce.
  void write_text(std::string_view t) const {
    fs::create_directories(folder());
    std::ofstream(file(), std::ios::binary) << t;
  }
  Result<std::vector<RewardEntry>> merge(const json& incoming) const {
    return rewards_ledger_merge_task(folder(), kWallet, incoming, options_);
  }

  fs::path root_;
  LedgerTaskOptions options_;
};

TEST_F(LedgerFileTest, UnreadableFilesReadAsEmpty) {
  const std::string good = rewards_ledger_text({{"REWARD", 1, kNow, ""}});
  std::string oversized = good;
  // The spaces go in before the closing brace, so the text is still valid JSON with one entry.
  // Only its size can make it read as empty.
  oversized.insert(oversized.size() - 1, std::string(kMaxFileBytes, ' '));
  // A bad element costs only itself, but a wrong outer shape or anything after the closing brace
  // makes the whole file read as empty.
  const struct {
    const char* what;
    std::string text;
    std::size_t entries;
  } cases[] = {
      {"good", good, 1},
      {"any key order, version ignored", R"({"entries":[)" + entry(1, kNow).dump() + R"(],"version":7})", 1},
      {"invalid element skipped", R"({"entries":[1,)" + entry(1, kNow).dump() + "]}", 1},
      {"array at the top", "[" + entry(1, kNow).dump() + "]", 0},
      {"entries not an array", R"({"entries":{}})", 0},
      {"trailing text", good + "x", 0},
      {"just over 4 MiB", oversized, 0},
  };
  for (const auto& c : cases) {
    write_text(c.text);
    EXPECT_EQ(read_rewards_ledger(file()).size(), c.entries) << c.what;
  }
  fs::remove(file());
  EXPECT_TRUE(read_rewards_ledger(file()).empty());
}

TEST_F(LedgerFileTest, MergeWritesOnlyWhenTheLedgerChanges) {
  // A first merge of nothing usable creates neither file nor folder.
  ASSERT_TRUE(merge(json::array({1, "x", entry(1, kNow - kWindowBackSeconds - 1)})).ok());
  // The last entry is one second older than the window allows and the other two are not entries,
  // so there is nothing to store.
  EXPECT_FALSE(fs::exists(folder()));

  const auto merged = merge(json::array({entry(1, kNow - 10, "0x01"), entry(2, kNow - 5)}));
  ASSERT_TRUE(merged.ok());
  EXPECT_EQ(text(), rewards_ledger_text(*merged));

  struct stat before {};
  ASSERT_EQ(::stat(file().c_str(), &before), 0);
  // Numerically equal sizes in another form count as unchanged.
  ASSERT_TRUE(merge(json::array({entry(2.0, kNow - 5), "junk"})).ok());
  struct stat after {};
  ASSERT_EQ(::stat(file().c_str(), &after), 0);
  // A write that replaces the file by renaming would change the inode, and one in place would
  // change the modification time. With both equal, no write took place.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

  const std::string in_order = *text();
  // `a` is the newer entry, so the ledger's own order is a, then b.
  const std::string a = entry(2, kNow - 5).dump(), b = entry(1, kNow - 10, "0x01").dump();
  // Each text comes down to the same two entries, but its bytes differ from what the writer would
  // produce. Even a merge that brings nothing must therefore rewrite the file.
  const struct {
    const char* what;
    std::string stored;
  } rewritten[] = {
      {"reordered", R"({"version":1,"entries":[)" + b + "," + a + "]}"},
      {"duplicate", R"({"version":1,"entries":[)" + a + "," + a + "," + b + "]}"},
      {"expired",
       R"({"version":1,"entries":[)" + a + "," + b + "," + entry(3, kNow - kWindowBackSeconds - 1).dump() + "]}"},
  };
  for (const auto& c : rewritten) {
    write_text(c.stored);
    ASSERT_TRUE(merge(json::array()).ok());
    EXPECT_EQ(text(), in_order) << c.what;
  }
  // The read never writes, even when its answer leaves entries out.
  write_text(rewritten[2].stored);
  EXPECT_EQ(rewards_ledger_read_task(folder(), kWallet, options_).size(), 2u);
  EXPECT_EQ(text(), rewritten[2].stored);
}

TEST_F(LedgerFileTest, OnlyTheFirstThousandIncomingAreExamined) {
  json incoming = json::array();
  // Unusable values count towards the limit too: these nulls use up all thousand places, so the
  // valid entries behind them are never looked at.
  for (int i = 0; i < 1000; ++i) incoming.push_back(nullptr);
  for (int i = 0; i < 500; ++i) incoming.push_back(entry(1, kNow - i));
  const auto merged = merge(incoming);
  ASSERT_TRUE(merged.ok());
  EXPECT_TRUE(merged->empty());
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(LedgerFileTest, AFailedWriteLeavesTheLedgerAsItWas) {
  ASSERT_TRUE(merge(json::array({entry(1, kNow)})).ok());
  const std::string before = *text();
  // All of these steps come before the rename, so a failure at any of them must leave the ledger
  // untouched and no temporary file behind.
  for (const WriteStep failing : {WriteStep::MakeFolder, WriteStep::TempHalfWritten, WriteStep::TempWritten}) {
    options_.at_step = [failing](WriteStep s) { return s != failing; };
    const auto r = merge(json::array({entry(2, kNow - 1)}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kWriteFailed);
    EXPECT_EQ(text(), before);
    EXPECT_FALSE(fs::exists(fs::path(file()) += ".tmp"));
  }
  // A failed task leaves the lock free.
  options_.at_step = nullptr;
  EXPECT_TRUE(merge(json::array({entry(2, kNow - 1)})).ok());
}

TEST_F(LedgerFileTest, AKilledWriteLeavesOldOrNewBytes) {
  ASSERT_TRUE(merge(json::array({entry(1, kNow)})).ok());
  const std::string old_bytes = *text();
  const std::string new_bytes = rewards_ledger_text({{"REWARD", 1, kNow, ""}, {"REWARD", 2, kNow - 1, ""}});
  for (const WriteStep stop : {WriteStep::TempHalfWritten, WriteStep::TempWritten, WriteStep::Renamed}) {
    ASSERT_TRUE(merge(json::array()).ok());
    // The write runs in a child process so that it can be killed partway without ending the test.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      LedgerTaskOptions stopping = options_;
      stopping.at_step = [stop](WriteStep s) {
        // Freezes the child exactly at this step. The parent's SIGKILL then ends it with no
        // destructor or cleanup run, much like a crash.
        if (s == stop) ::raise(SIGSTOP);
        return true;
      };
      (void)rewards_ledger_merge_task(folder(), kWallet, json::array({entry(2, kNow - 1)}), stopping);
      ::_exit(0);
    }
    int status = 0;
    // WUNTRACED makes waitpid return for a stopped child; without it the parent would wait forever
    // for an exit.
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    // Proves that the child reached the step and did not simply finish.
    ASSERT_TRUE(WIFSTOPPED(status));
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    const auto now_text = text();
    EXPECT_EQ(now_text, stop == WriteStep::Renamed ? new_bytes : old_bytes);
    // The next merge succeeds and never reads the stale temporary file.
    const auto next = merge(json::array({entry(2, kNow - 1)}));
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(text(), new_bytes);
    // Puts the old ledger back so that the next step starts from the same bytes.
    write_text(old_bytes);
  }
}

TEST_F(LedgerFileTest, MergesDoNotInterleave) {
  // One list uses even offsets and the other odd ones, so all 400 timestamps differ. Had both
  // merges started from the same empty file, the later write would leave only 200.
  json first = json::array(), second = json::array();
  for (int i = 0; i < 200; ++i) {
    first.push_back(entry(1, kNow - 2 * i));
    second.push_back(entry(2, kNow - 2 * i - 1));
  }
  Result<std::vector<RewardEntry>> r1 = std::vector<RewardEntry>{}, r2 = std::vector<RewardEntry>{};
  std::thread a([&] { r1 = merge(first); });
  std::thread b([&] { r2 = merge(second); });
  a.join();
  b.join();
  ASSERT_TRUE(r1.ok() && r2.ok());
  EXPECT_EQ(read_rewards_ledger(file()).size(), 400u);
  EXPECT_EQ(std::max(r1->size(), r2->size()), 400u);  // the later one holds both

  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      // A torn or missing file would read as empty, so a count below 400 would show that a reader
      // can catch a write in the middle.
      const auto got = rewards_ledger_read_task(folder(), kWallet, options_);
      EXPECT_GE(got.size(), 400u);  // always a whole file
    }
  });
  // Offsets 1000 to 1019 lie beyond the 400 already stored, so each merge adds one new entry and
  // forces a write while the reader runs. The total becomes 420.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(merge(json::array({entry(3, kNow - 1000 - i)})).ok());
  done = true;
  reader.join();
  EXPECT_EQ(read_rewards_ledger(file()).size(), 420u);
}

}  // namespace
}  // namespace zr::ledger
