#include "ws_connect/connect.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <regex>

#include "test_pki.h"
#include "test_runtime.h"
#include "test_server.h"

namespace zr::ws_connect {
namespace {

namespace net = boost::asio;
using namespace testing;
using std::chrono::milliseconds;

const Pki& trusted_pki() {
  static const Pki pki = [] {
    Pki p = make_loopback_pki();
    EXPECT_TRUE(add_trusted_ca(p.ca_pem).ok());
    return p;
  }();
  return pki;
}

Endpoint v4(std::uint16_t port) { return Endpoint(net::ip::make_address("127.0.0.1"), port); }
Endpoint v6(std::uint16_t port) { return Endpoint(net::ip::make_address("::1"), port); }

// Answers every lookup with a fixed list and records what was asked.
struct FakeResolver {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::uint16_t>> calls;
  std::vector<Endpoint> answer;

  Resolver fn() {
    return [this](const std::string& host, std::uint16_t port) -> ResolveResult {
      std::lock_guard lock(mutex);
      calls.emplace_back(host, port);
      return answer;
    };
  }
};

class ConnectTest : public ::testing::Test {
 protected:
  void SetUp() override { trusted_pki(); }
  TestRuntime runtime;
  FakeResolver resolver;
};

TEST_F(ConnectTest, UrlDecidesHostPortAndTls) {
  TestServer tls(ServerMode::accept, trusted_pki());
  TestServer plain(ServerMode::accept, std::nullopt);
  runtime.rt.resolve = resolver.fn();
  const std::string p = std::to_string(tls.port());

  struct Case {
    std::string url;
    std::vector<Endpoint> answer;                                // what a lookup returns
    std::vector<std::pair<std::string, std::uint16_t>> lookups;  // what was looked up
    std::string error;                                           // empty: success
    const TestServer* server;                                    // where a TCP connection lands
    bool ipv6 = false;
    std::string server_name;
  };
  const Case cases[] = {
      {"wss://[::1]:" + p + "/ws/market", {}, {}, "", &tls, true, ""},
      {"wss://localhost/ws/market", {v4(tls.port())}, {{"localhost", 443}}, "", &tls, false, "localhost"},
      {"ws://localhost/ws/market", {v4(plain.port())}, {{"localhost", 80}}, "", &plain, false, ""},
      {"https://localhost/ws", {v4(tls.port())}, {}, "URL error: URL scheme not supported", nullptr, false, ""},
      {"WSS://localhost/ws", {v4(tls.port())}, {}, "URL error: URL scheme not supported", nullptr, false, ""},
      {"https://127.0.0.1:" + p + "/ws", {}, {}, "URL error: URL scheme not supported", &tls, false, ""},
      {"WSS://127.0.0.1:" + p + "/ws", {}, {}, "URL error: URL scheme not supported", &tls, false, ""},
      {"wss:///ws", {}, {}, "URL error: No host name in the URL", nullptr, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    resolver.calls.clear();
    resolver.answer = c.answer;
    std::size_t tls_before = tls.accepted().size(), plain_before = plain.accepted().size();

    auto result = runtime.connect(c.url);

    if (c.error.empty()) {
      ASSERT_TRUE(result.ok()) << result.error().display();
      EXPECT_EQ(result->response.value.result_int(), 101);
      EXPECT_EQ(std::holds_alternative<std::unique_ptr<TlsWebSocket>>(result->socket), c.server == &tls);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().display(), c.error);
    }
    EXPECT_EQ(resolver.calls, c.lookups);
    // The server records a connection on its own thread, possibly after the client is done.
    if (c.server != nullptr) {
      EXPECT_TRUE(c.server->wait_accepted((c.server == &tls ? tls_before : plain_before) + 1));
    }
    EXPECT_EQ(tls.accepted().size() - tls_before, c.server == &tls ? 1u : 0u);
    EXPECT_EQ(plain.accepted().size() - plain_before, c.server == &plain ? 1u : 0u);
    if (c.server != nullptr && c.error.empty()) {
      auto rec = c.server->accepted().back();
      EXPECT_EQ(rec.ipv6, c.ipv6);
      EXPECT_EQ(rec.server_name, c.server_name);
    }
  }
}

TEST_F(ConnectTest, HandshakeIsTheFiveHeaderRequestWithoutUserInformation) {
  TestServer server(ServerMode::accept, trusted_pki());
  runtime.rt.resolve = resolver.fn();
  resolver.answer = {v4(server.port())};
  const std::string p = std::to_string(server.port());

  std::vector<std::string> keys;
  for (const char* path : {"/ws/user?x=1", ""}) {
    auto result = runtime.connect("wss://apikey:topsecret@localhost:" + p + path);
    ASSERT_TRUE(result.ok()) << result.error().display();
    const std::string request = server.accepted().back().request;

    std::smatch key;
    ASSERT_TRUE(std::regex_search(request, key, std::regex("Sec-WebSocket-Key: ([A-Za-z0-9+/]{22}==)\r\n")));
    keys.push_back(key[1]);
    EXPECT_EQ(request, "GET " + std::string(*path ? path : "/") +
                           " HTTP/1.1\r\n"
                           "Host: localhost:" +
                           p +
                           "\r\n"
                           "Connection: Upgrade\r\n"
                           "Upgrade: websocket\r\n"
                           "Sec-WebSocket-Version: 13\r\n"
                           "Sec-WebSocket-Key: " +
                           keys.back() + "\r\n\r\n");
    EXPECT_EQ(request.find("topsecret"), std::string::npos);
    EXPECT_EQ(request.find("apikey"), std::string::npos);
  }
  EXPECT_NE(keys[0], keys[1]);
}

TEST_F(ConnectTest, CertificateMustChainToATrustedRootAndNameTheHost) {
  TestServer unknown_ca(ServerMode::accept, make_loopback_pki());
  TestServer trusted(ServerMode::accept, trusted_pki());
  TestServer ip_only(ServerMode::accept, [] {
    // Signed by a fresh CA that is then trusted: only the name check can refuse it.
    Pki p = make_pki({}, {"127.0.0.1"});
    EXPECT_TRUE(add_trusted_ca(p.ca_pem).ok());
    return p;
  }());
  runtime.rt.resolve = resolver.fn();

  struct Case {
    const char* name;
    std::string url;
    std::vector<Endpoint> answer;
  };
  const Case cases[] = {
      {"unknown CA", "wss://localhost:" + std::to_string(unknown_ca.port()) + "/", {v4(unknown_ca.port())}},
      {"wrong host name", "wss://feed.example.test:" + std::to_string(trusted.port()) + "/", {v4(trusted.port())}},
      {"address not in the certificate", "wss://[::1]:" + std::to_string(ip_only.port()) + "/", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resolver.answer = c.answer;
    auto result = runtime.connect(c.url);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ErrorKind::tls) << result.error().display();
  }
  // The same address is accepted where the certificate names it.
  auto ok = runtime.connect("wss://127.0.0.1:" + std::to_string(ip_only.port()) + "/");
  EXPECT_TRUE(ok.ok()) << ok.error().display();
}

TEST_F(ConnectTest, FailureOverIpv6SetsThePreferenceAndNothingClearsIt) {
  TestServer ok(ServerMode::accept, trusted_pki());
  TestServer forbid(ServerMode::forbid, trusted_pki());
  runtime.rt.resolve = resolver.fn();
  auto url = [](const TestServer& s, const char* host) {
    return "wss://" + std::string(host) + ":" + std::to_string(s.port()) + "/";
  };

  auto success = runtime.connect(url(ok, "[::1]"));
  ASSERT_TRUE(success.ok()) << success.error().display();
  EXPECT_FALSE(runtime.prefer_ipv4);

  auto over_v4 = runtime.connect(url(forbid, "127.0.0.1"));
  ASSERT_FALSE(over_v4.ok());
  EXPECT_EQ(over_v4.error().kind, ErrorKind::http);
  ASSERT_NE(over_v4.error().response, nullptr);
  EXPECT_EQ(over_v4.error().response->value.result_int(), 403);
  EXPECT_FALSE(runtime.prefer_ipv4);

  auto over_v6 = runtime.connect(url(forbid, "[::1]"));
  ASSERT_FALSE(over_v6.ok());
  EXPECT_EQ(over_v6.error().kind, ErrorKind::http);
  EXPECT_TRUE(runtime.prefer_ipv4);

  success = runtime.connect(url(ok, "[::1]"));
  ASSERT_TRUE(success.ok()) << success.error().display();
  EXPECT_TRUE(runtime.prefer_ipv4);
}

TEST_F(ConnectTest, StalledTlsOverIpv6TimesOutAndTheNextConnectStartsWithIpv4) {
  TestServer stall(ServerMode::stall_tls, std::nullopt);
  TestServer dual(ServerMode::accept, trusted_pki());
  runtime.rt.resolve = resolver.fn();

  auto stalled = runtime.connect("wss://[::1]:" + std::to_string(stall.port()) + "/", milliseconds(1000));
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.error().io_kind, IoKind::timed_out);
  EXPECT_EQ(stalled.error().display(), "IO error: connect did not complete within 1s");
  EXPECT_TRUE(runtime.prefer_ipv4);
  EXPECT_TRUE(stall.wait_closed(0)) << "the abandoned TLS connection stays open";

