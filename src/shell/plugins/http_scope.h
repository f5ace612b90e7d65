#pragma once
// The HTTP plugin's allow-list. A pattern is "https://HOST/PATH" where HOST
// is a host name, "*." and a domain (any subdomain of it), optionally with
// ":PORT" or ":*"; PATH ending in "/*" allows every path below, otherwise the
// path must be exactly that.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zr::plugins {

struct HttpUrl {
  std::string host;  // lower case
  std::optional<int> port;
  std::string path;   // normalised: no dot segments, never empty
  std::string query;  // with its "?", or empty
  // The address as it will be sent: normalised, without fragment.
  std::string text() const;
};

// Reads an https address strictly: no user name or password, a plain host
// name, a port in range, a path whose dot segments (also written as %2e)
// are resolved and may not climb above the root.
Result<HttpUrl> parse_https_url(std::string_view url);

// Whether `url` may be fetched; on success the address to send.
Result<std::string> check_http_scope(std::string_view url, const std::vector<std::string>& patterns);

}  // namespace zr::plugins
