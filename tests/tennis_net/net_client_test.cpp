// The libcurl client against a loopback https server that holds a
// certificate for the maker's names, reached there by connect-to.

#include "tennis_net/net_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/https_server.h"

namespace zr::tennis_net {
namespace {

using plugins::testing::HttpsServer;
using plugins::testing::response;
using plugins::testing::SeenRequest;

// Hosts under the second name get the app and bearer headers; hosts under the first do not.
const MakerDomains kDomains{"zentavrill.test", "zentavrill-aux.test"};

std::string header_of(const SeenRequest& r, const std::string& name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return "<none>";
}

// Pairs one server with one client that trusts it. The server is declared first, so it is up
// before the constructor body asks for its port and certificate, and it outlives the fixture's own
// hold on the client.
struct Fixture {
  HttpsServer server;
  std::shared_ptr<NetClient> client;

  // The default limit, 8u << 20, is 8 MiB; a test of the limit passes a smaller one.
  explicit Fixture(HttpsServer::Handler handler, std::size_t max_body = 8u << 20)
      : server(std::move(handler), {"aux.zentavrill-aux.test", "www.zentavrill.test"}) {
    NetClientOptions options;
    // Makes the server's own authority trusted; without it the handshake would fail as in the
    // untrusted case below.
    options.ca_pem = server.ca_pem();
    options.max_body_bytes = max_body;
    const std::string port = std::to_string(server.port());
    // The entries read host:port:connect-host:connect-port. The URL's name still serves for the
    // certificate check and the Host header, while the socket goes to the loopback port. They
    // match port 443 alone, the https default.
    options.connect_to = {"aux.zentavrill-aux.test:443:127.0.0.1:" + port, "www.zentavrill.test:443:127.0.0.1:" + port};
    client = make_curl_net_client(options);
  }

  Result<RawReply, SendFault> send(OutRequest request) {
    // Gives the client the headers for one hop's address, or nullopt when the address is not on
    // the list, which ends the send with hop_refused.
    const HopHeaders headers_for = [](const std::string& url) -> std::optional<Headers> {
      const auto target = allowed_target(url, kDomains);
      if (!target) return std::nullopt;
      // With false here no Content-Type is added, not even when the request carries a body.
      return request_headers(target->domain, false, AuxCredentials{"d/2.0.51", SecretString("tok")});
    };
    return client->send(request, headers_for);
  }
};

TEST(NetClient, SendsTheHeadersAndBodyAndReturnsAnyStatus) {
  Fixture f([](const SeenRequest& r) {
    // Answers POST with 404 to show that an error status is still a reply and not a SendFault.
    return response(r.method == "POST" ? 404 : 200, "X", "answer " + r.method, {{"Content-Type", "text/plain"}});
  });
  const auto got = f.send({"GET", "https://aux.zentavrill-aux.test/tiers?address=0xab", std::nullopt, {}});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "answer GET");
  EXPECT_EQ(got->content_type, "text/plain");

  const auto posted = f.send({"POST", "https://aux.zentavrill-aux.test/p", std::string("{\"a\":1}"), {}});
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 404);

  // Requests are listed as they arrived: the GET at 0, the POST at 1.
  const auto seen = f.server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/tiers?address=0xab");
  EXPECT_EQ(header_of(seen[0], "x-zv-app"), "d/2.0.51");
  EXPECT_EQ(header_of(seen[0], "authorization"), "Bearer tok");
  EXPECT_EQ(header_of(seen[0], "accept"), "application/json");
  EXPECT_EQ(header_of(seen[0], "content-type"), "<none>");
  EXPECT_EQ(header_of(seen[0], "cookie"), "<none>");
  EXPECT_TRUE(header_of(seen[0], "user-agent").starts_with("zentavrill-ridivedaza/0.1.0 ("));
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].body, "{\"a\":1}");
}

TEST(NetClient, FollowsRedirectsOnTheListWithEachHopsHeaders) {
  Fixture f([](const SeenRequest& r) {
    if (r.path == "/start") return response(303, "See Other", "", {{"Location", "https://www.zentavrill.test/mid"}});
    // A relative Location is resolved against the current hop, so /end is asked of the www host.
    // 307 keeps the method, which is GET by now.
    if (r.path == "/mid") return response(307, "Again", "", {{"Location", "/end"}});
    return response(200, "OK", "end " + r.method);
  });
  const auto got = f.send({"POST", "https://aux.zentavrill-aux.test/start", std::string("x"), {}});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "end GET");  // 303 turns the POST into a GET
  const auto seen = f.server.seen();
  ASSERT_EQ(seen.size(), 3u);
  // The bearer stays with the auxiliary host.
  EXPECT_EQ(header_of(seen[1], "authorization"), "<none>");
  EXPECT_EQ(header_of(seen[1], "x-zv-app"), "<none>");
  EXPECT_EQ(seen[2].path, "/end");
}

