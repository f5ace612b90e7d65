#include "small_images/image_request.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <string>

namespace zr::small_images {
namespace {

constexpr std::string_view kHost = "images.example.com";

// The size part of a request and the bucket it lands in; 0 where the
// request is refused.
TEST(ImageSize, SizesAndBuckets) {
  struct Case {
    const char* text;
    std::uint32_t bucket;
  };
  const Case cases[] = {
      {"64", 64},
      {"50", 64},
      {"1", 64},
      {"+64", 64},
      {"064", 64},
      {"0000000000064", 64},
      {"65", 128},
      {"128", 128},
      {"129", 480},
      {"480", 480},
      {"481", 480},
      {"4294967295", 480},
      {"0", 0},
      {"+0", 0},
      {"000", 0},
      {"-64", 0},
      {" 64", 0},
      {"64 ", 0},
      {"+", 0},
      {"", 0},
      {"++64", 0},
      {"4294967296", 0},
      {"99999999999999999999", 0},
      {"6a", 0},
      {"\xd9\xa6\xd9\xa4", 0},  // Arabic-Indic digits are not ASCII digits
  };
  for (const auto& c : cases) {
    const auto size = parse_image_size(c.text);
    EXPECT_EQ(size ? image_size_bucket(*size) : 0u, c.bucket) << '"' << c.text << '"';
  }
}

TEST(ImageRequest, PercentDecoding) {
  struct Case {
    const char* text;
    std::optional<std::string> decoded;
  };
  const Case cases[] = {
      {"https%3A%2F%2Fh%2Fa.png", "https://h/a.png"},
      {"a%2fb%2Fc", "a/b/c"},
      {"100%", "100%"},
      {"%zz%4", "%zz%4"},
      {"%%41", "%A"},
      {"a+b%2B", "a+b+"},
      {"%C3%A9", "\xC3\xA9"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"%00", std::string(1, '\0')},
      {"%C3", std::nullopt},        // a lone lead byte
      {"%C0%AF", std::nullopt},     // an overlong "/"
      {"%ED%A0%80", std::nullopt},  // a surrogate
      {"\xFF", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode_utf8(c.text), c.decoded) << c.text;
}

// The same table drives the page's test, which checks each expected text
// against the platform's own URL parser.
TEST(ImageRequest, UrlCasesMatchTheStandard) {
  std::ifstream in(URL_CASES);
  ASSERT_TRUE(in) << URL_CASES;
  const auto doc = nlohmann::json::parse(in);
  ASSERT_FALSE(doc.at("cases").empty());
  for (const auto& c : doc.at("cases")) {
    const auto input = c.at("input").get<std::string>();
    const auto url = parse_url(input);
    if (c.at("href").is_null()) {
      EXPECT_FALSE(url) << nlohmann::json(input).dump() << " gave " << serialize_url(*url);
    } else {
      ASSERT_TRUE(url) << nlohmann::json(input).dump();
      EXPECT_EQ(serialize_url(*url), c.at("href").get<std::string>()) << nlohmann::json(input).dump();
    }
  }
}

TEST(ImageRequest, UrlParts) {
  const auto url = parse_url("https://u:p@[::1]:8443/a/b?q#f");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->username, "u");
  EXPECT_EQ(url->password, "p");
  EXPECT_EQ(url->host_kind, UrlHostKind::ipv6);
  EXPECT_EQ(url->host, "[::1]");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(url->query, "q");
  EXPECT_EQ(url->fragment, "f");
  EXPECT_EQ(parse_url("https://1.2.3.4/")->host_kind, UrlHostKind::ipv4);
  // The caret joined the path's escapes late; older platforms still keep it.
  EXPECT_EQ(serialize_url(*parse_url("https://h/a^b?c^d#e^f")), "https://h/a%5Eb?c^d#e^f");
}

std::string request_path(std::string_view size, std::string_view url) {
  std::string path = "/";
  path += size;
  path += '/';
  path += url;
  return path;
}

// Which image addresses a request may name: only the image host, over https,
// with no port or credentials; whether encoded or not.
TEST(ImageRequest, OnlyTheImageHost) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://images.example.com/a.png", true},
      {"https%3A%2F%2Fimages.example.com%2Fa.png", true},
      {"https://IMAGES.EXAMPLE.COM/a.png", true},
      {"https://images.example.com:443/a.png", true},
      {"https://images.example.com/a.png?x#y", true},
      {"http://images.example.com/a.png", false},
      {"wss://images.example.com/a.png", false},
      {"https://images.example.com:8443/a.png", false},
      {"https://user@images.example.com/a.png", false},
      {"https://:pw@images.example.com/a.png", false},
      {"https://other.example.com/a.png", false},
      {"https://cdn.images.example.com/a.png", false},
      {"https://images.example.com.evil.example/a.png", false},
      {"https://images.example.co/a.png", false},
      {"https://images.example.com@evil.example/a.png", false},
      {"https://evil.example%2F@images.example.com/a.png", false},  // decoded before parsing
      {"https://images.example.com%2F@evil.example/a.png", true},   // likewise
      {"https://evil.example\\@images.example.com/a.png", false},
      {"https://images.example.com%00/a.png", false},
      {"https://\xEF\xBC\xA9MAGES.example.com/a.png", false},  // full-width letter
      {"//images.example.com/a.png", false},
      {"/a.png", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto request = parse_image_request(request_path("64", c.url), kHost);
    EXPECT_EQ(request.has_value(), c.allowed) << c.url;
    if (request) {
      EXPECT_TRUE(is_allowed_image_host(request->url, kHost));
    }
  }
  EXPECT_FALSE(parse_image_request(request_path("64", "https://images.example.com/a.png"), ""));
}

TEST(ImageRequest, BadPaths) {
  const char* paths[] = {"",
                         "64/https://images.example.com/a.png",
                         "/",
                         "//https://images.example.com/a.png",
                         "/64",
                         "/64/",
                         "/0/https://images.example.com/a.png",
                         "/-64/https://images.example.com/a.png",
                         "/ 64/https://images.example.com/a.png",
                         "/4294967296/https://images.example.com/a.png",
                         "/64/https%3A%2F%2Fimages.example.com%2F%FF.png",
                         "/64/not a url"};
  for (const char* path : paths) EXPECT_FALSE(parse_image_request(path, kHost)) << '"' << path << '"';
}

std::string key_of(std::string_view path) {
  const auto request = parse_image_request(path, kHost);
  EXPECT_TRUE(request) << path;
  return request ? image_cache_key(request->bucket, request->href) : std::string();
}

TEST(ImageRequest, CacheKeys) {
  // Computed apart from this code: sha256 of "64\nhttps://images.example.com/a.png".
  EXPECT_EQ(key_of("/64/https%3A%2F%2Fimages.example.com%2Fa.png"),
            "864dcd9e85f5819bb2d6a5b10b68a37c2fb5df291e7c48333b0ab0684125780e");
  EXPECT_EQ(image_cache_file_name("864dcd9e85f5819bb2d6a5b10b68a37c2fb5df291e7c48333b0ab0684125780e"),
            "864dcd9e85f5819bb2d6a5b10b68a37c2fb5df291e7c48333b0ab0684125780e.img");

  const std::string base = key_of("/64/https://images.example.com/a.png");
  // One file for sizes of one bucket, for a default port written out, for
  // capitals in the host, for an encoded or plain address.
  EXPECT_EQ(key_of("/50/https://images.example.com/a.png"), base);
  EXPECT_EQ(key_of("/+064/https://images.example.com/a.png"), base);
  EXPECT_EQ(key_of("/64/https://images.example.com:443/a.png"), base);
  EXPECT_EQ(key_of("/64/https://IMAGES.example.com/a.png"), base);
  EXPECT_EQ(key_of("/64/https%3A%2F%2Fimages.example.com%2Fa.png"), base);
  EXPECT_EQ(key_of("/64/https://images.example.com/x/../a.png"), base);
  // Another file for another bucket, for another fragment (although the
  // download is the same), and for an encoded query, which is part of the
  // address. An unencoded query never reaches here: it is not in the path.
  EXPECT_NE(key_of("/65/https://images.example.com/a.png"), base);
  EXPECT_NE(key_of("/64/https://images.example.com/a.png#one"), base);
  EXPECT_NE(key_of("/64/https://images.example.com/a.png#one"), key_of("/64/https://images.example.com/a.png#two"));
  EXPECT_NE(key_of("/64/https%3A%2F%2Fimages.example.com%2Fa.png%3Fv%3D2"), base);
  const auto with_query = parse_image_request("/64/https%3A%2F%2Fimages.example.com%2Fa.png%3Fv%3D2", kHost);
  ASSERT_TRUE(with_query);
  EXPECT_EQ(with_query->href, "https://images.example.com/a.png?v=2");
  EXPECT_EQ(with_query->bucket, 64u);
}

}  // namespace
}  // namespace zr::small_images
