// The simulator's release feed as pure answers: what each knob changes in
// the feed and its package, and the control requests it refuses.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "common/base64.h"
#include "release_feed.h"

namespace zr::sim {
namespace {

HttpRequest get(const std::string& path) {
  HttpRequest r;
  r.method = "GET";
  r.path = path;
  return r;
}

// The body is dumped as JSON, so the null given for a DELETE is sent as the text "null".
HttpAnswer control(ReleaseFeed& feed, const char* method, const std::string& path, const nlohmann::json& body) {
  HttpRequest r;
  r.method = method;
  r.path = path;
  r.body = body.dump();
  return release_control(feed, r);
}

// Drops the status and the chunk delay, so the tests that look at either call release_answer
// themselves.
nlohmann::json feed_of(ReleaseFeed& feed) {
  int chunk_ms = 0;
  return nlohmann::json::parse(release_answer(feed, get("/releases/latest/download/latest.json"), chunk_ms).body);
}

TEST(ReleaseFeed, KnobsShapeTheFeedAndItsPackage) {
  ReleaseFeed feed;
  // No server listens here; the port is set by hand because the feed writes it into the package
  // address.
  feed.port = 47327;
  EXPECT_EQ(feed_of(feed)["version"], "2.0.51");

  const std::string package = "new build";
  // url_version parts the address from the offer: the feed announces 2.0.52, but its link names
  // v2.0.50. The package is then served under the linked path only, and the v2.0.52 path answers
  // 404.
  ASSERT_EQ(control(feed, "POST", "/releases",
                    {{"version", "2.0.52"},
                     {"package_base64", base64_encode(package)},
                     {"critical", true},
                     {"url_version", "2.0.50"},
                     {"chunk_ms", 40}})
                .status,
            200);
  const auto j = feed_of(feed);
  EXPECT_EQ(j["version"], "2.0.52");
  EXPECT_EQ(j["critical"], true);
  const std::string url = j["platforms"]["linux-x86_64"]["url"];
  EXPECT_EQ(url, "https://localhost:47327/releases/download/v2.0.50/zentavrill-ridivedaza");
  // An out parameter: the answer to the package request sets it to the 40 given in the knob.
  int chunk_ms = 0;
  const auto pkg = release_answer(feed, get("/releases/download/v2.0.50/zentavrill-ridivedaza"), chunk_ms);
  EXPECT_EQ(pkg.status, 200);
  EXPECT_EQ(pkg.body, package);
  EXPECT_EQ(chunk_ms, 40);
  EXPECT_EQ(release_answer(feed, get("/releases/download/v2.0.52/zentavrill-ridivedaza"), chunk_ms).status, 404);

  ASSERT_EQ(control(feed, "POST", "/releases", {{"version", "2.0.52"}, {"feed_status", 500}}).status, 200);
  // The control request itself succeeds with 200; the 500 it asks for appears on the feed's own
  // answer.
  EXPECT_EQ(release_answer(feed, get("/releases/latest/download/latest.json"), chunk_ms).status, 500);

  ASSERT_EQ(control(feed, "POST", "/releases/blocked", {{"platforms", {{"linux", {"2.0.*"}}}}}).status, 200);
  const auto list = nlohmann::json::parse(release_answer(feed, get(kBlockedVersionsPath), chunk_ms).body);
  // The pattern comes back as it was given and is not expanded into versions.
  EXPECT_EQ(list["platforms"]["linux"][0], "2.0.*");

  // Deleting the offer brings back the default, 2.0.51, as at the start.
  ASSERT_EQ(control(feed, "DELETE", "/releases", nullptr).status, 200);
  EXPECT_EQ(feed_of(feed)["version"], "2.0.51");
}

// The bodies have wrong types, a file name that climbs out of its folder, a negative delay, a
// status that is not three digits, text that is not base64 and a path that does not exist.
TEST(ReleaseFeed, RefusesControlBodiesItCannotUse) {
  const nlohmann::json bad[] = {
      {{"version", 2}},
      {{"file", "../escape"}},
      {{"critical", "yes"}},
      {{"chunk_ms", -1}},
      {{"feed_status", 42}},
      {{"package_base64", "!!"}},
      {{"package_path", "/no/such/file"}},
  };
  for (const auto& body : bad) {
    // A new feed for each body, so the version checked below can only have been changed by the
    // body under test.
    ReleaseFeed feed;
    EXPECT_EQ(control(feed, "POST", "/releases", body).status, 422) << body.dump();
    EXPECT_EQ(feed.offer.version, "2.0.51") << body.dump();
  }
}

}  // namespace
}  // namespace zr::sim