TEST(NetClient, AnyMethodGoesAsAskedAndTheFinalCookiesAreHandedOver) {
  Fixture f([](const SeenRequest& r) {
    // This hop sets a cookie of its own, which must not reach the sink.
    if (r.path == "/start") return response(307, "Again", "", {{"Location", "/end"}, {"Set-Cookie", "hop=1"}});
    // The two header names differ in case, and both cookies have to be collected, in order.
    return response(200, "OK", "done", {{"Set-Cookie", "a=1; Path=/"}, {"set-cookie", "b=2"}});
  });
  std::vector<std::string> cookies;
  const CookieSink sink = [&cookies](std::vector<SecretString> values) {
    for (const auto& v : values) cookies.emplace_back(v.view());
  };
  // 307 repeats the method and the body, so the second request must again be PROPFIND with <x/>.
  const auto got = f.send({"PROPFIND", "https://aux.zentavrill-aux.test/start", std::string("<x/>"), sink});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->body, "done");
  EXPECT_EQ(cookies, (std::vector<std::string>{"a=1; Path=/", "b=2"}));  // the redirect's are not the answer's
  const auto seen = f.server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "PROPFIND");
  EXPECT_EQ(seen[1].body, "<x/>");
  EXPECT_EQ(header_of(seen[1], "content-type"), "<none>");  // none added for a body
}

TEST(NetClient, NoFinalAnswerIsRequestFailed) {
  struct Case {
    const char* name;
    std::string location;
    SendFault fault;
  };
  // Two redirects lead to addresses for which headers_for gives nullopt: a foreign host, and the
  // right host without TLS. The third stays on the list but points at itself until the redirect
  // limit ends it, which counts as a failed request and not as a refused hop.
  const std::vector<Case> cases = {
      {"off the list", "https://example.net/", SendFault::hop_refused},
      {"plain http", "http://aux.zentavrill-aux.test/", SendFault::hop_refused},
      {"endless", "/again", SendFault::request_failed},
  };
  for (const Case& c : cases) {
    // The handler holds c by reference; the fixture dies at the end of each pass, before c does.
    Fixture f([&c](const SeenRequest&) { return response(302, "Found", "", {{"Location", c.location}}); });
    const auto got = f.send({"GET", "https://aux.zentavrill-aux.test/go", std::nullopt, {}});
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.fault) << c.name;
    if (std::string(c.name) == "endless") {
      EXPECT_EQ(f.server.seen().size(), 11u);  // the first ask and ten redirects
    } else {
      EXPECT_EQ(f.server.seen().size(), 1u) << c.name;
    }
  }
}

TEST(NetClient, AnUntrustedServerOrNoServerIsRequestFailed) {
  Fixture f([](const SeenRequest&) { return response(200, "OK", "{}"); });
  NetClientOptions other;  // trusts the system's roots only
  // The name still leads to the running server, so the failure comes from its certificate and not
  // from a lookup.
  other.connect_to = {"aux.zentavrill-aux.test:443:127.0.0.1:" + std::to_string(f.server.port())};
  // Accepts any address, which rules out hop_refused as the reason for the faults below.
  const HopHeaders any = [](const std::string&) -> std::optional<Headers> { return Headers{}; };
  const auto untrusted = make_curl_net_client(other)->send({"GET", "https://aux.zentavrill-aux.test/", {}, {}}, any);
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error(), SendFault::request_failed);
  // The .test names resolve nowhere without connect-to.
  const auto unresolved = make_curl_net_client({})->send({"GET", "https://nowhere.zentavrill-aux.test/", {}, {}}, any);
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error(), SendFault::request_failed);
}

TEST(NetClient, ABodyPastTheLimitIsUnreadable) {
  // The body is 4096 bytes against a limit of 1024. The answer is dropped as a whole, despite its
  // status of 200, and no cut-off body is returned.
  Fixture f([](const SeenRequest&) { return response(200, "OK", std::string(4096, 'x')); }, 1024);
  const auto got = f.send({"GET", "https://aux.zentavrill-aux.test/big", std::nullopt, {}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), SendFault::body_unreadable);
}

}  // namespace
}  // namespace zr::tennis_net
