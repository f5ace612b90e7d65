/*
 * Runs the file system plugin on a real temporary folder tree and checks that paths stay inside
 * the granted scope, with dot segments, symbolic links and look-alike folder names among the
 * inputs. Every test gets a fresh tree from SetUp() and sends commands through call(), which turns
 * the plugin's reply into an Answer. Results are checked twice where it matters, in the answer and
 * on disk. The last test takes its scope from the built-in capability table instead of kScope, so
 * it covers the table and the plugin together.
 */
#include "shell/plugins/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "shell/plugins/capabilities.h"
#include "shell/plugins/http.h"

namespace zr::plugins {
namespace {

namespace fs = std::filesystem;

// The first entry covers the folder itself and the second what lies below it.
const std::vector<std::string> kScope{"$APPLOCALDATA", "$APPLOCALDATA/**"};

// On success text is JSON (a string, a number, true or false); on failure it is the plain error
// text.
struct Answer {
  bool ok = false;
  std::string text;
};

// A temporary XDG_DATA_HOME with the application's folder in it, a folder
// beside it and one outside it.
class FsScopeTest : public ::testing::Test {
 protected:
  // Process id and test name keep parallel runs apart. The members below are initialised in this
  // order and build on each other: app needs data_home, and plugin needs app.
  fs::path data_home = fs::temp_directory_path() / ("zr-fs-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path app = platform::app_data_dir_from(data_home.string(), std::nullopt).value();
  // Its path begins with the whole path of app, so a scope check that compared bare string
  // prefixes without a separator would let it through.
  fs::path sibling = fs::path(app.string() + "-x");
  fs::path outside = data_home / "outside";
  FsPlugin plugin{app};

  // The plugin member already exists when these folders are made. The two links cover different
  // cases: link-out is a folder in the middle of a path, secret-link.txt is the last part of one.
  void SetUp() override {
    fs::create_directories(app);
    fs::create_directories(sibling);
    fs::create_directories(outside);
    std::ofstream(outside / "secret.txt") << "outside";
    std::ofstream(sibling / "file.txt") << "sibling";
    fs::create_directory_symlink(outside, app / "link-out");
    fs::create_symlink(outside / "secret.txt", app / "secret-link.txt");
  }
  // One test takes the write permission off app. It is put back first, because entries cannot be
  // deleted from a folder that is not writable.
  void TearDown() override {
    ::chmod(app.c_str(), 0755);
    fs::remove_all(data_home);
  }

  // The callback writes to a local by reference, so the plugin has to answer before call()
  // returns; the answered() check holds it to that.
  Answer call(const char* cmd, json::Value args, const std::string& owner = "main") {
    Answer out;
    shell::Reply reply([&](bool ok, std::string text) { out = {ok, std::move(text)}; });
    plugin.call(cmd, args, owner, kScope, reply);
    EXPECT_TRUE(reply.answered());
    return out;
  }
  // File contents come back as a JSON string, so the quotes and escapes have to be parsed off
  // before comparing. A plain error text would make the parse throw.
  static std::string text_of(const Answer& a) { return nlohmann::json::parse(a.text).get<std::string>(); }
};

TEST_F(FsScopeTest, holder_labels_file_in_the_app_folder_reads_and_writes) {
  const std::string file = (app / "holder-labels.json").string();
  ASSERT_TRUE(call("write_text_file", {{"path", file}, {"data", R"({"0xab":"whale"})"}}).ok);
  EXPECT_EQ(text_of(call("read_text_file", {{"path", file}})), R"({"0xab":"whale"})");
  // The same file by its name under the base folder; a rewrite replaces it whole.
  ASSERT_TRUE(
      call("write_text_file", {{"path", "holder-labels.json"}, {"baseDir", "AppLocalData"}, {"data", "{}"}}).ok);
  EXPECT_EQ(text_of(call("read_text_file", {{"path", "holder-labels.json"}, {"baseDir", "AppLocalData"}})), "{}");
  EXPECT_EQ(call("exists", {{"path", file}}).text, "true");
  EXPECT_EQ(call("exists", {{"path", (app / "nope.json").string()}}).text, "false");
  // No file with a temporary name may remain beside the finished one after the two writes.
  for (const auto& entry : fs::directory_iterator(app))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << "left behind: " << entry.path();

  // The length is given because the data starts with a zero byte, which would end a C string. The
  // 0xff byte is not valid UTF-8, hence the base64 commands.
  const auto bytes = std::string("\x00\x01\xff", 3);
  ASSERT_TRUE(call("write_file", {{"path", (app / "b.bin").string()}, {"dataBase64", base64_encode(bytes)}}).ok);
  EXPECT_EQ(base64_decode(text_of(call("read_file", {{"path", (app / "b.bin").string()}}))).value_or(""), bytes);
}

TEST_F(FsScopeTest, paths_out_of_the_app_folder_are_refused_and_touch_nothing) {
  const std::string a = app.string();
  // A relative path needs a baseDir: the bare holder-labels.json is refused here, though the same
  // name passes with AppLocalData. A baseDir does not help an absolute path or one that climbs
  // out, and "Home" is not accepted as a base.
  const std::vector<json::Value> refused{
      {{"path", a + "/../outside/secret.txt"}},
      {{"path", a + "/sub/../../outside/secret.txt"}},
      {{"path", a + "/link-out/secret.txt"}},
      {{"path", a + "/secret-link.txt"}},
      {{"path", sibling.string() + "/file.txt"}},
      {{"path", "/etc/passwd"}},
      {{"path", "holder-labels.json"}},
      {{"path", "../outside/secret.txt"}, {"baseDir", "AppLocalData"}},
      {{"path", "/etc/passwd"}, {"baseDir", "AppLocalData"}},
      {{"path", "x"}, {"baseDir", "Home"}},
  };
  for (const auto& args : refused) {
    // For such paths exists must be refused as well; answering true or false would tell the page
    // what lies outside its folder.
    for (const char* cmd : {"read_text_file", "exists"}) {
      const auto got = call(cmd, args);
      EXPECT_FALSE(got.ok) << cmd << " " << args.dump() << " -> " << got.text;
      // This tells a scope refusal from an ordinary failure such as a missing file.
      EXPECT_NE(got.text.find("not allowed"), std::string::npos) << got.text;
    }
  }
  // Writes through the outward links change nothing outside.
  EXPECT_FALSE(call("write_text_file", {{"path", a + "/link-out/new.txt"}, {"data", "x"}}).ok);
  // A whole-file write over an outward link replaces the link in the folder.
  EXPECT_TRUE(call("write_text_file", {{"path", a + "/secret-link.txt"}, {"data", "x"}}).ok);
  // The name now belongs to a regular file, so the write did not go through the link.
  EXPECT_FALSE(fs::is_symlink(app / "secret-link.txt"));
  // An append has to keep the old contents and so cannot simply replace the file. The path leads
  // through link-out to a file that exists, unlike new.txt above.
  EXPECT_FALSE(call("write_text_file", {{"path", a + "/link-out/secret.txt"}, {"data", "x"}, {"append", true}}).ok);
  EXPECT_FALSE(call("mkdir", {{"path", a + "/link-out/made"}}).ok);
  EXPECT_FALSE(call("remove", {{"path", sibling.string() + "/file.txt"}}).ok);
  EXPECT_FALSE(fs::exists(outside / "new.txt"));
  EXPECT_FALSE(fs::exists(outside / "made"));
  EXPECT_TRUE(fs::exists(sibling / "file.txt"));
  // Read last, so it covers all the writes above: had one followed a link, the text would no
  // longer be "outside".
  std::ifstream secret(outside / "secret.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "outside");
}

// The texts name paths relative to the app folder, "missing.json" and not the full path. For a
// write into a missing folder they name that folder, "no/such", rather than the file.
TEST_F(FsScopeTest, missing_files_folders_and_failed_writes_give_clear_texts) {
  const std::string a = app.string();
  EXPECT_EQ(call("read_text_file", {{"path", a + "/missing.json"}}).text,
            "fs.read_text_file: no such file or folder: missing.json");
  fs::create_directory(app / "dir");
  EXPECT_EQ(call("read_file", {{"path", a + "/dir"}}).text, "fs.read_file: dir is a folder, not a file");
  EXPECT_EQ(call("write_text_file", {{"path", a + "/no/such/f.txt"}, {"data", "x"}}).text,
            "fs.write_text_file: no such file or folder: no/such");
  // These two bytes are not valid UTF-8, so reading them as text must fail instead of returning
  // something altered.
  std::ofstream(app / "bad.txt") << std::string("\xff\xfe", 2);
  EXPECT_FALSE(call("read_text_file", {{"path", a + "/bad.txt"}}).ok);
  if (::geteuid() != 0) {  // root writes anywhere
    ::chmod(app.c_str(), 0555);
    const auto denied = call("write_text_file", {{"path", a + "/holder-labels.json"}, {"data", "x"}});
    EXPECT_FALSE(denied.ok);
    EXPECT_NE(denied.text.find("holder-labels.json"), std::string::npos) << denied.text;
  }
}

TEST_F(FsScopeTest, folders_handles_and_line_readers) {
  const std::string a = app.string();
  ASSERT_TRUE(call("mkdir", {{"path", a + "/x/y"}, {"options", {{"recursive", true}}}}).ok);
  EXPECT_FALSE(call("mkdir", {{"path", a + "/x"}}).ok);  // exists
  std::ofstream(app / "x" / "lines.txt") << "one\r\ntwo\nthree";
  const auto dir = nlohmann::json::parse(call("read_dir", {{"path", a + "/x"}}).text);
  // A directory listing has no fixed order, so the names are compared as a set.
  std::set<std::string> names;
  for (const auto& e : dir) names.insert(e["name"].get<std::string>());
  EXPECT_EQ(names, (std::set<std::string>{"y", "lines.txt"}));

  const auto reader = call("read_text_file_lines", {{"path", a + "/x/lines.txt"}});
  ASSERT_TRUE(reader.ok) << reader.text;
  const auto next = nlohmann::json::parse(call("read_text_file_lines_next", {{"rid", std::stoull(reader.text)}}).text);
  // Both "\r\n" and "\n" are stripped, and "three" counts as a line without a line end. All three
  // fit in one batch, so done is already true with it.
  EXPECT_EQ(next["lines"], nlohmann::json({"one", "two", "three"}));
  EXPECT_EQ(next["done"], true);

  const auto file = call("open", {{"path", a + "/log.txt"}, {"options", {{"write", true}, {"create", true}}}});
  ASSERT_TRUE(file.ok) << file.text;
  const auto rid = std::stoull(file.text);
  EXPECT_TRUE(call("write", {{"rid", rid}, {"dataBase64", base64_encode("abc")}}).ok);
  // A handle belongs to the window that opened it. The same rid from another window fails.
  EXPECT_FALSE(call("write", {{"rid", rid}, {"dataBase64", base64_encode("x")}}, "other:::window").ok);
  // Destroying the window drops its handles, so the rid that worked two calls earlier is refused
  // from here on.
  plugin.window_destroyed("main");
  EXPECT_FALSE(call("write", {{"rid", rid}, {"dataBase64", base64_encode("d")}}).ok);
  std::ifstream log(app / "log.txt");
  // Neither the "x" of the other window nor the "d" sent after the close reached the file.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), {}), "abc");

  EXPECT_TRUE(call("remove", {{"path", a + "/x/y"}}).ok);
  EXPECT_TRUE(call("remove", {{"path", a + "/secret-link.txt"}}).ok);  // the link, not its target
  EXPECT_TRUE(fs::exists(outside / "secret.txt"));
  // The folder is itself in scope and still holds x, log.txt and link-out; a plain remove of it
  // must fail.
  EXPECT_FALSE(call("remove", {{"path", a}}).ok);
}

// The built-in table: only insight windows get the file system, and only the
// labels file and the folder itself; every other window gets none.
TEST_F(FsScopeTest, only_insight_windows_reach_the_labels_file_and_the_folder) {
  const auto& table = CapabilityTable::builtin();
  const std::string insight = "0x5a__dot__1::::marketInsightView::::all";
  const auto grant = [&](const std::string& label, const char* command) {
    return table.check("fs", command, shell::Caller{label, "zentavrill://app/index.html", ""},
                       rules::PageTrust::AppOnly);
  };
  for (const char* label : {"main", "0x5a__dot__1:::marketView", "0x5a::::marketChartsView::::7", "radar-1"})
    EXPECT_FALSE(grant(label, "read_text_file").ok()) << label;
  // Here the label is right and the command is what gets refused, before any path is looked at.
  for (const char* command : {"remove", "read_dir", "write_file", "open", "read_file"})
    EXPECT_FALSE(grant(insight, command).ok()) << command;
  const auto allowed = grant(insight, "write_text_file");
  ASSERT_TRUE(allowed.ok());
  const std::vector<std::string> scope = allowed->fs_scope;
  // Like call(), but with the insight label as owner and the granted scope. A command left
  // unanswered would show as a failed Answer with an empty text.
  const auto run = [&](const char* cmd, json::Value args) {
    Answer out;
    shell::Reply reply([&](bool ok, std::string text) { out = {ok, std::move(text)}; });
    plugin.call(cmd, args, insight, scope, reply);
    return out;
  };
  const json::Value labels = {{"path", "holder-labels.json"}, {"baseDir", "AppLocalData"}};
  json::Value write = labels;
  write["data"] = "{}";
  EXPECT_TRUE(run("write_text_file", write).ok);
  EXPECT_EQ(text_of(run("read_text_file", labels)), "{}");
  EXPECT_EQ(run("exists", {{"path", app.string()}}).text, "true");
  // With recursive set, mkdir on a folder that exists succeeds; without it the same request fails,
  // as the earlier test shows.
  EXPECT_TRUE(run("mkdir", {{"path", app.string()}, {"options", {{"recursive", true}}}}).ok);
  // The folder sub does not exist, yet the text must be "path not allowed": scope is settled
  // before the disk is asked. The last row is refused as well, although its link sits directly in
  // the granted folder.
  struct Case {
    const char* cmd;
    std::string path;
  } refused[] = {
      {"write_text_file", (app / "other.json").string()},
      {"read_text_file", (app / "sub" / "holder-labels.json").string()},
      {"mkdir", (app / "made").string()},
      {"exists", (app / "secret-link.txt").string()},
  };
  for (const Case& c : refused) {
    const auto got = run(c.cmd, {{"path", c.path}, {"data", "x"}});
    EXPECT_FALSE(got.ok) << c.cmd << " " << c.path;
    EXPECT_NE(got.text.find("path not allowed"), std::string::npos) << got.text;
  }
  EXPECT_FALSE(fs::exists(app / "other.json"));
  EXPECT_FALSE(fs::exists(app / "made"));
}

}  // namespace
}  // namespace zr::plugins