  resolver.answer = {v6(dual.port()), v4(dual.port())};
  auto next = runtime.connect("wss://localhost:" + std::to_string(dual.port()) + "/");
  ASSERT_TRUE(next.ok()) << next.error().display();
  ASSERT_EQ(dual.accepted().size(), 1u);
  EXPECT_FALSE(dual.accepted()[0].ipv6);
}

TEST_F(ConnectTest, LimitCoversResolutionAndADroppedConnectReportsNothing) {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  int lookups = 0;
  runtime.rt.resolve = [&](const std::string&, std::uint16_t) -> ResolveResult {
    std::unique_lock lock(mutex);
    ++lookups;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    return std::vector<Endpoint>{v4(1)};
  };

  auto timed_out = runtime.connect("wss://localhost/", milliseconds(1000));
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error().display(), "IO error: connect did not complete within 1s");

  // Dropped while its lookup runs: the answer that comes later is discarded.
  std::atomic<bool> called{false};
  {
    ConnectHandle handle = connect_ws(runtime.rt, "wss://localhost/", [&](ConnectResult) { called = true; });
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return lookups == 2; });
  }
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_FALSE(called);
}

TEST_F(ConnectTest, DroppingAConnectClosesItsConnection) {
  TestServer stall(ServerMode::stall_tls, std::nullopt);
  std::atomic<bool> called{false};
  {
    ConnectHandle handle = connect_ws(runtime.rt, "wss://127.0.0.1:" + std::to_string(stall.port()) + "/",
                                      [&](ConnectResult) { called = true; });
    ASSERT_TRUE(stall.wait_accepted(1));
  }
  EXPECT_TRUE(stall.wait_closed(0));
  EXPECT_FALSE(called);
}

TEST_F(ConnectTest, StaggeredTcpOverRealSockets) {
  TestServer server(ServerMode::accept, std::nullopt);
  std::uint16_t closed_port = [] {
    net::io_context ioc;
    net::ip::tcp::acceptor a(ioc, v4(0));
    return a.local_endpoint().port();
  }();
  auto race = [&](std::vector<Endpoint> candidates) {
    std::promise<Result<net::ip::tcp::socket, WsError>> promise;
    auto future = promise.get_future();
    ConnectHandle h =
        connect_tcp_staggered(runtime.rt.io, std::move(candidates),
                              [&](Result<net::ip::tcp::socket, WsError> r) { promise.set_value(std::move(r)); });
    return future.get();
  };

  auto refused = race({v4(closed_port), v6(closed_port)});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, boost::system::errc::connection_refused);
  EXPECT_TRUE(refused.error().display().starts_with("IO error: "));

  auto won = race({v4(closed_port), v6(server.port())});
  ASSERT_TRUE(won.ok()) << won.error().display();
  EXPECT_EQ(won->remote_endpoint(), v6(server.port()));
}

}  // namespace
}  // namespace zr::ws_connect
