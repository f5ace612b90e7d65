/*
 * Checks how a suggested download name becomes a file name and then a free path. The name is first
 * reduced to its last component and cleaned, and then a number is added while the path is taken.
 * No disk is touched, because a callback decides what exists.
 */
#include "shell/downloads.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zr::shell {
namespace {

TEST(DownloadName, KeepsOnlyAPlainFileName) {
  const struct {
    const char* suggested;
    const char* saved;
  } cases[] = {
      {"zentavrill-ladder-2026-03-01.json", "zentavrill-ladder-2026-03-01.json"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"a\\b\\c.txt", "c.txt"},
      {"..", "download"},
      {"", "download"},
      {"bad\nname\t.json", "badname.json"},
      {"  spaced.json. ", "spaced.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_download_name(c.suggested), c.saved) << c.suggested;
}

TEST(DownloadPath, AddsANumberBeforeTheExtensionOnAClash) {
  const std::filesystem::path folder = "/home/u/Downloads";
  std::set<std::string> taken;
  // Holds taken by reference, so each new assignment below changes the answer. Numbering starts at
  // 2, and with "layout (2).json" also taken the next try is 3.
  const auto exists = [&](const std::filesystem::path& p) { return taken.count(p.string()) > 0; };
  EXPECT_EQ(unique_download_path(folder, "layout.json", exists), folder / "layout.json");
  taken = {(folder / "layout.json").string(), (folder / "layout (2).json").string()};
  EXPECT_EQ(unique_download_path(folder, "layout.json", exists), folder / "layout (3).json");
  taken = {(folder / "notes").string()};
  EXPECT_EQ(unique_download_path(folder, "notes", exists), folder / "notes (2)");
  // The path function cleans the name itself, so a name with parent steps still ends up inside the
  // folder.
  EXPECT_EQ(unique_download_path(folder, "../x/../../notes", exists), folder / "notes (2)");
}

}  // namespace
}  // namespace zr::shell
