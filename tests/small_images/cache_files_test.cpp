/*
 * Exercises the on-disk picture cache in a private temporary folder: reading with a signature
 * check, writing through a temporary file and a rename, and pruning by age and total size. The
 * tests plant files with chosen sizes and times, call the cache functions, then compare the
 * folder's names and contents with what should remain. They share the process-wide write counter,
 * which decides when a write also prunes, so it is reset before each test. Write hooks run between
 * the completed temporary file and its rename, which lets a test break or hold up that step.
 */
#include "small_images/cache_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

namespace zr::small_images {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;

using namespace std::string_view_literals;

// Takes a view, and the callers pass sv literals, so zero bytes inside a literal survive. A plain
// C string would end at the first one, as in the "webp" case below.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The space after \xE0 also ends the escape: a hex digit in its place would be read as part of it.
const std::vector<std::uint8_t> kJpeg = bytes_of("\xFF\xD8\xFF\xE0 rest of a picture"sv);
const std::vector<std::uint8_t> kPng = bytes_of("\x89PNG\r\n\x1A\n rest of a picture"sv);

// Gives each test its own root folder and the helpers to plant and inspect files there. Planting
// helpers need the target's parent folder to exist already, so most tests create folder_ first.
class CacheFiles : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::temp_directory_path() / ("zr-image-cache-" + std::to_string(::getpid()) + "-" + info->name());
    // A process id can come round again, so a folder left by an earlier run may have this very
    // name.
    fs::remove_all(root_);
    // Only the path is set here. Tests of a missing folder, or of a write that has to create it,
    // rely on nothing being there yet.
    folder_ = root_ / "com.zentavrill.ridivedaza" / "image-cache";
    // Each test runs as if in a fresh process, whose first write prunes.
    IMAGE_CACHE_WRITES().store(0);
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::vector<std::uint8_t> read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void write(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A file of `size` bytes that takes no disk, written at `seconds` after 2001.
  static void sized_file(const fs::path& p, std::uint64_t size, int seconds) {
    // O_TRUNC lets a test plant the same name again with another size.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << p;
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
    // Done last, because ftruncate itself moves the write time to now.
    set_times(p, seconds, seconds);
  }
  static void set_times(const fs::path& p, int access, int written) {
    // Unix time of the start of 2001 in UTC. Planted files are thus far older than any file a test
    // writes through the cache, which gets the current time.
    constexpr time_t k2001 = 978'307'200;
    const struct timespec times[2] = {{k2001 + access, 0}, {k2001 + written, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  }
  // Lists every entry, folders and links included, so a comparison with the expected set also
  // catches a leftover temporary file.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder_)) out.insert(e.path().filename().string());
    return out;
  }
  std::uint64_t total_of_files() const {
    std::uint64_t total = 0;
    // is_regular_file follows links, so a link would add its target's size. The tests that call
    // this plant no links.
    for (const auto& e : fs::directory_iterator(folder_))
      if (e.is_regular_file()) total += e.file_size();
    return total;
  }
  fs::path cache_file(std::string_view key) const { return folder_ / (std::string(key) + ".img"); }

  fs::path root_;
  fs::path folder_;
};

TEST_F(CacheFiles, ReadKnowsJpegAndPngAndDeletesAnythingElse) {
  fs::create_directories(folder_);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* type;  // null: a miss, and the file is gone
  };
  // Only the leading signature decides. Three bytes, FF D8 FF, are enough for a JPEG even with no
  // picture behind them, while two are not; a PNG needs all eight, so the seven in "short-png" are
  // a miss. GIF and WebP are real picture formats but still count as misses here.
  const Case cases[] = {
      {"jpeg", kJpeg, "image/jpeg"},
      {"png", kPng, "image/png"},
      {"corrupt-jpeg", bytes_of("\xFF\xD8\xFF"sv), "image/jpeg"},
      {"empty", {}, nullptr},
      {"short-jpeg", bytes_of("\xFF\xD8"sv), nullptr},
      {"short-png", bytes_of("\x89PNG\r\n\x1A"sv), nullptr},
      {"gif", bytes_of("GIF89a\x01\x00\x01\x00"sv), nullptr},
      {"webp", bytes_of("RIFF\x10\x00\x00\x00WEBPVP8 "sv), nullptr},
      {"text", bytes_of("<html>not found</html>"sv), nullptr},
  };
  for (const auto& c : cases) {
    const auto file = cache_file(c.name);
    write(file, c.bytes);
    const auto image = read_cached_image(file);
    if (c.type != nullptr) {
      ASSERT_TRUE(image) << c.name;
      EXPECT_EQ(image->content_type, c.type) << c.name;
      EXPECT_EQ(image->bytes, c.bytes) << c.name;
      EXPECT_TRUE(fs::exists(file)) << c.name;
    } else {
      EXPECT_FALSE(image) << c.name;
      EXPECT_FALSE(fs::exists(file)) << c.name;
    }
  }
  EXPECT_FALSE(read_cached_image(cache_file("missing")));
  // A folder in the file's place cannot be read: a miss, and left alone.
  fs::create_directories(cache_file("folder"));
  EXPECT_FALSE(read_cached_image(cache_file("folder")));
  EXPECT_TRUE(fs::is_directory(cache_file("folder")));
}

TEST_F(CacheFiles, AHitMovesOnlyTheLastWriteTime) {
  fs::create_directories(folder_);
  const auto file = cache_file("k");
  write(file, kPng);
  // The access time is older than the write time. On a Linux mount with relatime, that is the
  // state in which an ordinary read would move the access time, so the check below means
  // something.
  set_times(file, 100, 200);
  struct statx before {};
  ASSERT_EQ(::statx(AT_FDCWD, file.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &before), 0);

  // The two seconds on either side make up for comparing whole seconds: a write at 10.9 is seen as
  // 10, which would fall before a start taken at 10.5.
  const auto start = std::chrono::system_clock::now() - std::chrono::seconds(2);
  ASSERT_TRUE(read_cached_image(file));
  const auto end = std::chrono::system_clock::now() + std::chrono::seconds(2);

  struct statx after {};
  ASSERT_EQ(::statx(AT_FDCWD, file.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &after), 0);
  const auto written = std::chrono::system_clock::time_point(std::chrono::seconds(after.stx_mtime.tv_sec));
  EXPECT_GT(written, start);
  EXPECT_LT(written, end);
  EXPECT_EQ(after.stx_atime.tv_sec, before.stx_atime.tv_sec);
  EXPECT_EQ(after.stx_atime.tv_nsec, before.stx_atime.tv_nsec);
  // Not every file system reports a birth time, so it is compared only when both calls returned
  // one. An unchanged value shows that the file was touched in place and not replaced by a copy.
  if ((before.stx_mask & after.stx_mask & STATX_BTIME) != 0) {
    EXPECT_EQ(after.stx_btime.tv_sec, before.stx_btime.tv_sec);
    EXPECT_EQ(after.stx_btime.tv_nsec, before.stx_btime.tv_nsec);
  }
  // Read only after the second statx, since this read may move the access time itself.
  EXPECT_EQ(read(file), kPng);
}

TEST_F(CacheFiles, WriteCreatesTheFolderAndLeavesOnlyTheFile) {
  // The parent is missing too, so the write has to create several levels of folders.
  ASSERT_FALSE(fs::exists(folder_.parent_path()));
  write_cached_image(folder_, cache_file("k"), kJpeg);
  EXPECT_EQ(read(cache_file("k")), kJpeg);
  EXPECT_EQ(names(), (std::set<std::string>{"k.img"}));
  // A second write replaces the picture.
  write_cached_image(folder_, cache_file("k"), kPng);
  EXPECT_EQ(read(cache_file("k")), kPng);
  EXPECT_EQ(names(), (std::set<std::string>{"k.img"}));
  EXPECT_EQ(IMAGE_CACHE_WRITES().load(), 2u);
}

TEST_F(CacheFiles, TheTemporaryNameIsUniquePerWrite) {
  std::vector<fs::path> temps;
  // The hook receives the temporary path before the rename, the one moment at which a test can see
  // that name.
  const CacheWriteHooks hooks{[&](const fs::path& temp) { temps.push_back(temp); }};
  write_cached_image(folder_, cache_file("k"), kJpeg, hooks);
  write_cached_image(folder_, cache_file("k"), kJpeg, hooks);
  ASSERT_EQ(temps.size(), 2u);
  EXPECT_NE(temps[0], temps[1]);
  const std::string prefix = "k.tmp-" + std::to_string(::getpid()) + "-";
  for (const auto& temp : temps) {
    EXPECT_EQ(temp.parent_path(), folder_);
    // rfind with start position 0 can match only at the beginning, so a result of 0 means "starts
    // with prefix".
    EXPECT_EQ(temp.filename().string().rfind(prefix, 0), 0u) << temp;
  }
}

TEST_F(CacheFiles, AFailedRenameKeepsTheOldFileAndIsNotCounted) {
  write_cached_image(folder_, cache_file("k"), kJpeg);
  ASSERT_EQ(IMAGE_CACHE_WRITES().load(), 1u);
  // A prune running meanwhile deletes the temporary file: the rename fails.
  write_cached_image(folder_, cache_file("k"), kPng, {[](const fs::path& temp) { fs::remove(temp); }});
  // The old picture survives because the new bytes went to a separate file and the name was never
  // touched.
  EXPECT_EQ(read(cache_file("k")), kJpeg);
  EXPECT_EQ(names(), (std::set<std::string>{"k.img"}));
  EXPECT_EQ(IMAGE_CACHE_WRITES().load(), 1u);
  // A folder in the file's place: the rename fails, the temporary file goes.
  fs::create_directories(cache_file("dir") / "inside");
  write_cached_image(folder_, cache_file("dir"), kPng);
  // dir.img is the planted folder itself. No k.tmp or dir.tmp name may be left beside it.
  EXPECT_EQ(names(), (std::set<std::string>{"k.img", "dir.img"}));
  EXPECT_EQ(IMAGE_CACHE_WRITES().load(), 1u);
}

TEST_F(CacheFiles, AFolderThatCannotBeMadeWritesNothing) {
  fs::create_directories(root_);
  write(root_ / "com.zentavrill.ridivedaza", kPng);  // a file where a folder should be
  write_cached_image(folder_, cache_file("k"), kJpeg);
  // The path runs through a plain file, which exists() reports as not found instead of throwing.
  EXPECT_FALSE(fs::exists(cache_file("k")));
  EXPECT_EQ(IMAGE_CACHE_WRITES().load(), 0u);
}

// Two writers of one key at once (a waiter and a newcomer after the key's
// lock entry went) each write a temporary file of their own: whichever
// rename lands last, the name holds one whole picture.
TEST_F(CacheFiles, ConcurrentWritersOfOneKeyEachLeaveAWholeFile) {
  // Different lengths and fill bytes make a mixed or cut-off file equal to neither picture.
  std::vector<std::uint8_t> a(2 * kMiB, 0xAA);
  std::vector<std::uint8_t> b(3 * kMiB, 0xBB);
  std::copy(kJpeg.begin(), kJpeg.end(), a.begin());
  std::copy(kPng.begin(), kPng.end(), b.begin());
  // Sized for exactly the two writers. Both must reach the hook, or the other would wait for ever
  // and the test would hang.
  std::barrier both_written(2);
  bool a_whole = false;
  bool b_whole = false;
  // Each waits, its temporary file complete, until the other's is complete
  // too, then checks its own is still whole before renaming.
  const auto writer = [&](const std::vector<std::uint8_t>& bytes, bool& whole) {
    write_cached_image(folder_, cache_file("k"), bytes, {[&](const fs::path& temp) {
                         both_written.arrive_and_wait();
                         whole = read(temp) == bytes;
                         // The second wait keeps both temporary files in place until both have
                         // been checked; without it one writer could rename while the other is
                         // still reading.
                         both_written.arrive_and_wait();
                       }});
  };
  fs::create_directories(folder_);
  // Past the first write: its prune would delete the other's temporary file.
  IMAGE_CACHE_WRITES().store(1);
  // std::thread copies its arguments, so the flags are passed by std::ref to let the writers set
  // the variables checked below.
  std::thread first(writer, std::cref(a), std::ref(a_whole));
  std::thread second(writer, std::cref(b), std::ref(b_whole));
  first.join();
  second.join();
  EXPECT_TRUE(a_whole);
  EXPECT_TRUE(b_whole);
  const auto stored = read(cache_file("k"));
  EXPECT_TRUE(stored == a || stored == b);
  EXPECT_EQ(names(), (std::set<std::string>{"k.img"}));
  // The counter was set to 1 by hand, and the two writes bring it to 3.
  EXPECT_EQ(IMAGE_CACHE_WRITES().load(), 3u);
}

TEST_F(CacheFiles, TheFirstWriteThenEveryThirtySecondPrunes) {
  fs::create_directories(folder_);
  // A prune deletes notes.txt as a foreign file whatever the folder's size, so its absence tells
  // that a prune has run.
  const auto plant = [&] { write(folder_ / "notes.txt", bytes_of("x"sv)); };
  const auto pruned = [&] { return !fs::exists(folder_ / "notes.txt"); };
  plant();
  write_cached_image(folder_, cache_file("w1"), kJpeg);
  EXPECT_TRUE(pruned()) << "write 1";
  plant();
  // The prunes seen here fall on writes 1 and 33, when the count before the write is 0 and 32.
  // Writes 2 to 32 must leave the planted file alone.
  for (int i = 2; i <= 32; ++i) {
    write_cached_image(folder_, cache_file("w" + std::to_string(i)), kJpeg);
    ASSERT_FALSE(pruned()) << "write " << i;
  }
  // A failed write neither prunes nor counts.
  write_cached_image(folder_, cache_file("failed"), kJpeg, {[](const fs::path& temp) { fs::remove(temp); }});
  EXPECT_FALSE(pruned());
  EXPECT_EQ(IMAGE_CACHE_WRITES().load(), 32u);
  write_cached_image(folder_, cache_file("w33"), kJpeg);
  EXPECT_TRUE(pruned()) << "write 33";
  plant();
  write_cached_image(folder_, cache_file("w34"), kJpeg);
  EXPECT_FALSE(pruned()) << "write 34";
}

TEST_F(CacheFiles, FirstWriteOverTwentyFiveMiBFilesDeletesTheEightOldest) {
  fs::create_directories(folder_);
  // 20 files of 5 MiB make 100 MiB, above the 96 MiB high mark. Deleting seven would leave 65 MiB
  // and the new picture, still over the 64 MiB low mark; the eighth brings it to 60 MiB and the
  // picture, so files 0 to 7 go.
  for (int i = 0; i < 20; ++i) sized_file(cache_file("old" + std::to_string(100 + i)), 5 * kMiB, i);
  write_cached_image(folder_, cache_file("new"), kJpeg);
  std::set<std::string> expected{"new.img"};
  for (int i = 8; i < 20; ++i) expected.insert("old" + std::to_string(100 + i) + ".img");
  EXPECT_EQ(names(), expected);
  EXPECT_EQ(total_of_files(), 12 * 5 * kMiB + kJpeg.size());
}

TEST_F(CacheFiles, PruneStartsJustAboveTheHighMarkAndStopsAtTheLowMark) {
  fs::create_directories(folder_);
  // 24 files of 4 MiB: exactly the high mark, kept whole.
  for (int i = 0; i < 24; ++i) sized_file(cache_file("f" + std::to_string(100 + i)), 4 * kMiB, i);
  ASSERT_EQ(total_of_files(), IMAGE_CACHE_HIGH_WATER_BYTES);
  prune_image_cache(folder_);
  EXPECT_EQ(names().size(), 24u);
  // One byte more, in the newest file: the oldest go until 64 MiB remain.
  sized_file(cache_file("f123"), 4 * kMiB + 1, 23);
  prune_image_cache(folder_);
  EXPECT_LE(total_of_files(), IMAGE_CACHE_LOW_WATER_BYTES);
  std::set<std::string> expected;
  for (int i = 9; i < 24; ++i) expected.insert("f" + std::to_string(100 + i) + ".img");
  EXPECT_EQ(names(), expected);  // 15 files, 60 MiB and a byte: 16 would be over
}

TEST_F(CacheFiles, PruneDeletesForeignFilesAndCountsNamesWithoutExtension) {
  fs::create_directories(folder_ / "sub");
  sized_file(folder_ / "sub" / "inside.img", 1, 0);
  sized_file(folder_ / "k.tmp-1234", 1, 0);
  sized_file(folder_ / "k.tmp-1234-7", 1, 0);
  sized_file(folder_ / "notes.txt", 1, 0);
  // The extension is compared with its case, so .IMG is as foreign as .txt.
  sized_file(folder_ / "UPPER.IMG", 1, 0);
  // std::filesystem gives "." as the extension here, not an empty one, so this name is deleted
  // while README and .hidden are counted.
  sized_file(folder_ / "trailing.", 1, 0);
  sized_file(folder_ / "README", 50 * kMiB, 0);  // oldest, counted
  sized_file(folder_ / ".hidden", 1, 1);         // a leading dot only: counted
  sized_file(cache_file("recent"), 40 * kMiB, 2);
  sized_file(cache_file("newest"), 10 * kMiB, 3);
  // The link has a foreign extension yet stays, even after its target README is deleted, and
  // names() lists the link itself. The folder "sub" is likewise neither deleted nor entered.
  fs::create_symlink(folder_ / "README", folder_ / "link.txt");
  // 100 MiB and a byte counted: README goes, 50 MiB remain.
  prune_image_cache(folder_);
  EXPECT_EQ(names(), (std::set<std::string>{"sub", ".hidden", "recent.img", "newest.img", "link.txt"}));
  EXPECT_TRUE(fs::exists(folder_ / "sub" / "inside.img"));
}

TEST_F(CacheFiles, PruneOfAMissingFolderDoesNothing) {
  // The call must neither throw on the missing folder nor create it.
  prune_image_cache(folder_);
  EXPECT_FALSE(fs::exists(folder_));
}

}  // namespace
}  // namespace zr::small_images
