// The download client against a loopback https server holding a certificate
// for the image host's name, reached there by connect-to.

#include "small_images/image_http.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "plugins/https_server.h"

namespace zr::small_images {
namespace {

using plugins::testing::HttpsServer;
using plugins::testing::response;
using plugins::testing::SeenRequest;

// Checks how the image download client treats redirects, statuses, body sizes, time-outs and
// certificates. The first test calls image_redirect_policy alone; the others start a Fixture,
// whose https server replies through answer() by path. A request runs from get() through the
// client to that server, and comes back as a body or a DownloadFault, while server.seen() shows
// which requests really arrived. The server must be up before the client is made, since its port
// and certificate go into the client's options.
constexpr const char* kHost = "images.zentavrill.test";
constexpr const char* kOther = "other.zentavrill.test";

TEST(ImageRedirectPolicy, FollowsTwoRedirectsOnTheImageHostOnly) {
  const std::vector<std::string> one{"https://images.zentavrill.test/a"};
  // The requested list includes the first address, so it is one longer than the number of
  // redirects already followed: three entries mean two are used up and the next is stopped.
  const std::vector<std::string> two{one[0], "https://images.zentavrill.test/b"};
  const std::vector<std::string> three{one[0], two[1], "https://images.zentavrill.test/c"};
  const auto same = parse_url("https://images.zentavrill.test/next");
  struct Case {
    const char* what;
    std::optional<Url> target;
    const std::vector<std::string>& requested;
    RedirectDecision decision;
  };
  const Case cases[] = {
      {"first redirect", same, one, RedirectDecision::follow},
      {"second redirect", same, two, RedirectDecision::follow},
      {"third redirect", same, three, RedirectDecision::stop},
      {"another host", parse_url("https://other.zentavrill.test/a"), one, RedirectDecision::stop},
      {"a sub-domain", parse_url("https://cdn.images.zentavrill.test/a"), one, RedirectDecision::stop},
      {"plain http", parse_url("http://images.zentavrill.test/a"), one, RedirectDecision::stop},
      {"a port", parse_url("https://images.zentavrill.test:8443/a"), one, RedirectDecision::stop},
      {"credentials", parse_url("https://u:p@images.zentavrill.test/a"), one, RedirectDecision::stop},
      {"no address", std::nullopt, one, RedirectDecision::stop},
  };
  for (const auto& c : cases) EXPECT_EQ(image_redirect_policy(c.target, c.requested, kHost), c.decision) << c.what;
}

// Sends the body as one chunk, with its size in hex, then the zero chunk that ends it. With no
// Content-Length the client can learn the size only by counting bytes as they arrive. For 24 MiB
// the size line is 1800000.
std::string chunked(std::size_t size) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "%zx", size);
  return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(hex) + "\r\n" + std::string(size, 'x') +
         "\r\n0\r\n\r\n";
}

std::string redirect(int status, const std::string& location) {
  return response(status, "Redirect", "", {{"Location", location}});
}

// The image host's answers, by path.
std::string answer(const SeenRequest& r) {
  // Static, so that the 24 MiB bodies are built once and not for each request. 25165825 is 24 *
  // 1024 * 1024 + 1: a declared size one byte over the limit, with no body behind it.
  static const std::map<std::string, std::string> answers = {
      {"/ok.png", response(200, "OK", "picture", {{"Content-Type", "image/png"}})},
      {"/empty", response(200, "OK", "")},
      {"/missing", response(404, "Not Found", "none")},
      {"/broken", response(500, "Server Error", "")},
      {"/one", redirect(302, "/ok.png")},
      {"/two", redirect(301, "https://images.zentavrill.test/one")},
      {"/three", redirect(307, "/two")},
      {"/off-host", redirect(302, "https://other.zentavrill.test/ok.png")},
      {"/to-http", redirect(302, "http://images.zentavrill.test/ok.png")},
      {"/no-location", response(302, "Found", "")},
      {"/declared-over", "HTTP/1.1 200 OK\r\nContent-Length: 25165825\r\n\r\n"},
      {"/declared-over-404", "HTTP/1.1 404 Not Found\r\nContent-Length: 25165825\r\n\r\n"},
      {"/streamed-over", chunked(IMAGE_MAX_DOWNLOAD_BYTES + 1)},
      {"/streamed-exact", chunked(IMAGE_MAX_DOWNLOAD_BYTES)},
      {"/declared-exact", response(200, "OK", std::string(IMAGE_MAX_DOWNLOAD_BYTES, 'y'))},
      {"/hold", ""},
  };
  const auto it = answers.find(r.path);
  return it == answers.end() ? response(404, "Not Found", "") : it->second;
}

