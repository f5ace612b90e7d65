#pragma once
// The checks of a main-window request to the maker's identity service before
// the back end sends it, and the reading of the cookies its answer sets.
// Nothing here touches the network or the secrets bundle.

#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "common/secret_string.h"
#include "tennis_net/net_rules.h"

namespace zr::affiliate_api {

inline constexpr std::string_view kNotIdentityHost =
    "zentavrill_api_request: refused \u2014 url is not a Zentavrill affiliate host: ";
inline constexpr std::string_view kInvalidMethod = "Invalid HTTP method: ";
inline constexpr std::string_view kRequestFailed = "HTTP request failed: ";
inline constexpr std::string_view kRedirectOutside = "HTTP request failed: redirect outside the identity origin";
inline constexpr std::string_view kBodyUnreadable = "Failed to read response body: ";

inline constexpr std::string_view kRefreshCookie = "zv_refresh";

// Whether `url` lies on `origin` ("https://" and a bare host): printable
// ASCII only, the origin itself or the origin and "/" in any ASCII case, and
// an https address of exactly that host with no port and no user. A text
// that only looks like the origin once folded never passes.
bool on_origin(std::string_view url, std::string_view origin);

// The caller's headers that go on: no Host, Cookie, User-Agent or
// Content-Length in any case, no name that is not a token, no value holding a
// control character but tab. `headers` is an object of strings or null.
tennis_net::Headers caller_headers(const json::Value& headers);

struct SetCookie {
  std::string name;
  SecretString value;
};

// One Set-Cookie value read down to its name and value (attributes play no
// part); nullopt when it holds a byte outside tab and 0x20-0x7E, has no "="
// or an empty name.
std::optional<SetCookie> read_set_cookie(std::string_view header);

}  // namespace zr::affiliate_api
