// net_request with the real client against the simulator's aux host, reached
// by the sim names and trusting only the run's CA: the headers each host
// receives, and redirects that leave the aux domain or plain https.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/maker_sim.h"
#include "tennis_net/net_rows.h"
#include "tennis_net/net_rules.h"

namespace zr::tennis_net {
namespace {

constexpr const char* kAux = "https://aux.zentavrill-aux.test";

// The simulator is shared through sim_, while each call builds its own dependencies, so what
// carries over from one call to the next is the simulator's knobs and the last request it
// recorded.
class AuxSim : public test::MakerSimSuite {
 protected:
  // Sends one net_request through the command rows, so the address rule, the header rule and the
  // curl client run together. On success the reply text is JSON with the status and body; on
  // failure it is the plain message.
  static test::CommandReply call(const nlohmann::json& args) {
    NetRowsDeps deps;
    deps.domains = {"zentavrill.test", "zentavrill-aux.test"};
    deps.app_version = "2.0.51";
    deps.aux_token = [] { return std::optional<SecretString>(SecretString("marker-aux-token")); };
    // The options are copied into the lambda when it is created, so making the client later does
    // not touch sim_.
    deps.make_client = [options = sim_->client_options()] { return make_curl_net_client(options); };
    return test::dispatch_once(net_request_rows(std::move(deps)), "net_request", args);
  }
};

TEST_F(AuxSim, TheAuxHostGetsTheAppHeaderAndTheTokenAsADigest) {
  const auto r = call({{"method", "GET"}, {"url", std::string(kAux) + "/tennis"}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(nlohmann::json::parse(r.text)["status"], 200) << r.text;
  // Reads what the host recorded, so the checks below are about what arrived and not about what
  // the client meant to send.
  const auto seen = sim_->last_received("aux");
  ASSERT_TRUE(seen.is_object());
  EXPECT_EQ(seen["host"], "aux.zentavrill-aux.test");
  using test::MakerSim;
  EXPECT_EQ(MakerSim::header_of(seen, "x-zv-app"), "d/2.0.51");
  EXPECT_EQ(MakerSim::header_of(seen, "accept"), "application/json");
  const auto auth = MakerSim::header_of(seen, "authorization");
  ASSERT_TRUE(auth.has_value());
  EXPECT_TRUE(auth->starts_with("sha256:")) << *auth;
  // "marker" is part of the token's text; searching the whole record shows that no field kept the
  // token in the clear.
  EXPECT_EQ(seen.dump().find("marker"), std::string::npos);
}

// A redirect is judged again at the hop: one to the main domain is followed without the auxiliary
// headers, one to plain http ends the request with an error.
TEST_F(AuxSim, ARedirectToTheMainDomainLosesTheTokenAndOneToHttpIsRefused) {
  ASSERT_TRUE(sim_->knob({{"action", "redirect"},
                          {"service", "aux"},
                          {"path", "/tennis"},
                          {"status", 302},
                          {"location", "https://www.zentavrill.test/elsewhere"}}));
  const auto r = call({{"method", "GET"}, {"url", std::string(kAux) + "/tennis"}});
  ASSERT_TRUE(r.ok) << r.text;
  // The main site's name reaches the aux port, which wants the app header the hop no longer has.
  EXPECT_EQ(nlohmann::json::parse(r.text)["status"], 401) << r.text;
  const auto hop = sim_->last_received("aux");
  EXPECT_EQ(hop["host"], "www.zentavrill.test");
  EXPECT_EQ(hop["path"], "/elsewhere");
  // The first request carried both headers, so a client that copied them across the redirect would
  // show them here.
  EXPECT_FALSE(test::MakerSim::header_of(hop, "authorization").has_value()) << hop.dump();
  EXPECT_FALSE(test::MakerSim::header_of(hop, "x-zv-app").has_value()) << hop.dump();

  // Both knobs name the same service and path, so the first is cleared and its 302 cannot answer
  // in place of the 301 set next.
  sim_->clear_knobs();
  ASSERT_TRUE(sim_->knob({{"action", "redirect"},
                          {"service", "aux"},
                          {"path", "/tennis"},
                          {"status", 301},
                          {"location", "http://aux.zentavrill-aux.test/tennis"}}));
  const auto refused = call({{"method", "GET"}, {"url", std::string(kAux) + "/tennis"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, std::string(kRequestFailed));
}

TEST_F(AuxSim, ALatinOneBodyIsReadAsTextAndACutOneIsUnreadable) {
  ASSERT_TRUE(sim_->knob({{"action", "raw"},
                          {"service", "aux"},
                          {"path", "/raw"},
                          {"content_type", "text/plain; charset=ISO-8859-1"},
                          {"body_base64", "Y2Fm6Q=="}}));  // "caf" and 0xE9
  const auto r = call({{"method", "GET"}, {"url", std::string(kAux) + "/raw"}});
  ASSERT_TRUE(r.ok) << r.text;
  // The body's four bytes 63 61 66 E9 come back as five, since the JSON reply holds UTF-8 and E9
  // becomes C3 A9.
  EXPECT_EQ(nlohmann::json::parse(r.text)["body"], "caf\xc3\xa9");

  // A body that ends early has to fail as a whole; returning the part that arrived would pass it
  // off as the full answer.
  ASSERT_TRUE(sim_->knob({{"action", "truncate_body"}, {"service", "aux"}, {"path", "/tennis"}}));
  const auto cut = call({{"method", "GET"}, {"url", std::string(kAux) + "/tennis"}});
  EXPECT_FALSE(cut.ok);
  EXPECT_EQ(cut.text, std::string(kBodyUnreadable));
}

}  // namespace
}  // namespace zr::tennis_net
