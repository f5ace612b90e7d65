/*
 * Checks the embedded web files by asking serve_page for URLs and comparing status, type, policy
 * and bytes. The main test reads the built folder into memory, moves the folder away and then
 * requests each file, so the answers can come only from the kWebAssets table. Other tests cover
 * compression, how URLs are matched and content types, and small handmade tables show what happens
 * when a stored entry cannot be expanded to its recorded size.
 */
#include "shell/embedded.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;
using zr::shell::kWebAssets;
using zr::shell::serve_page;

std::string url(const std::string& path) { return "zentavrill://app" + path; }

// Keys are paths relative to root with a leading slash and forward slashes, such as /assets/a.css,
// so they can be appended to the app's origin as they are. Files are read in binary mode to keep
// their bytes unchanged.
std::map<std::string, std::string> read_tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files["/" + fs::relative(entry.path(), root).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// What the packer adds to a page: integrity attributes and the frame's
// policy element. Without them a served page equals the built one.
std::string without_packer_additions(const std::string& html) {
  // The second alternative also takes the line break and the four spaces before the meta element,
  // so removing it leaves no blank line and the page can be compared byte for byte. It is static
  // so that the pattern is compiled only once.
  static const std::regex added(
      R"re( integrity="sha256-[A-Za-z0-9+/=]+"|\n    <meta http-equiv="Content-Security-Policy" content="[^"]*" />)re");
  return std::regex_replace(html, added, "");
}

// Moves the built folder away for the life of the test and puts it back.
class DistMovedAway {
 public:
  DistMovedAway() : from_(ZR_WEB_DIST_DIR), to_(from_.string() + ".moved-" + std::to_string(getpid())) {
    // Throws when the rename fails. The destructor does not run for a half-built object, so
    // nothing is moved back that was never moved.
    fs::rename(from_, to_);
  }
  ~DistMovedAway() {
    std::error_code ec;
    // Uses the error_code form because an exception leaving a destructor would end the program.
    fs::rename(to_, from_, ec);
  }
  // A copy would try to move the folder back a second time, and too early if it died first.
  DistMovedAway(const DistMovedAway&) = delete;
  DistMovedAway& operator=(const DistMovedAway&) = delete;

 private:
  // from_ must stay first, since to_ is initialised from it.
  fs::path from_, to_;
};

TEST(EmbeddedAssets, EveryBuiltFileIsServedFromTheTableAlone) {
  // Must be read before DistMovedAway takes the folder away. The count check below, together with
  // finding each built path, shows that the table has no extra entries.
  const auto built = read_tree(ZR_WEB_DIST_DIR);
  ASSERT_FALSE(built.empty());
  ASSERT_EQ(kWebAssets.count, built.size()) << "the table holds exactly the built files";
  DistMovedAway away;
  ASSERT_FALSE(fs::exists(ZR_WEB_DIST_DIR));
  for (const auto& [path, bytes] : built) {
    const auto r = serve_page(kWebAssets, url(path));
    ASSERT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.content_type, zr::shell::content_type_for(path)) << path;
    if (path.ends_with(".html")) {
      EXPECT_EQ(without_packer_additions(r.body), bytes) << path;
      EXPECT_FALSE(r.policy.empty()) << path;
    } else {
      EXPECT_TRUE(r.body == bytes) << path << " differs from the built file";
      EXPECT_TRUE(r.policy.empty()) << path;
    }
  }
}

TEST(EmbeddedAssets, FixedPagesAreCompressed) {
  for (const char* path : {"/index.html", "/radar.html", "/radar-frame.html", "/radar-frame/widget-host.js",
                           "/radar-frame/theme.css", "/icon.svg"}) {
    const auto* f = zr::shell::find_embedded(kWebAssets, path);
    ASSERT_NE(f, nullptr) << path;
    EXPECT_TRUE(f->brotli) << path;
    EXPECT_LT(f->size, f->expanded_size) << path;
  }
}

TEST(EmbeddedAssets, QueryAndFragmentAreIgnored) {
  const auto plain = serve_page(kWebAssets, url("/index.html"));
  ASSERT_EQ(plain.status, 200);
  for (const char* suffix : {"?v=1", "#/market", "?a=b#c", "?"}) {
    const auto r = serve_page(kWebAssets, url(std::string("/index.html") + suffix));
    EXPECT_EQ(r.status, 200) << suffix;
    EXPECT_EQ(r.body, plain.body) << suffix;
  }
  // The root path and the bare origin without a slash both give the index page.
  EXPECT_EQ(serve_page(kWebAssets, url("/")).body, plain.body);
  EXPECT_EQ(serve_page(kWebAssets, "zentavrill://app").body, plain.body);
}

TEST(EmbeddedAssets, UnknownAndCraftedPathsGetAnEmpty404) {
  // Paths are expected to match exactly: dot segments are not resolved, %69 is not decoded to i,
  // doubled slashes are not merged and case counts. The host "apple" is there because it begins
  // with "app" and would pass a plain prefix test.
  for (const char* uri : {
           "zentavrill://app/nope.html",
           "zentavrill://app/INDEX.HTML",
           "zentavrill://app/index.html/",
           "zentavrill://app/assets/../index.html",
           "zentavrill://app/radar-frame/../index.html",
           "zentavrill://app/%2e%2e/index.html",
           "zentavrill://app/%2E%2E/index.html",
           "zentavrill://app/%69ndex.html",
           "zentavrill://app//index.html",
           "zentavrill://app/radar-frame//theme.css",
           "zentavrill://app/radar-frame\\theme.css",
           "zentavrill://apple/index.html",
           "zentavrill://other/index.html",
           "asset://localhost/index.html",
           "zvimg://app/index.html",
           "",
       }) {
    const auto r = serve_page(kWebAssets, uri);
    EXPECT_EQ(r.status, 404) << uri;
    EXPECT_TRUE(r.body.empty()) << uri;
    EXPECT_TRUE(r.content_type.empty()) << uri;
  }
}

// A one-file table whose slot is always 0, around bytes chosen by the test.
struct OneFileTable {
  explicit OneFileTable(std::string stored, std::size_t expanded, bool brotli = true)
      : bytes(std::move(stored)),
        file{"/a.js", reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), expanded, brotli},
        table{&file, 1, &seed, 1, nullptr, 0, nullptr, 0} {}
  // Declared before file and table because they point into it, and table also points at file and
  // seed. A copied or moved OneFileTable would keep pointers to the old object, so it is used
  // where it was built.
  std::string bytes;
  std::uint32_t seed = 1;
  zr::shell::EmbeddedFile file;
  zr::shell::EmbeddedTable table;
};

