/*
 * Runs trim_journal on real files around its size limit and compares the bytes before and after. A
 * file at kTrimAbove or with invalid text must stay as it was, while a larger one shrinks to its
 * newest whole lines within kTrimTo. numbered_lines supplies journals of an exact size, with the
 * carriage returns and blank lines that a trim removes.
 */
#include "crash_report/journal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "crash_report/temp_dir.h"

namespace {

using zr::journal::kTrimAbove;
using zr::journal::kTrimTo;
using zr::journal::trim_journal;

class JournalTrim : public TempDir {
 protected:
  std::filesystem::path journal() const { return dir_ / "pm-crash.jsonl"; }
  bool no_temporary_left() const {
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().extension() == ".tmp") return false;
    return true;
  }
};

// Numbered lines of one length, "\r\n"-ended with blank lines among them,
// padded so the file is exactly `size` bytes.
std::string numbered_lines(std::size_t size) {
  std::string text;
  // Each round adds at most 1003 bytes: 1000 of text, "\r\n" and a blank line. Stopping 1100 short
  // of the size therefore keeps the subtraction for the last line from going below zero.
  for (int i = 0; text.size() + 1100 < size; ++i) {
    std::string line = "{\"n\":" + std::to_string(i) + ",\"pad\":\"";
    line += std::string(1000 - line.size() - 2, 'x') + "\"}";
    text += line + (i % 7 == 0 ? "\r\n" : "\n");
    if (i % 11 == 0) text += "\n";
  }
  text += std::string(size - text.size() - 1, 'y') + "\n";
  return text;
}

TEST_F(JournalTrim, AtTheCapNothingHappens) {
  const std::string text = numbered_lines(kTrimAbove);
  ASSERT_EQ(text.size(), kTrimAbove);
  write(journal(), text);
  EXPECT_FALSE(trim_journal(journal()));
  EXPECT_EQ(read(journal()), text);
}

TEST_F(JournalTrim, OneBytePastKeepsTheNewestLinesCleanly) {
  const std::string text = numbered_lines(kTrimAbove + 1);
  write(journal(), text);
  ASSERT_TRUE(trim_journal(journal()));
  const std::string after = read(journal());
  EXPECT_LE(after.size(), kTrimTo);
  // Whole lines are dropped, so the result may fall short of kTrimTo by up to one line; 1100 is
  // more than any line here takes.
  EXPECT_GT(after.size(), kTrimTo - 1100);  // no more dropped than needed
  EXPECT_EQ(after.find('\r'), std::string::npos);
  EXPECT_EQ(after.find("\n\n"), std::string::npos);
  EXPECT_EQ(after.back(), '\n');
  // The kept part is the end of the old journal.
  std::string old_clean;
  // The carriage returns go first, so that "\r\n\n" becomes "\n\n" and the next loop can see the
  // blank line.
  for (char c : text)
    if (c != '\r') old_clean += c;
  std::string squeezed;
  for (std::size_t i = 0; i < old_clean.size(); ++i)
    if (!(old_clean[i] == '\n' && (i == 0 || old_clean[i - 1] == '\n'))) squeezed += old_clean[i];
  EXPECT_EQ(squeezed.substr(squeezed.size() - after.size()), after);
  EXPECT_TRUE(no_temporary_left());
}

TEST_F(JournalTrim, ALoneHugeLineIsKept) {
  // The line alone is above the limit, but dropping it would empty the journal. It stays whole and
  // gains a line feed.
  const std::string line(kTrimAbove + 10, 'z');
  write(journal(), line);  // no final line feed either
  ASSERT_TRUE(trim_journal(journal()));
  EXPECT_EQ(read(journal()), line + "\n");
}

TEST_F(JournalTrim, InvalidTextIsNeverTrimmed) {
  std::string text = numbered_lines(kTrimAbove + 100);
  // The byte 0xFF occurs in no valid UTF-8. The file is past the limit, so this byte alone
  // prevents the trim.
  text[5000] = '\xff';
  write(journal(), text);
  EXPECT_FALSE(trim_journal(journal()));
  EXPECT_EQ(read(journal()), text);
  EXPECT_TRUE(no_temporary_left());
}

TEST_F(JournalTrim, ALineAppendedDuringTheTrimSurvives) {
  write(journal(), numbered_lines(kTrimAbove + 1));
  zr::journal::TrimHooks hooks;
  hooks.after_read = [&] {
    // A writer of another process that gave up waiting for the lock file.
    std::ofstream(journal(), std::ios::binary | std::ios::app) << "{\"k\":\"late\"}\n";
  };
  ASSERT_TRUE(trim_journal(journal(), hooks));
  const std::string after = read(journal());
  // The late line is 13 bytes long with its line feed and must come last, after the lines the trim
  // kept.
  EXPECT_EQ(after.substr(after.size() - 13), "{\"k\":\"late\"}\n");
}

}  // namespace
