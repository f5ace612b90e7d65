/*
 * Covers how a record is stamped with its time and session id, and how it then reaches the journal
 * file as one line. The process clocks are global and are set by the second test, so the first
 * depends on running before it. The writer tests append to a file in a temporary folder and
 * compare its exact bytes, also while another holder keeps the lock.
 */
#include "crash_report/journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app_state/process_state.h"
#include "crash_report/temp_dir.h"

namespace {

using nlohmann::json;
using zr::journal::stamp_journal_record;

// Runs first in this program: the process clocks are still unset here.
TEST(Stamp, WithoutStartClocksTimeIsZeroAndTheSessionEndsInZero) {
  json r = {{"k", "x"}};
  stamp_journal_record(r);
  EXPECT_EQ(r["t"], 0);
  EXPECT_EQ(r["sid"], std::to_string(::getpid()) + "-0");
}

TEST(Stamp, ReplacesOldValuesAndLeavesNonObjectsAlone) {
  zr::app::PROCESS_START().set(std::chrono::steady_clock::now() - std::chrono::milliseconds(1500));
  // The session id is the process id and the last five digits of this time: 1765800123456 gives
  // 23456.
  zr::app::PROCESS_START_WALL_MS().set(1765800123456ull);
  json r = {{"k", "x"}, {"t", 999999999}, {"sid", "old"}};
  stamp_journal_record(r);
  EXPECT_GE(r["t"].get<std::uint64_t>(), 1500u);
  // Together with the lower bound this shows that the old `t` of 999999999 was replaced and not
  // kept.
  EXPECT_LT(r["t"].get<std::uint64_t>(), 999999999u);
  EXPECT_EQ(r["sid"], std::to_string(::getpid()) + "-23456");

  for (json other : {json::array({1, 2}), json("text"), json(nullptr)}) {
    const json before = other;
    stamp_journal_record(other);
    EXPECT_EQ(other, before);
  }
}

class JournalWriter : public TempDir {};

TEST_F(JournalWriter, ARecordIsOneLineWithKeysInByteOrder) {
  const auto journal = dir_ / "pm-crash.jsonl";
  json r = {{"k", "nowindow"}, {"after", 12}};
  stamp_journal_record(r);
  zr::journal::append_journal_record_to(journal, r);
  // This record was never stamped, and the line shows neither `t` nor `sid`: appending does not
  // add them.
  zr::journal::append_journal_record_to(journal, json{{"k", "win"}, {"w", "tab\there \x01"}});
  const std::string text = read(journal);
  const auto first = text.substr(0, text.find('\n'));
  // rfind with position 0 can match only at the start, so this checks a prefix. The process id
  // that follows differs from run to run.
  EXPECT_EQ(first.rfind(R"({"after":12,"k":"nowindow","sid":")", 0), 0u) << first;
  EXPECT_NE(first.find(R"(","t":)"), std::string::npos);
  EXPECT_EQ(text.substr(text.find('\n') + 1), "{\"k\":\"win\",\"w\":\"tab\\there \\u0001\"}\n");
}

TEST_F(JournalWriter, InvalidTextIsReplacedAndKeysRedactedNeverFailing) {
  const auto journal = dir_ / "pm-crash.jsonl";
  const std::string key = "0x" + std::string(64, 'a');
  // Both repairs in one string: the byte 0xFF becomes U+FFFD, and "0x" with 64 hex digits becomes
  // the redaction mark. By default the JSON library throws on invalid UTF-8 when it writes text.
  zr::journal::append_journal_record_to(journal, json{{"k", "intent"}, {"reason", "bad \xff byte " + key}});
  const std::string line = read(journal);
  EXPECT_EQ(line, "{\"k\":\"intent\",\"reason\":\"bad \xEF\xBF\xBD byte [REDACTED-PK]\"}\n");
}

TEST_F(JournalWriter, AHeldLockDelaysAboutOneSecondThenWritesAnyway) {
  const auto journal = dir_ / "pm-crash.jsonl";
  // Must stay in scope to the end of the test, since the trim below has to meet the same held
  // lock.
  auto held = zr::platform::FileLock::try_acquire(journal.string() + ".lck");  // another open file description
  ASSERT_TRUE(held.ok());
  std::chrono::milliseconds slept{0};
  int sleeps = 0;
  const auto fake_sleep = [&](std::chrono::milliseconds d) {
    slept += d;
    ++sleeps;
  };
  zr::journal::append_journal_record_to(journal, json{{"k", "x"}}, fake_sleep);
  // There is no sleep after the last attempt: 99 pauses of 10 ms make 990 ms, and then the line is
  // written without the lock.
  EXPECT_EQ(sleeps, 99);
  EXPECT_EQ(slept, std::chrono::milliseconds(990));
  EXPECT_EQ(read(journal), "{\"k\":\"x\"}\n");

  // The trim, on a journal past its cap, gives up after five attempts.
  write(journal, std::string(zr::journal::kTrimAbove, 'a') + "\n");
  sleeps = 0;
  zr::journal::TrimHooks hooks;
  hooks.sleep = fake_sleep;
  EXPECT_FALSE(zr::journal::trim_journal(journal, hooks));
  EXPECT_EQ(sleeps, 4);
  // One byte over the limit and still the same size: unlike the append, the trim does not go ahead
  // without the lock.
  EXPECT_EQ(std::filesystem::file_size(journal), zr::journal::kTrimAbove + 1);
}

TEST_F(JournalWriter, WithoutAPublishedPathRecordsAreDropped) {
  // Nothing in this program publishes the path: the append is a no-op.
  EXPECT_FALSE(zr::journal::journal_path());
  zr::journal::append_journal_record(json{{"k", "x"}});
}

}  // namespace
