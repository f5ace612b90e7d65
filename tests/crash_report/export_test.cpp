/*
 * Checks where a crash report is exported to, in which order a request is refused, and that a copy
 * taken during writes ends on a whole line. The fixture makes a home under a temporary folder and
 * answers variable lookups from vars_, so the destination doesn't depend on the machine's own
 * settings, but the journal file is the one shared by the program. The destination test adds
 * folders and variables step by step and asks again after each.
 */
#include "crash_report/export.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "commands_fixture.h"
#include "temp_dir.h"

namespace {

using namespace zr::testing;
namespace fs = std::filesystem;

class Export : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    home_ = dir_ / "home";
    fs::create_directories(home_);
    // The path is shared with the program's other tests, so each test here starts by removing the
    // file; with none there, an export answers "empty".
    journal_ = test_journal();
    fs::remove(journal_);
  }

  // Searches vars_ at each lookup, so a variable set later is seen by a function already handed
  // out.
  zr::journal::EnvLookup env() {
    return [this](std::string_view name) -> std::optional<std::string> {
      const auto it = vars_.find(std::string(name));
      if (it == vars_.end()) return std::nullopt;
      return it->second;
    };
  }

  fs::path home_;
  fs::path journal_;
  std::map<std::string, std::string> vars_;
};

TEST_F(Export, TheDestinationIsDownloadsElseTheDesktopElseHome) {
  vars_["HOME"] = home_.string();
  const auto dest = [this] { return zr::journal::export_destination(env()); };
  EXPECT_EQ(dest(), home_);
  fs::create_directories(home_ / "Desktop");
  EXPECT_EQ(dest(), home_ / "Desktop");
  fs::create_directories(home_ / "Downloads");
  EXPECT_EQ(dest(), home_ / "Downloads");
  // The user's own names win, from $XDG_CONFIG_HOME or ~/.config.
  fs::create_directories(home_ / "Téléchargements");
  fs::create_directories(home_ / ".config");
  write(home_ / ".config" / "user-dirs.dirs", "# written by the desktop\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n");
  EXPECT_EQ(dest(), home_ / "Téléchargements");
  fs::create_directories(dir_ / "cfg");
  fs::create_directories(dir_ / "abs");
  // An absolute folder is taken as it stands, and the file under $XDG_CONFIG_HOME now wins over
  // the one in ~/.config.
  write(dir_ / "cfg" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + (dir_ / "abs").string() + "\"\n");
  vars_["XDG_CONFIG_HOME"] = (dir_ / "cfg").string();
  EXPECT_EQ(dest(), dir_ / "abs");
  // Without HOME there is no destination, even though the config file still names an existing
  // folder.
  vars_.erase("HOME");
  EXPECT_EQ(dest(), std::nullopt);
}

TEST_F(Export, ChecksRunInOrderAndASecondExportReplacesTheFirst) {
  // A stats window is refused first, whatever else is missing.
  Commands none(zr::journal::export_rows({.env = env()}));
  EXPECT_EQ(none.call("export_crash_report", json::object(), "radar-1").text,
            "Restricted: not available to the stats window");
  EXPECT_EQ(none.call("export_crash_report", json::object(), "main").text, "no-destination");
  vars_["HOME"] = home_.string();
  Commands c(zr::journal::export_rows({.env = env()}));
  EXPECT_EQ(c.call("export_crash_report", json::object(), "main").text, "empty");
  EXPECT_EQ(zr::journal::export_crash_report(home_, std::nullopt).error(), "unavailable");

  fs::create_directories(home_ / "Downloads");
  write(journal_, "");  // a 0-byte journal is copied like any other
  const Answer first = c.call("export_crash_report", json::object(), "0x1:::marketView");
  ASSERT_TRUE(first.ok) << first.text;
  const fs::path copy = json::parse(first.text).get<std::string>();
  EXPECT_EQ(copy.parent_path(), home_ / "Downloads");
  EXPECT_EQ(copy.filename().string(), zr::journal::export_file_name());
  EXPECT_EQ(copy.filename().string().rfind("pm-crash-" + std::to_string(::getpid()) + "-", 0), 0u);
  EXPECT_EQ(read(copy), "");

  write(journal_, "{\"k\":\"x\"}\n");
  const Answer second = c.call("export_crash_report", json::object(), "main");
  // The same name both times is what makes the second export overwrite the first copy.
  EXPECT_EQ(second.text, first.text);
  EXPECT_EQ(read(copy), "{\"k\":\"x\"}\n");
}

TEST_F(Export, ACopyTakenWhileAnotherThreadAppendsEndsOnAWholeLine) {
  fs::create_directories(home_ / "Downloads");
  write(journal_, "");
  // The appender stops at about 8 MB and each copy is removed once read: an
  // unbounded appender on a slow machine grew the journal, and fifty copies of
  // it, by tens of gigabytes.
  constexpr int kMostRecords = 2000;
  std::atomic<bool> stop{false};
  std::thread appender([&] {
    for (int i = 0; !stop.load() && i < kMostRecords; ++i)
      zr::journal::append_journal_record({{"k", "pad"}, {"i", i}, {"v", std::string(4000, 'p')}});
  });
  for (int i = 0; i < 50; ++i) {
    auto copied = zr::journal::export_crash_report(home_ / "Downloads", journal_);
    if (!copied) {
      // A fatal assertion would return from here with the thread still joinable, and std::thread's
      // destructor would then end the program.
      ADD_FAILURE() << copied.error();
      break;
    }
    const std::string text = read(*copied);
    fs::remove(*copied);
    // A copy may be taken before the first record is written, and an empty one has no last line to
    // check.
    if (!text.empty()) {
      EXPECT_EQ(text.back(), '\n') << "copy " << i << " ends in a torn line";
    }
  }
  stop = true;
  appender.join();
}

}  // namespace
