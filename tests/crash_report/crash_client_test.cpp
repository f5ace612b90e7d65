#include "crash_report/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app_state/fatal.h"
#include "collector.h"
#include "common/redaction.h"

namespace {

using namespace std::chrono_literals;
using zr::crash::Breadcrumb;
using zr::test::Collector;

constexpr const char* kRelease = "zentavrill-ridivedaza@2.0.51";

nlohmann::json body_json(Collector& c, std::size_t i) { return nlohmann::json::parse(c.bodies().at(i)); }

void point_at(const Collector& c, zr::crash::BeforeSend hook = zr::journal::scrub_crash_event,
              std::chrono::milliseconds timeout = 10s) {
  zr::crash::ClientOptions options;
  options.ca_pem = c.ca_pem();
  options.send_timeout = timeout;
  options.fatal_send_bound = timeout;
  zr::crash::init(c.address(), kRelease, std::move(hook), options);
}

// Every capture a test starts has ended, its thread joined, before the next
// test points the client elsewhere or the program exits.
class CrashClient : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(zr::crash::wait_for_captures(10s)); }
};

TEST_F(CrashClient, AnEmptyAddressSendsNothing) {
  Collector collector;
  int hook_calls = 0;
  zr::crash::init("", kRelease, [&](nlohmann::json e) {
    ++hook_calls;
    return e;
  });
  EXPECT_FALSE(zr::crash::send_event(zr::crash::make_event("m", {}, {}, kRelease), 1s));
  zr::crash::capture_event(zr::crash::make_event("m", {}, {}, kRelease));
  zr::crash::add_breadcrumb({1, "default", "c", "info", "still kept", {}});  // everything else still runs
  EXPECT_FALSE(collector.wait_for(1, 300ms));
  EXPECT_EQ(hook_calls, 0);
  EXPECT_EQ(zr::crash::breadcrumbs().back().message, "still kept");
}

TEST_F(CrashClient, ACapturedEventCarriesTheReleaseAndTheLastHundredBreadcrumbs) {
  Collector collector;
  point_at(collector);
  for (int i = 0; i <= 100; ++i)
    zr::crash::add_breadcrumb({1700000000u + static_cast<unsigned>(i),
                               "default",
                               "health",
                               "info",
                               "crumb " + std::to_string(i),
                               {{"kind", "tick"}}});
  zr::crash::capture_event(
      zr::crash::make_event("boom", {{"fatal", "boom"}}, zr::crash::breadcrumbs(), zr::crash::current_release()));
  ASSERT_TRUE(collector.wait_for(1, 10s));
  const auto event = body_json(collector, 0);
  EXPECT_EQ(event["release"], kRelease);
  EXPECT_EQ(event["message"], "boom");
  EXPECT_EQ(event["exception"]["values"][0]["type"], "fatal");
  EXPECT_EQ(event["event_id"].get<std::string>().size(), 32u);
  const auto& crumbs = event["breadcrumbs"]["values"];
  ASSERT_EQ(crumbs.size(), 100u);
  EXPECT_EQ(crumbs.front()["message"], "crumb 1");
  EXPECT_EQ(crumbs.back()["message"], "crumb 100");
  EXPECT_EQ(crumbs.back()["data"]["kind"], "tick");
  // No memory, environment, user or request block.
  for (const char* absent : {"contexts", "user", "request", "extra", "threads"}) EXPECT_FALSE(event.contains(absent));
  // Two events get different ids.
  EXPECT_NE(zr::crash::make_event("a", {}, {}, "")["event_id"], event["event_id"]);
}

TEST_F(CrashClient, APlantedKeyLeavesOnlyAsTheMarker) {
  Collector collector;
  point_at(collector);
  const std::string key = "0x" + std::string(64, 'a').replace(10, 6, "0f9e3d");
  zr::crash::add_breadcrumb({1, "default", "c", "info", "crumb " + key, {{"nested", {{"k", key}}}}});
  ASSERT_TRUE(zr::crash::send_event(
      zr::crash::make_event("failed with " + key, {{"fatal", key}}, zr::crash::breadcrumbs(), kRelease), 10s));
  const std::string body = collector.bodies().at(0);
  EXPECT_EQ(body.find(key.substr(2)), std::string::npos);
  EXPECT_EQ(body.find("0f9e3d"), std::string::npos);
  const auto event = nlohmann::json::parse(body);
  EXPECT_EQ(event["message"], "failed with [REDACTED-PK]");
  EXPECT_EQ(event["exception"]["values"][0]["value"], "[REDACTED-PK]");
  EXPECT_EQ(event["breadcrumbs"]["values"].back()["message"], "crumb [REDACTED-PK]");
  EXPECT_EQ(event["breadcrumbs"]["values"].back()["data"]["nested"]["k"], "[REDACTED-PK]");
}

TEST_F(CrashClient, A503IsDroppedAfterOneRequest) {
  Collector collector(503);
  point_at(collector);
  EXPECT_FALSE(zr::crash::send_event(zr::crash::make_event("m", {}, {}, kRelease), 10s));
  EXPECT_EQ(collector.bodies().size(), 1u);
  EXPECT_FALSE(collector.wait_for(2, 500ms));
}

TEST_F(CrashClient, AHangingCollectorIsGivenUpAtTheTimeOutWithoutTheCallerWaiting) {
  Collector collector(200, /*hang=*/true);
  point_at(collector, zr::journal::scrub_crash_event, 400ms);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(zr::crash::send_event(zr::crash::make_event("m", {}, {}, kRelease), 400ms));
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, 350ms);
  EXPECT_LT(waited, 5s);  // far below the 10 s default: the injected time-out ended it

  // A capture returns while its send is still under way (a time-out no loaded
  // machine reaches before the next line), and the send gives up at that
  // time-out too. Whether its body got out first depends on the machine's
  // speed: the time-out covers the handshake as well.
  point_at(collector, zr::journal::scrub_crash_event, 1s);
  const auto captured = std::chrono::steady_clock::now();
  zr::crash::capture_event(zr::crash::make_event("m", {}, {}, kRelease));
  EXPECT_FALSE(zr::crash::wait_for_captures(0ms));
  EXPECT_TRUE(zr::crash::wait_for_captures(10s));
  EXPECT_LT(std::chrono::steady_clock::now() - captured, 5s);
}

TEST_F(CrashClient, ThePanicRecordRunsBeforeTheClientsFatalHandler) {
  Collector collector;
  // Handlers stay on the chain for the program's life, so what they record outlives the test.
  static auto order = std::make_shared<std::vector<std::string>>();
  order->clear();
  point_at(collector, [](nlohmann::json e) {
    order->push_back("client");
    return zr::journal::scrub_crash_event(std::move(e));
  });
  // Start-up opens the journal, and so puts the panic record on the chain, after the client.
  zr::app::install_fatal_handler([o = order](const zr::app::FatalInfo&) { o->push_back("panic"); });
  zr::app::report_fatal({std::string("worker gave up"), "x.cpp", 7});
  ASSERT_GE(order->size(), 2u);
  EXPECT_EQ(order->front(), "panic");
  EXPECT_EQ(order->back(), "client");
  ASSERT_TRUE(collector.wait_for(1, 5s));
  const auto event = body_json(collector, 0);
  EXPECT_EQ(event["exception"]["values"][0], (nlohmann::json{{"type", "fatal"}, {"value", "worker gave up"}}));
}

}  // namespace
