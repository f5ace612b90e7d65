#pragma once
// What a request of the image scheme asks for: its size and bucket, the image
// address parsed and normalised as browsers do it, whether that address may be
// fetched at all, and the name of its cache file. Pure functions: no files,
// no network, no lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::small_images {

// A thumbnail side the pages may ask for; smaller sizes share the bucket above them.
inline constexpr std::uint32_t IMAGE_BUCKET_SMALL = 64;
inline constexpr std::uint32_t IMAGE_BUCKET_MEDIUM = 128;
inline constexpr std::uint32_t IMAGE_BUCKET_LARGE = 480;

// An optional "+" and one or more ASCII digits (leading zeros allowed), whose
// value lies in 1 ... 4,294,967,295; nothing otherwise.
std::optional<std::uint32_t> parse_image_size(std::string_view text) noexcept;

// 1-64 -> 64, 65-128 -> 128, anything larger -> 480.
std::uint32_t image_size_bucket(std::uint32_t size) noexcept;

// Every "%" with two hexadecimal digits becomes that byte; any other "%" and
// every "+" stay as they are. Nothing when the result is not UTF-8.
std::optional<std::string> percent_decode_utf8(std::string_view text);

enum class UrlHostKind { domain, ipv4, ipv6 };

// An absolute address of a scheme with an authority (http, https, ws, wss,
// ftp), with every part as it is written out: escaped, host lower-case, port
// absent when it is the scheme's default.
struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  UrlHostKind host_kind = UrlHostKind::domain;
  std::string host;  // a domain, dotted IPv4, or an IPv6 address in brackets
  std::optional<std::uint16_t> port;
  std::vector<std::string> path;  // segments, at least one
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  friend bool operator==(const Url&, const Url&) = default;
};

// Parses UTF-8 text by the browsers' URL rules for the schemes above. Refused
// where those rules would go on: any other scheme (file included), and hosts
// that are not ASCII or carry an "xn--" label, since no such host can equal
// the ASCII name of the image host.
std::optional<Url> parse_url(std::string_view text);

// The normalised text of a parsed address (what a browser's href gives).
std::string serialize_url(const Url& url);

// Only https, no explicit port, no user name or password, and a domain equal
// byte for byte to `source_host`: the one host images are fetched from.
bool is_allowed_image_host(const Url& url, std::string_view source_host) noexcept;

// 64 lower-case hex digits of SHA-256 over "<bucket>\n<href>".
std::string image_cache_key(std::uint32_t bucket, std::string_view href);
// "<key>.img"
std::string image_cache_file_name(std::string_view key);

struct ImageRequest {
  std::uint32_t bucket = 0;
  Url url;
  std::string href;  // serialize_url(url): stands for the image in the key and the download
};

// The path of an image-scheme request, "/" size "/" image-address, checked
// throughout; nothing when any part breaks the rules (a bad request).
std::optional<ImageRequest> parse_image_request(std::string_view path, std::string_view source_host);

}  // namespace zr::small_images
