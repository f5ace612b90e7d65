// zentavrill_api_request with the real client against the simulator's
// identity API, reached by its sim name and trusting only the run's CA: what
// the service receives, and the faults its knobs give a client to meet.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "affiliate_api/api_rows.h"
#include "affiliate_api/api_rules.h"
#include "common/maker_sim.h"

namespace zr::affiliate_api {
namespace {

// The simulator's name for the service. It is passed as the command's origin, so the address rule
// is tested against this host.
constexpr const char* kOrigin = "https://identity.zentavrill.test";

using Reply = test::CommandReply;

// Runs the command with the real network client against the simulator. The command's rows are
// built anew for each call; `stored_` and the simulator's knobs are what last between calls in a
// test.
class IdentitySim : public test::MakerSimSuite {
 protected:
  Reply call(const nlohmann::json& args) {
    ApiRowsDeps deps;
    deps.origin = kOrigin;
    deps.read_refresh = [this] { return stored_; };
    deps.store_refresh = [this](const SecretString& v) { stored_ = v; };
    deps.clear_refresh = [this] { stored_.reset(); };
    // A local copy of the simulator's options, so the user agent set next stays with this call.
    tennis_net::NetClientOptions options = sim_->client_options();
    options.user_agent = "zentavrill-ridivedaza/0.1.0 (affiliate client)";
    // Captures the options by value because the callback is moved away with `deps` and must not
    // refer to this function's locals.
    deps.make_client = [options] { return tennis_net::make_curl_net_client(options); };
    return test::dispatch_once(api_request_rows(std::move(deps)), "zentavrill_api_request", args);
  }

  // Reports a failed call but goes on; with exceptions off, an error text then parses to a
  // discarded value.
  static nlohmann::json answer_of(const Reply& r) {
    EXPECT_TRUE(r.ok) << r.text;
    return nlohmann::json::parse(r.text, nullptr, false);
  }

  // The placeholder lets a missing cookie show up in a failure message and keeps it distinct from
  // an empty one.
  std::string stored_text() const { return stored_ ? std::string(stored_->view()) : "<none>"; }

