#include "ws_connect/url.h"

#include <gtest/gtest.h>

namespace zr::ws_connect {
namespace {

struct GoodCase {
  const char* url;
  const char* host;
  HostKind kind;
  const char* host_header;
  const char* target;
  std::optional<std::uint16_t> port;
};

TEST(StreamUrl, ReadsHostPortAndTarget) {
  const GoodCase cases[] = {
      {"wss://[::1]:9000/ws/market", "::1", HostKind::ipv6, "[::1]:9000", "/ws/market", 9000},
      {"wss://[::1]/ws", "::1", HostKind::ipv6, "[::1]", "/ws", std::nullopt},
      {"wss://feed.example.com", "feed.example.com", HostKind::dns, "feed.example.com", "/", std::nullopt},
      {"ws://127.0.0.1:80?x=1#frag", "127.0.0.1", HostKind::ipv4, "127.0.0.1:80", "/?x=1", 80},
      {"wss://key:secret@feed.example.com:8443/ws/user?a=b#c", "feed.example.com", HostKind::dns,
       "feed.example.com:8443", "/ws/user?a=b", 8443},
      // Only the last at sign ends the user information.
      {"wss://a@b@feed.example.com/", "feed.example.com", HostKind::dns, "feed.example.com", "/", std::nullopt},
      // A port that does not fit 16 bits, or none after the colon, leaves the choice to the scheme.
      {"wss://feed.example.com:99999/", "feed.example.com", HostKind::dns, "feed.example.com:99999", "/", std::nullopt},
      {"wss://feed.example.com:/", "feed.example.com", HostKind::dns, "feed.example.com:", "/", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto url = parse_stream_url(c.url);
    ASSERT_TRUE(url.ok()) << url.error().message;
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->host_kind, c.kind);
    EXPECT_EQ(url->host_header, c.host_header);
    EXPECT_EQ(url->target, c.target);
    EXPECT_EQ(url->port, c.port);
  }
}

TEST(StreamUrl, RefusesWhatCannotBeConnectedTo) {
  const std::pair<const char*, UrlFault> cases[] = {
      {"not a url", UrlFault::not_absolute},
      {"feed.example.com/ws", UrlFault::not_absolute},
      {"wss://feed.example.com/\xc3\xa9", UrlFault::not_absolute},
      {"wss://feed.example.com\\@evil.test/", UrlFault::not_absolute},
      {"wss://feed.example.com/{x}", UrlFault::not_absolute},
      {"mailto:someone@example.com", UrlFault::no_host},
      {"wss:///ws/market", UrlFault::no_host},
      {"wss://user@:443/ws", UrlFault::no_host},
      // Hosts are letters, digits, '.' and '-' or an IP literal, so the host a
      // URL check examined cannot be read differently by a resolver.
      {"wss://feed.example.com%2f.evil.test/", UrlFault::bad_host},
      {"wss://feed_example.com/", UrlFault::bad_host},
      {"wss://[feed.example.com]/", UrlFault::bad_host},
      {"wss://[::1/", UrlFault::bad_host},
      {"wss://feed.example.com:44a/", UrlFault::bad_port},
      {"wss://[::1]x/", UrlFault::bad_port},
  };
  for (const auto& [text, fault] : cases) {
    SCOPED_TRACE(text);
    auto url = parse_stream_url(text);
    ASSERT_FALSE(url.ok());
    EXPECT_EQ(url.error().fault, fault);
  }
  EXPECT_EQ(parse_stream_url("wss:///x").error().message, "No host name in the URL");
}

TEST(StreamUrl, DefaultPortOnlyForTheExactLowerCaseSchemes) {
  EXPECT_EQ(default_port("wss"), 443);
  EXPECT_EQ(default_port("ws"), 80);
  for (const char* scheme : {"WSS", "Ws", "https", "http", ""}) EXPECT_EQ(default_port(scheme), std::nullopt) << scheme;
}

}  // namespace
}  // namespace zr::ws_connect
