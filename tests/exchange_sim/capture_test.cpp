// The capture program end to end: a two-step script against its own run,
// through the back end's subscribe command and channel tasks.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/json.h"
#include "sim_client.h"

namespace zr::sim::testing {
namespace {

namespace fs = std::filesystem;

TEST(Capture, ATwoStepScriptRecordsWholeSortedLinesThroughTheTradesSettlement) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("zr-capture-" + std::to_string(getpid()));
  fs::create_directories(dir);
  {
    // The inner block closes the stream, which flushes the script to disk before the capture
    // program opens it.
    std::ofstream script(dir / "script.json");
    script << R"({"market":"0xcap1","steps":[
      {"order":{"token":"201","side":"BUY","price":"0.40","size":"10"},"name":"a"},
      {"control":"POST /crowd-fill","body":{"order":"$a","shares":4},"advance":7}]})";
  }
  const RunResult r = zr::sim::run_sim(
      ZR_CAPTURE_BINARY, {"--script", (dir / "script.json").string(), "--out", (dir / "out.json").string()}, 60'000);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::ifstream in(dir / "out.json");
  std::stringstream text;
  text << in.rdbuf();
  // The output is already in memory, so the directory can go before the checks below, which may
  // return early.
  fs::remove_all(dir);
  const auto fixture = zr::json::parse_strict(text.str());
  ASSERT_TRUE(fixture) << text.str();

  std::vector<std::string> user;
  for (const Json& e : (*fixture)["events"]) {
    EXPECT_EQ(e["event"], "stream-data//capture");
    EXPECT_EQ(e["label"], "capture");
    const std::string payload = e["payload"];
    ASSERT_TRUE(payload.ends_with("\r\n")) << payload;
    // One payload can hold several lines. Each pass takes the text up to the next line end and
    // steps two bytes past it, so a line split across payloads would fail to parse.
    for (std::size_t at = 0; at < payload.size();) {
      const auto end = payload.find("\r\n", at);
      ASSERT_NE(end, std::string::npos);
      const std::string line = payload.substr(at, end - at);
      at = end + 2;
      const auto j = zr::json::parse_strict(line);
      ASSERT_TRUE(j && j->is_object()) << line;
      // Members in byte order at every level, compact: what a sorted dump gives.
      EXPECT_EQ(j->dump(), line);
      if ((*j)["_channel"] != "user") continue;
      // Orders are told apart by type and trades by status.
      user.push_back((*j)["event_type"].get<std::string>() + " " +
                     ((*j)["event_type"] == "order" ? (*j)["type"] : (*j)["status"]).get<std::string>());
    }
  }
  // Filling 4 of 10 shares updates the order without completing it, and the trade then goes
  // through its later states.
  EXPECT_EQ(user, (std::vector<std::string>{"order PLACEMENT", "trade MATCHED", "order UPDATE", "trade MINED",
                                            "trade CONFIRMED"}));
  EXPECT_EQ(text.str().find("1111111111111111111111111111111111111111111111111111111111111111"), std::string::npos);
}

}  // namespace
}  // namespace zr::sim::testing