TEST(EmbeddedAssets, ABrokenEntryAnswers500WithNoBytes) {
  std::string hello(64, '\0');
  // Goes in as the room in the buffer and comes back as the compressed length, which resize then
  // trims the buffer to.
  std::size_t size = hello.size();
  ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, 5,
                                    reinterpret_cast<const std::uint8_t*>("hello"), &size,
                                    reinterpret_cast<std::uint8_t*>(hello.data())));
  hello.resize(size);
  {
    // Runs the intact stream first, so the failures below come from the changed bytes or sizes and
    // not from the handmade table.
    OneFileTable good(hello, 5);
    const auto r = serve_page(good.table, url("/a.js"));
    ASSERT_EQ(r.status, 200) << "the fixture itself must expand";
    EXPECT_EQ(r.body, "hello");
  }
  struct Case {
    const char* what;
    std::string stored;
    std::size_t expanded;
  };
  // "hello" has 5 bytes, so recording 4 or 6 is wrong by one in each direction. The stream itself
  // is intact in those two cases; only the recorded size disagrees.
  const Case cases[] = {
      {"not a Brotli stream", "\xff\xff\xff\xff", 5},
      {"stream cut short", hello.substr(0, hello.size() - 2), 5},
      {"expands to more than recorded", hello, 4},
      {"expands to less than recorded", hello, 6},
  };
  for (const auto& c : cases) {
    OneFileTable broken(c.stored, c.expanded);
    const auto r = serve_page(broken.table, url("/a.js"));
    // The path exists in the table, so this is a 500 and not a 404, and text that was already
    // expanded must not be sent in part.
    EXPECT_EQ(r.status, 500) << c.what;
    EXPECT_TRUE(r.body.empty()) << c.what;
    EXPECT_TRUE(r.content_type.empty()) << c.what;
  }
}

TEST(EmbeddedAssets, ContentTypeByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // In /dir.d/noext the only dot belongs to the folder, so it must not be read as the start of an
  // extension.
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/a-1234abcd.js", "text/javascript; charset=utf-8"},
      {"/assets/a.css", "text/css; charset=utf-8"},
      {"/f.woff2", "font/woff2"},
      {"/s.mp3", "audio/mpeg"},
      {"/s.wav", "audio/wav"},
      {"/icon.svg", "image/svg+xml"},
      {"/p.png", "image/png"},
      {"/m.json", "application/json"},
      {"/noext", "application/octet-stream"},
      {"/dir.d/noext", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(zr::shell::content_type_for(c.path), c.type) << c.path;
}

}  // namespace
