#pragma once
// The checks of a page's web request before the back end sends it: which
// hosts may be asked (the maker's two domains, https only), which methods,
// which headers go along, and how the reply's bytes become text. Nothing here
// touches the network.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/secret_string.h"

namespace zr::tennis_net {

inline constexpr std::string_view kRefused = "net_request: refused \u2014 host is not allowed";
inline constexpr std::string_view kInvalidMethod = "net_request: invalid method";
inline constexpr std::string_view kOnlyGetPost = "net_request: only GET/POST are allowed";
inline constexpr std::string_view kRequestFailed = "net_request: request failed";
inline constexpr std::string_view kBodyUnreadable = "net_request: failed to read response body";
inline constexpr std::string_view kInvalidEncoding = "net_request: encoding must be \"text\" or \"base64\"";

// The maker's two registrable domains, bare and lower case: the main web
// domain and the auxiliary one (tennis ids, scores, prices, wallet tiers).
struct MakerDomains {
  std::string main;
  std::string aux;
};

enum class Domain { main, aux };

// Whether `host` is `domain` or one of its subdomains; "xzentavrill.io" and
// "zentavrill.io.example" are neither.
bool host_under(std::string_view host, std::string_view domain);

struct Target {
  Domain domain;
  std::string url;  // as parsed, the address that is sent
};

// The URL's target when it is an https address on one of the two domains
// (the host compared in lower case; port, path, query and user information do
// not matter); nullopt for anything else, unparsable text included.
std::optional<Target> allowed_target(std::string_view url, const MakerDomains& domains);

// Whether `text` is a non-empty run of HTTP token characters (RFC 9110): a
// method or a header name.
bool is_http_token(std::string_view text);

// The method token upper-cased; nullopt for text that is not a token.
std::optional<std::string> upper_method(std::string_view text);

// "GET" or "POST" from any letter case; kInvalidMethod for text that is not
// an HTTP method token, kOnlyGetPost for any other method.
Result<std::string> request_method(std::string_view text);

struct Header {
  std::string name;
  SecretString value;  // the auxiliary bearer travels here
};
using Headers = std::vector<Header>;

// What the auxiliary domain gets besides the common headers.
struct AuxCredentials {
  std::string app_header;             // the x-zv-app value, "d/" + the app version
  std::optional<SecretString> token;  // the stored bearer, when there is one
};

// Accept always; Content-Type when a body is sent (an empty one too); for the
// auxiliary domain the app header and, when the token is a valid header
// value, Authorization.
Headers request_headers(Domain domain, bool has_body, const AuxCredentials& aux);

// Whether `value` may stand in a header line: no control characters but tab.
bool valid_header_value(std::string_view value);

// The reply's bytes as text: decoded with the charset its Content-Type names
// (UTF-8 when none or one this client does not know), every byte that begins
// no character replaced by U+FFFD.
std::string body_text(std::string_view bytes, std::string_view content_type);

}  // namespace zr::tennis_net
