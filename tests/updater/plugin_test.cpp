// The updater plugin against a loopback https server and against the
// simulator's release feed, with packages signed as the feed signs them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "common/base64.h"
#include "common/maker_sim.h"
#include "main/updater_rule.h"
#include "plugins/fake_host.h"
#include "plugins/https_server.h"
#include "release_feed.h"
#include "shell/plugins/builtins.h"
#include "shell/plugins/update_signature.h"
#include "shell/plugins/updater.h"

namespace zr::plugins {
namespace {

using testing::FakeHost;
using testing::HttpsServer;

// value() parses without throwing: text that is not JSON gives a discarded value, for which
// is_object() is false.
struct Answer {
  bool ok = false;
  std::string text;
  nlohmann::json value() const { return nlohmann::json::parse(text, nullptr, false); }
};

// Turns the plugin's reply callback into a plain return value. get() blocks until the reply has
// run, on whichever thread that happens, which also keeps `done` alive for the lambda that refers
// to it. A command may reply only once, as a second set_value would throw. The "main" given here
// is the caller's label, which the progress events must later name as their target.
Answer call(UpdaterPlugin& plugin, std::string_view command, const nlohmann::json& args = nlohmann::json::object()) {
  std::promise<Answer> done;
  auto got = done.get_future();
  shell::Reply reply([&done](bool ok, std::string text) { done.set_value({ok, std::move(text)}); });
  plugin.call(command, args, "main", reply);
  return got.get();
}

// Binary mode keeps the bytes as they are, since packages are compared whole. A missing file reads
// as empty text, so it shows up as a failed comparison and not as an error here.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh folder per case, removed after it.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    // mkdtemp writes the chosen name over the XXXXXX, so it needs a writable string and not a
    // temporary path's text.
    std::string tmpl = (std::filesystem::temp_directory_path() / "zr-updater-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempFolder() {
    std::error_code ec;
    // Access is restored first, because a folder without write permission cannot be emptied. The
    // error_code forms keep the destructor from throwing when something is already gone.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path, ec);
  }
};

// The setting is the base64 of the whole key file, comment line included, and not just of the key
// line inside it.
std::string key_setting(const sim::ReleaseKey& key) { return base64_encode(sim::release_public_key_file(key)); }

// Encodes the whole signature file. The comment passed here is the trusted one, which is checked
// as well: a case below changes its timestamp from 1 to 2 and must be refused.
std::string signature_of(const sim::ReleaseKey& key, std::string_view bytes,
                         std::string_view comment = "timestamp:1\tfile:app") {
  return base64_encode(sim::sign_release_package(key, bytes, comment));
}

// Verification takes a finished hash and not the package bytes, so the tests hash their packages
// here first.
PackageHash hash_of(std::string_view bytes) {
  PackageHasher h;
  h.update(bytes);
  return h.finish();
}

// A signature file's text with one of its four lines replaced.
std::string with_line(const std::string& signature_b64, int line, const std::string& text) {
  const auto raw = *base64_decode(signature_b64);
  std::vector<std::string> lines;
  std::istringstream in(raw);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // The index counts from zero: 1 is the signature line and 2 the trusted comment. at() throws if
  // the file has fewer lines than expected.
  lines.at(static_cast<std::size_t>(line)) = text;
  std::string out;
  // getline dropped the line ends, so each line gets its own back before the text is encoded
  // again.
  for (const auto& l : lines) out += l + "\n";
  return base64_encode(out);
}

// Each case changes one input of the good one, so the reason in the error can be tied to that
// input alone.
TEST(UpdateSignature, AcceptsOnlyThePackageSignedWithTheConfiguredKey) {
  const auto key = sim::make_release_key();
  const auto other = sim::make_release_key();
  const std::string package = "the new executable";
  const std::string good = signature_of(key, package);
  // The same signature under another key id.
  std::istringstream lines(*base64_decode(good));
  std::string sig_line;
  // The first read takes the comment line and the second overwrites it with the signature line,
  // which is base64 of its own inside the encoded file.
  std::getline(lines, sig_line);
  std::getline(lines, sig_line);
  std::string sig_bytes = *base64_decode(sig_line);
  // Byte 2 lies in the key id. Flipping its lowest bit leaves the signature proper as it was, so
  // only the comparison of key ids can refuse this file.
  sig_bytes[2] = static_cast<char>(sig_bytes[2] ^ 1);
  const std::string wrong_id = with_line(good, 1, base64_encode(sig_bytes));

  struct Case {
    const char* name;
    std::string signature;
    std::string package;
    const char* want;  // empty: verified
  } cases[] = {
      {"good", good, package, ""},
      {"another key", signature_of(other, package), package, "signed with another key"},
      {"a flipped byte", good, "the new executablf", "does not match the package"},
      {"a wrong key id", wrong_id, package, "signed with another key"},
      {"a changed trusted comment", with_line(good, 2, "trusted comment: timestamp:2\tfile:app"), package,
       "trusted comment does not match"},
      {"no signature file", base64_encode("junk"), package, "cannot be read"},
  };
  // One configured key serves all the cases; a read failure stops the test here, before the key is
  // dereferenced.
  const auto configured = read_update_public_key(key_setting(key));
  ASSERT_TRUE(configured) << configured.error();
  for (const auto& c : cases) {
    const auto st = verify_update_signature(*configured, c.signature, hash_of(c.package));
    if (*c.want == '\0') {
      EXPECT_TRUE(st) << c.name << ": " << st.error();
    } else {
      ASSERT_FALSE(st) << c.name;
      // Every refusal carries the common phrase as well as its own reason, so a caller can
      // recognise the kind of failure from the first and show the second.
      EXPECT_NE(st.error().find("signature verification failed"), std::string::npos) << c.name;
      EXPECT_NE(st.error().find(c.want), std::string::npos) << c.name << ": " << st.error();
    }
  }
}

// 152 base64 characters are 38 groups of four, which stand for a key file of 112 to 114 bytes.
TEST(UpdateSignature, TheKeySettingIsThe152CharacterKeyFileText) {
  const auto setting = key_setting(sim::make_release_key());
  EXPECT_EQ(setting.size(), 152u);
  EXPECT_FALSE(read_update_public_key("not base64!"));
  // This has the shape of a key file, but AAAA decodes to only three bytes, too few for a key.
  EXPECT_FALSE(read_update_public_key(base64_encode("untrusted comment: x\nAAAA\n")));
}

// A feed on a loopback server offering `version` with one package.
struct LocalFeed {
  sim::ReleaseKey key = sim::make_release_key();
  // 200,003 bytes in all, which the download test expects both as the announced length and as the
  // sum of the chunks.
  std::string package = std::string(200'000, 'p') + "end";
  std::string signature;
  int feed_status = 200;
  std::string package_url;  // set by the case; empty: this server's
  std::unique_ptr<HttpsServer> server;

  LocalFeed() {
    signature = signature_of(key, package);
    // The handler reads the fields anew at each request, so a case can change the status,
    // signature or package address after construction, and server->port() is asked for only once
    // the server exists. It holds `this`, so the object must stay where it was built. `server` is
    // declared last and so destroyed first, before the strings its handler uses.
    server = std::make_unique<HttpsServer>([this](const testing::SeenRequest& r) {
      if (r.path == "/releases/latest/download/latest.json") {
        if (feed_status != 200) return testing::response(feed_status, "Internal Server Error", "down");
        const std::string url =
            package_url.empty() ? "https://localhost:" + std::to_string(server->port()) + "/pkg" : package_url;
        nlohmann::json feed = {{"version", "2.0.52"},
                               {"notes", "fixes"},
                               {"pub_date", "2026-12-01T00:00:00Z"},
                               {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
        return testing::response(200, "OK", feed.dump(), {{"Content-Type", "application/json"}});
      }
      if (r.path == "/pkg") return testing::response(200, "OK", package);
      return testing::response(404, "Not Found", "");
    });
  }

  // Also prepares the disk: it writes an old executable to bin/app, so it has to run before a test
  // looks at that file. The cache folder is only named, not created.
  UpdaterOptions options(const std::filesystem::path& folder) const {
    UpdaterOptions o;
    o.endpoint = "https://localhost:" + std::to_string(server->port()) + "/releases/latest/download/latest.json";
    o.pubkey = key_setting(key);
    o.current_version = "2.0.51";
    o.rule = updater::compare_update_version;
    o.cache_dir = folder / "cache";
    o.executable = folder / "bin" / "app";
    // The loopback server's certificate comes from its own CA, which the plugin would not accept
    // without this.
    o.extra_ca_pem = server->ca_pem();
    std::filesystem::create_directories(o.executable.parent_path());
    std::ofstream(o.executable) << "old executable";
    // owner_all is 0700, so the 0755 found after an install must have been set by the install and
    // not carried over from this file.
    std::filesystem::permissions(o.executable, std::filesystem::perms::owner_all);
    return o;
  }
};

// Names the events in the order they were emitted, so the tests can check the first and the last.
std::vector<std::string> progress_events(const FakeHost& host) {
  std::vector<std::string> out;
  for (const auto& e : host.emitted) out.push_back(nlohmann::json::parse(e.payload)["event"].get<std::string>());
  return out;
}

// Walks through one update: check returns a handle with a rid, and download and install find the
// same update again by that rid.
TEST(UpdaterPlugin, DownloadsVerifiesAndInstallsAtomically) {
  TempFolder tmp;
  LocalFeed feed;
  FakeHost host;
  UpdaterPlugin plugin(feed.options(tmp.path), host);
  const auto exe = tmp.path / "bin" / "app";

  const auto update = call(plugin, "check");
  ASSERT_TRUE(update.ok) << update.text;
  const auto handle = update.value();
  EXPECT_EQ(handle["version"], "2.0.52");
  EXPECT_EQ(handle["currentVersion"], "2.0.51");
  EXPECT_EQ(handle["body"], "fixes");
  EXPECT_EQ(handle["rawJson"]["platforms"]["linux-x86_64"]["signature"], feed.signature);
  const auto rid = handle["rid"];

  // Install on a known rid still has to refuse until a download has finished, and must not touch
  // the executable while refusing.
  const auto early = call(plugin, "install", {{"rid", rid}});
  EXPECT_FALSE(early.ok);
  EXPECT_EQ(early.text, kInstallBeforeDownload);
  EXPECT_EQ(read_all(exe), "old executable");

  const auto got = call(plugin, "download", {{"rid", rid}, {"event", "updater://progress"}});
  ASSERT_TRUE(got.ok) << got.text;
  const auto events = progress_events(host);
  // The least possible run is Started, one Progress and Finished.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), "Started");
  EXPECT_EQ(events.back(), "Finished");
  EXPECT_EQ(nlohmann::json::parse(host.emitted.front().payload)["data"]["contentLength"], feed.package.size());
  std::size_t received = 0;
  for (const auto& e : host.emitted) {
    const auto p = nlohmann::json::parse(e.payload);
    EXPECT_EQ(e.target, std::optional<std::string>("main"));
    // chunkLength is the size of one piece and not a running total, so the pieces have to add up
    // to the announced 200,003 bytes.
    if (p["event"] == "Progress") received += p["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(received, feed.package.size());

  const auto installed = call(plugin, "install", {{"rid", rid}});
  ASSERT_TRUE(installed.ok) << installed.text;
  EXPECT_EQ(read_all(exe), feed.package);
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // Nothing left beside the executable, and the download is gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(exe.parent_path()), {}), 1);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path / "cache"));
  // The call takes no plugin, so the installed path must be kept outside the plugin object, where
  // a later restart can find it.
  EXPECT_EQ(restart_executable(), exe);
}

// Each case names the step where it must fail, and the steps before that one have to succeed. The
// cases that fail at download leave the old executable in place.
TEST(UpdaterPlugin, FailuresNameTheirReasonAndLeaveTheExecutableAlone) {
  struct Case {
    const char* name;
    std::function<void(LocalFeed&)> arrange;
    const char* step;  // where it fails: "check", "download" or "install"
    const char* want;
  } cases[] = {
      {"feed answers 500", [](LocalFeed& f) { f.feed_status = 500; }, "check", "500"},
      {"signed with a second key", [](LocalFeed& f) { f.signature = signature_of(sim::make_release_key(), f.package); },
       "download", "signed with another key"},
      {"a package that is not the signed one",
       [](LocalFeed& f) { f.signature = signature_of(f.key, "something else"); }, "download",
       "does not match the package"},
      {"a plain http package address", [](LocalFeed& f) { f.package_url = "http://localhost:1/pkg"; }, "download",
       "not https"},
      {"a rename that fails", [](LocalFeed&) {}, "install", "cannot replace"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Folder, feed and host are new for each case, so a download or event of one case cannot make
    // another pass.
    TempFolder tmp;
    LocalFeed feed;
    c.arrange(feed);
    FakeHost host;
    auto options = feed.options(tmp.path);
    const auto exe = options.executable;
    UpdaterPlugin plugin(options, host);
    const auto update = call(plugin, "check");
    if (std::string_view(c.step) == "check") {
      ASSERT_FALSE(update.ok);
      EXPECT_NE(update.text.find(c.want), std::string::npos) << update.text;
      continue;
    }
    // Check only reads the feed: a foreign signature, a package that does not match or a plain
    // http address comes to light at download, so check still succeeds here.
    ASSERT_TRUE(update.ok) << update.text;
    const auto rid = update.value()["rid"];
    const auto got = call(plugin, "download", {{"rid", rid}, {"event", "e"}});
    if (std::string_view(c.step) == "download") {
      ASSERT_FALSE(got.ok);
      EXPECT_NE(got.text.find(c.want), std::string::npos) << got.text;
      // Finished would tell the listener that the package is ready, so it must not be emitted for
      // one that was refused.
      for (const auto& e : progress_events(host)) EXPECT_NE(e, "Finished");
      // Both outcomes are accepted: a download refused before anything is fetched may never create
      // the cache folder, and one refused after fetching has to empty it.
      EXPECT_TRUE(!std::filesystem::exists(tmp.path / "cache") || std::filesystem::is_empty(tmp.path / "cache"));
      // A refused download counts as none, so install answers just as it does before the first
      // download.
      EXPECT_EQ(call(plugin, "install", {{"rid", rid}}).text, kInstallBeforeDownload);
    } else {
      ASSERT_TRUE(got.ok) << got.text;
      // A folder in the executable's place refuses the rename, for root too.
      std::filesystem::remove(exe);
      // The child folder makes bin/app a directory with content, which a file cannot be renamed
      // over.
      std::filesystem::create_directories(exe / "in-the-way");
      const auto installed = call(plugin, "install", {{"rid", rid}});
      ASSERT_FALSE(installed.ok);
      EXPECT_NE(installed.text.find(c.want), std::string::npos) << installed.text;
      // The one entry is the blocking folder itself; a leftover temporary file would make it two.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(exe.parent_path()), {}), 1)
          << "a temporary file stayed";
      // The verified download stays, so a retry may succeed.
      std::filesystem::remove_all(exe);
      EXPECT_TRUE(call(plugin, "install", {{"rid", rid}}).ok);
      EXPECT_EQ(read_all(exe), feed.package);
    }
    if (std::string_view(c.step) != "install") {
      EXPECT_EQ(read_all(exe), "old executable");
    }
  }
}

// Default options name no endpoint. Check then succeeds with the JSON text null, which reads as no
// update, while the commands that need an update fail: rid 7 was never handed out.
TEST(UpdaterPlugin, ABuildWithoutAFeedAnswersNoUpdate) {
  FakeHost host;
  UpdaterPlugin plugin(UpdaterOptions{}, host);
  const auto got = call(plugin, "check");
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.text, "null");
  EXPECT_FALSE(call(plugin, "download", {{"rid", 7}, {"event", "e"}}).ok);
  EXPECT_EQ(call(plugin, "download_and_install", {{"rid", 7}}).text,
            "updater.download_and_install: not available in this build");
}

// The feed of a simulator run, checked by the plugin as a sim build checks it.
class UpdaterSimFeed : public ::testing::Test {
 protected:
  // Starts one simulator for the whole suite. release() passes ownership to the static pointer, so
  // TearDownTestSuite has to delete it; after a failed start that pointer is null and deleting it
  // does nothing.
  static void SetUpTestSuite() {
    std::string error;
    sim_ = test::MakerSim::start(&error).release();
    ASSERT_NE(sim_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  // An offer stays in the shared simulator until it is withdrawn, so it is dropped after each test
  // to keep it out of the next.
  void TearDown() override { sim_->control("DELETE", "/releases"); }

  // The port, key and CA belong to this run and are read from it each time. No executable or cache
  // folder is set: a test that downloads must name its own cache folder.
  UpdaterOptions options() const {
    std::ifstream ports(sim_->run_dir() + "/run/ports.json");
    const auto table = nlohmann::json::parse(ports);
    UpdaterOptions o;
    o.endpoint = "https://localhost:" + std::to_string(table["ports"]["releases"].get<int>()) +
                 "/releases/latest/download/latest.json";
    // The key file is stored as plain text, so it is encoded here into the form the setting needs.
    o.pubkey = base64_encode(read_all(sim_->run_dir() + "/run/update-key.pub"));
    o.current_version = "2.0.51";
    o.rule = updater::compare_update_version;
    o.extra_ca_pem = sim_->client_options().ca_pem;
    return o;
  }

  static test::MakerSim* sim_;
};
test::MakerSim* UpdaterSimFeed::sim_ = nullptr;

// Having nothing to offer is not an error: check succeeds in all four cases, and only an offered
// update makes the answer an object. The version decides first, and a newer release that lacks
// this platform is still not offered.
TEST_F(UpdaterSimFeed, OffersOnlyANewerReleaseForThisPlatform) {
  struct Case {
    nlohmann::json offer;
    bool offered;
  } cases[] = {
      {{{"version", "2.0.52"}}, true},
      {nlohmann::json::object(), false},  // the default: the running 2.0.51
      {{{"version", "2.0.50"}}, false},
      {{{"version", "2.0.52"}, {"platform", false}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offer.dump());
    // The echoed version shows that the offer was accepted; without this check a refused one would
    // leave the case testing the offer before it.
    ASSERT_TRUE(sim_->control("POST", "/releases", c.offer.dump()).contains("version"));
    FakeHost host;
    UpdaterPlugin plugin(options(), host);
    const auto got = call(plugin, "check");
    ASSERT_TRUE(got.ok) << got.text;
    EXPECT_EQ(got.value().is_object(), c.offered) << got.text;
  }
}

TEST_F(UpdaterSimFeed, APackageSignedByTheRunsKeyVerifiesAndASecondKeyDoesNot) {
  const std::string package = "package bytes of 2.0.52";
  // Version and package are the same in both rounds and only the signing key differs, so the
  // signature alone explains the different results.
  for (const bool other_key : {false, true}) {
    SCOPED_TRACE(other_key ? "second key" : "run key");
    const nlohmann::json offer = {
        {"version", "2.0.52"}, {"package_base64", base64_encode(package)}, {"other_key", other_key}};
    ASSERT_TRUE(sim_->control("POST", "/releases", offer.dump()).contains("version"));
    TempFolder tmp;
    auto o = options();
    // Downloads go to a folder of this round, which is removed with `tmp`, so nothing from the
    // first round is there for the second.
    o.cache_dir = tmp.path;
    FakeHost host;
    UpdaterPlugin plugin(o, host);
    const auto update = call(plugin, "check");
    ASSERT_TRUE(update.ok) << update.text;
    const auto got = call(plugin, "download", {{"rid", update.value()["rid"]}, {"event", "e"}});
    EXPECT_EQ(got.ok, !other_key) << got.text;
    if (other_key) {
      EXPECT_NE(got.text.find("signature"), std::string::npos) << got.text;
    }
  }
}

}  // namespace
}  // namespace zr::plugins
