/*
 * Checks what the journal queue promises: it is bounded, refuses new records when full, keeps the
 * order of those it has, and still hands them out after closing. It also checks the single
 * process-wide sender that queue_journal_record uses.
 */
#include "crash_report/journal.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

TEST(JournalQueue, WithTheConsumerBlockedThe257thIsDroppedAndTheFirst256Stay) {
  zr::journal::Queue queue;
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(queue.offer(json{{"n", i}}));
  EXPECT_FALSE(queue.offer(json{{"n", 256}}));
  // A deadline already reached is enough here, since a waiting record is returned regardless of
  // it.
  const auto soon = std::chrono::steady_clock::now();
  for (int i = 0; i < 256; ++i) {
    auto r = queue.receive_until(soon);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["n"], i);
  }
  EXPECT_FALSE(queue.receive_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(5)));
}

TEST(JournalQueue, AnUnpublishedSenderDropsThenThePublishedOneStamps) {
  // Publishing works once per process, so this test needs a program where nothing has published a
  // sender before it runs.
  EXPECT_FALSE(zr::journal::journal_sender());
  zr::journal::queue_journal_record(json{{"k", "win"}});  // nowhere to go: dropped

  auto queue = std::make_shared<zr::journal::Queue>();
  ASSERT_TRUE(zr::journal::publish_journal_sender(queue));
  EXPECT_FALSE(zr::journal::publish_journal_sender(std::make_shared<zr::journal::Queue>()));  // once only
  zr::journal::queue_journal_record(json{{"k", "win"}});
  auto r = queue->receive_until(std::chrono::steady_clock::now());
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["k"], "win");
  EXPECT_TRUE(r->contains("t") && r->contains("sid"));                   // stamped when queued
  EXPECT_FALSE(queue->receive_until(std::chrono::steady_clock::now()));  // the early one never arrived
}

TEST(JournalQueue, AClosedQueueDrainsThenEnds) {
  zr::journal::Queue queue;
  ASSERT_TRUE(queue.offer(json{{"n", 1}}));
  queue.close();
  EXPECT_FALSE(queue.offer(json{{"n", 2}}));
  // The hour is not waited out: a closed queue answers at once, first with what is left and then
  // with nothing. If closing did not end the wait, the second call would hang.
  EXPECT_TRUE(queue.receive_until(std::chrono::steady_clock::now() + std::chrono::hours(1)));
  EXPECT_FALSE(queue.receive_until(std::chrono::steady_clock::now() + std::chrono::hours(1)));
}

}  // namespace