struct Fixture {
  HttpsServer server{answer, {kHost, kOther}};
  std::shared_ptr<ImageHttpClient> client;

  // Generous by default: a loaded or sanitized run moves 24 MiB bodies slowly.
  explicit Fixture(std::chrono::milliseconds total = std::chrono::seconds(120)) {
    ImageHttpOptions options;
    options.source_host = kHost;
    options.total_timeout = total;
    options.ca_pem = server.ca_pem();
    const std::string port = std::to_string(server.port());
    // Connections for port 443 of each host go to the loopback port, while the name in the address
    // stays the same for the certificate and the Host header. kOther is routed here too, so that a
    // redirect followed off the host would show up in seen().
    options.connect_to = {std::string(kHost) + ":443:127.0.0.1:" + port,
                          std::string(kOther) + ":443:127.0.0.1:" + port};
    client = make_image_http_client(options);
  }

  Result<std::vector<std::uint8_t>, DownloadFault> get(const std::string& path) {
    return client->download(std::string("https://") + kHost + path);
  }
};

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(ImageHttp, DownloadsWithNoHeadersOfItsOwn) {
  Fixture f;
  ASSERT_TRUE(f.client);
  const auto got = f.get("/ok.png");
  ASSERT_TRUE(got);
  EXPECT_EQ(text_of(*got), "picture");
  const auto seen = f.server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // The whole list is compared, so a header the client added by itself, such as User-Agent, would
  // fail here.
  EXPECT_EQ(seen[0].headers, (Headers{{"host", kHost}, {"accept", "*/*"}}));
  const auto empty = f.get("/empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(ImageHttp, AnswersAndTheirFaults) {
  Fixture f;
  ASSERT_TRUE(f.client);
  struct Case {
    const char* path;
    std::optional<DownloadFault> fault;  // none: the picture comes back
  };
  // The chain runs /three, /two, /one, /ok.png. Starting at /two takes two redirects and gets the
  // picture; starting at /three would take a third, so it ends as upstream. /declared-over-404
  // shows that a bad status wins over a declared size that is too large.
  const Case cases[] = {
      {"/missing", DownloadFault::upstream},
      {"/broken", DownloadFault::upstream},
      {"/one", std::nullopt},
      {"/two", std::nullopt},
      {"/three", DownloadFault::upstream},
      {"/off-host", DownloadFault::upstream},
      {"/to-http", DownloadFault::upstream},
      {"/no-location", DownloadFault::upstream},
      {"/declared-over", DownloadFault::too_large},
      {"/declared-over-404", DownloadFault::upstream},
      {"/streamed-over", DownloadFault::too_large},
  };
  for (const auto& c : cases) {
    const auto got = f.get(c.path);
    if (c.fault) {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error(), *c.fault) << c.path;
    } else {
      ASSERT_TRUE(got) << c.path;
      EXPECT_EQ(text_of(*got), "picture") << c.path;
    }
  }
  // Stopped redirects never reach their target.
  for (const auto& r : f.server.seen()) {
    for (const auto& [name, value] : r.headers) {
      if (name == "host") {
        EXPECT_EQ(value, kHost) << r.path;
      }
    }
  }
}

TEST(ImageHttp, ExactlyTheLimitIsAccepted) {
  Fixture f;
  ASSERT_TRUE(f.client);
  for (const char* path : {"/streamed-exact", "/declared-exact"}) {
    const auto got = f.get(path);
    ASSERT_TRUE(got) << path;
    EXPECT_EQ(got->size(), IMAGE_MAX_DOWNLOAD_BYTES) << path;
  }
}

TEST(ImageHttp, AnAnswerThatNeverComesEndsAtTheTotalTimeOut) {
  // 300 ms replace the two-minute default so that the test ends soon; a time-out is reported as
  // upstream, like a bad status.
  Fixture f(std::chrono::milliseconds(300));
  ASSERT_TRUE(f.client);
  const auto got = f.get("/hold");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), DownloadFault::upstream);
}

TEST(ImageHttp, AnUnknownCertificateIsNoAnswer) {
  Fixture f;
  // Same server, host and route as the Fixture's client, but ca_pem is left unset, so the
  // certificate's issuer is unknown and the connection must fail.
  ImageHttpOptions options;
  options.source_host = kHost;
  options.connect_to = {std::string(kHost) + ":443:127.0.0.1:" + std::to_string(f.server.port())};
  const auto client = make_image_http_client(options);
  ASSERT_TRUE(client);
  const auto got = client->download(std::string("https://") + kHost + "/ok.png");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), DownloadFault::upstream);
}

}  // namespace
}  // namespace zr::small_images