  std::optional<SecretString> stored_;
};

TEST_F(IdentitySim, TheServiceGetsTheFilteredHeadersAndTheStoredCookieOnly) {
  // This value and the bearer value below share the word "marker", so one search of the
  // simulator's record can show whether either of them appears there in clear.
  stored_ = SecretString("marker-refresh-value");
  const Reply r = call({{"method", "post"},
                        {"url", std::string(kOrigin) + "/auth/trader/siwe/nonce"},
                        {"headers",
                         {{"Authorization", "Bearer marker-bearer"},
                          {"User-Agent", "someone-else"},
                          {"Cookie", "other=1"},
                          {"Content-Type", "application/json"},
                          {"X-Probe", "one\ttwo"}}},
                        {"body", R"({"wallet":"0x5d5c99edf529335160ff180fa141dd4967fc00d2"})"},
                        {"includeRefreshCookie", true}});
  const auto answer = answer_of(r);
  EXPECT_EQ(answer["status"], 200) << r.text;
  // Holds the latest request, so it is read before the second call replaces it.
  const auto seen = sim_->last_received("identity");
  ASSERT_TRUE(seen.is_object());
  EXPECT_EQ(seen["method"], "POST");
  EXPECT_EQ(seen["path"], "/auth/trader/siwe/nonce");
  EXPECT_EQ(seen["host"], "identity.zentavrill.test");
  using test::MakerSim;
  // The client's own option wins; the caller's "someone-else" was filtered out.
  EXPECT_EQ(MakerSim::header_of(seen, "user-agent"), "zentavrill-ridivedaza/0.1.0 (affiliate client)");
  EXPECT_EQ(MakerSim::header_of(seen, "x-probe"), "one\ttwo");
  EXPECT_EQ(MakerSim::header_of(seen, "content-type"), "application/json");
  // Credential values arrive, and are listed only as digests.
  const auto auth = MakerSim::header_of(seen, "authorization");
  // Stops here when the header is missing, since the next line reads through the optional.
  ASSERT_TRUE(auth.has_value());
  EXPECT_TRUE(auth->starts_with("sha256:")) << *auth;
  const auto cookie = MakerSim::header_of(seen, "cookie");
  ASSERT_TRUE(cookie.has_value());
  EXPECT_EQ(seen.dump().find("marker"), std::string::npos) << seen.dump();
  // The caller's cookie never goes: sent again without asking for the refresh cookie, there is none.
  call({{"method", "POST"},
        {"url", std::string(kOrigin) + "/auth/trader/siwe/nonce"},
        {"headers", {{"Cookie", "other=1"}}},
        {"body", R"({"wallet":"0x5d5c99edf529335160ff180fa141dd4967fc00d2"})"}});
  // The same caller's Cookie header yields none here, so the cookie seen in the first request was
  // the stored one.
  EXPECT_FALSE(MakerSim::header_of(sim_->last_received("identity"), "cookie").has_value());
}

// The three locations each leave the origin in a different way: a plain http scheme, another host,
// and another port on the same host.
TEST_F(IdentitySim, RedirectsOffTheOriginAreRefused) {
  for (const char* location :
       {"http://identity.zentavrill.test/wallets/lookup", "https://aux.zentavrill-aux.test/tennis",
        "https://identity.zentavrill.test:8443/wallets/lookup"}) {
    SCOPED_TRACE(location);
    // Drops the redirect of the previous round, so that just this location is in force.
    sim_->clear_knobs();
    ASSERT_TRUE(sim_->knob({{"action", "redirect"},
                            {"service", "identity"},
                            {"path", "/wallets/lookup"},
                            {"status", 302},
                            {"location", location}}));
    // The knob names the path without a query, and it has to take effect for this address with
    // one.
    const Reply r = call({{"method", "GET"}, {"url", std::string(kOrigin) + "/wallets/lookup?address=0x1"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, std::string(kRedirectOutside));
  }
  // A hop on the origin is followed.
  sim_->clear_knobs();
  ASSERT_TRUE(sim_->knob(
      {{"action", "redirect"},
       {"service", "identity"},
       {"path", "/old"},
       {"status", 307},
       {"location", std::string(kOrigin) + "/wallets/lookup?address=0x5d5c99edf529335160ff180fa141dd4967fc00d2"}}));
  const auto answer = answer_of(call({{"method", "GET"}, {"url", std::string(kOrigin) + "/old"}}));
  // The 404 comes from the lookup the redirect points to; a redirect that was not followed would
  // show 307. It is still a successful call, as the status is passed on to the caller.
  EXPECT_EQ(answer["status"], 404);
  EXPECT_NE(answer["body"].get<std::string>().find("wallet_not_found"), std::string::npos) << answer.dump();
}

TEST_F(IdentitySim, ALatinOneBodyIsReadAsText) {
  ASSERT_TRUE(sim_->knob({{"action", "raw"},
                          {"service", "identity"},
                          {"path", "/raw"},
                          {"status", 200},
                          {"content_type", "text/plain; charset=ISO-8859-1"},
                          {"body_base64", "Y2Fm6Q=="}}));  // "caf" and 0xE9
  const auto answer = answer_of(call({{"method", "GET"}, {"url", std::string(kOrigin) + "/raw"}}));
  // In Latin-1 the byte 0xE9 is U+00E9, which UTF-8 writes as 0xC3 0xA9. The conversion is needed
  // because the answer is JSON text, and a lone 0xE9 is not valid UTF-8.
  EXPECT_EQ(answer["body"], "caf\xc3\xa9");
}

TEST_F(IdentitySim, SetCookieValuesAreReadTheLastStandingAndACutBodyKeepsIt) {
  ASSERT_TRUE(sim_->knob(
      {{"action", "set_cookie"},
       {"service", "identity"},
       {"path", "/wallets/lookup"},
       {"values", {"zv_refresh=first; Path=/auth", "ZV_REFRESH=other-case", "zv_refresh=second; Max-Age=60"}}}));
  auto answer = answer_of(call({{"method", "GET"}, {"url", std::string(kOrigin) + "/wallets/lookup?address=0x1"}}));
  // "first" is replaced by "second"; the upper-case name between them is listed in the answer but
  // does not count as the refresh cookie.
  EXPECT_EQ(stored_text(), "second");
  EXPECT_NE(answer["set_cookie_names"].dump().find("ZV_REFRESH"), std::string::npos) << answer.dump();

  // Without this the earlier cookie knob would stay set for the same path.
  sim_->clear_knobs();
  ASSERT_TRUE(sim_->knob({{"action", "set_cookie"},
                          {"service", "identity"},
                          {"path", "/wallets/lookup"},
                          {"values", {"zv_refresh=after-cut; Path=/auth"}}}));
  // Both knobs apply to one response: its headers arrive whole with the cookie, and its body is
  // cut.
  ASSERT_TRUE(sim_->knob({{"action", "truncate_body"}, {"service", "identity"}, {"path", "/wallets/lookup"}}));
  const Reply r = call({{"method", "GET"}, {"url", std::string(kOrigin) + "/wallets/lookup?address=0x1"}});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.text.starts_with(kBodyUnreadable)) << r.text;
  // The value moved on from "second", so the cookie was kept although the call itself failed.
  EXPECT_EQ(stored_text(), "after-cut");
}

}  // namespace
}  // namespace zr::affiliate_api
