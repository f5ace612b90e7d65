/*
 * Decides which addresses and methods a request may use, which headers go with it and how the
 * reply's bytes become text. allowed_target parses the address with libcurl and returns it
 * rebuilt, together with the domain it falls under; request_headers then uses that domain to
 * choose the headers. body_text works on the reply, picking the decoder by the charset found in
 * its content type. The functions keep no state between calls.
 */
#include "tennis_net/net_rules.h"

#include <algorithm>

#include <curl/curl.h>

#include <memory>

#include "common/utf8.h"

namespace zr::tennis_net {

namespace {

// Changes ASCII letters only and, unlike std::tolower, does not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

struct UrlFree {
  void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};
struct TextFree {
  void operator()(char* p) const noexcept { curl_free(p); }
};

// libcurl allocates the text, so it must be released with curl_free. A part the URL lacks gives
// nullopt.
std::optional<std::string> url_part(CURLU* u, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(u, part, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
  const std::unique_ptr<char, TextFree> owned(raw);
  return std::string(raw);
}

// RFC 9110 token characters.
bool token_char(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

void add(Headers& out, std::string name, std::string_view value) {
  out.push_back(Header{std::move(name), SecretString(value)});
}

// The charset parameter of a Content-Type value, lower case, or empty.
std::string charset_of(std::string_view content_type) {
  const std::string lowered = lower_ascii(content_type);
  std::size_t at = 0;
  while ((at = lowered.find("charset", at)) != std::string::npos) {
    std::size_t i = at + 7;
    // The word must start a parameter: in "x-charset=a" it follows '-' and is passed over. `at`
    // has moved beyond the match by the time the loop continues, so the search always advances.
    const bool starts_param = at == 0 || lowered[at - 1] == ';' || lowered[at - 1] == ' ' || lowered[at - 1] == '\t';
    at = i;
    while (i < lowered.size() && (lowered[i] == ' ' || lowered[i] == '\t')) ++i;
    if (!starts_param || i >= lowered.size() || lowered[i] != '=') continue;
    ++i;
    while (i < lowered.size() && (lowered[i] == ' ' || lowered[i] == '\t')) ++i;
    const bool quoted = i < lowered.size() && lowered[i] == '"';
    if (quoted) ++i;
    std::size_t end = i;
    while (end < lowered.size() && lowered[end] != ';' && lowered[end] != '"' && lowered[end] != ' ') ++end;
    // `text/html; charset="ISO-8859-1"` gives iso-8859-1, without the quotes.
    return lowered.substr(i, end - i);
  }
  return {};
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      // Latin-1 bytes equal their code points, so two UTF-8 bytes are enough: 0xE9 becomes 0xC3
      // 0xA9.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

}  // namespace

bool host_under(std::string_view host, std::string_view domain) {
  // An empty domain would otherwise match an empty host and any host ending in a dot.
  if (domain.empty()) return false;
  if (host == domain) return true;
  // The dot keeps out names that merely end alike: for "example.com", "a.example.com" has '.' at
  // index 1 and passes, while "badexample.com" has 'd' at index 2 and fails.
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

std::optional<Target> allowed_target(std::string_view url, const MakerDomains& domains) {
  const std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
  if (!parsed) return std::nullopt;
  // Only an absolute address: no scheme guessed, none filled in.
  if (curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  const auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  // The parser was told to accept schemes it does not support, so this comparison is what limits
  // addresses to https.
  if (!scheme || lower_ascii(*scheme) != "https") return std::nullopt;
  const auto host = url_part(parsed.get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;
  const std::string lowered = lower_ascii(*host);
  // The sent address carries the host as compared here.
  if (curl_url_set(parsed.get(), CURLUPART_HOST, lowered.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Read back after the host was replaced, so the caller sends the address that was checked and
  // not its own spelling of it.
  auto text = url_part(parsed.get(), CURLUPART_URL);
  if (!text) return std::nullopt;
  // Tested first, so a host under both domains counts as aux and gets the headers of that domain.
  if (host_under(lowered, lower_ascii(domains.aux))) return Target{Domain::aux, std::move(*text)};
  if (host_under(lowered, lower_ascii(domains.main))) return Target{Domain::main, std::move(*text)};
  return std::nullopt;
}

bool is_http_token(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), token_char); }

std::optional<std::string> upper_method(std::string_view text) {
  if (!is_http_token(text)) return std::nullopt;
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

Result<std::string> request_method(std::string_view text) {
  auto upper = upper_method(text);
  if (!upper) return fail(std::string(kInvalidMethod));
  // Comes after upper-casing, so "post" is accepted as POST, while "PUT" is a valid token but is
  // refused here.
  if (*upper != "GET" && *upper != "POST") return fail(std::string(kOnlyGetPost));
  return std::move(*upper);
}

bool valid_header_value(std::string_view value) {
  for (const char ch : value) {
    // As a signed char, a byte from 0x80 up would be negative and fail the test below; unsigned,
    // it passes.
    const auto b = static_cast<unsigned char>(ch);
    if (b == '\t') continue;
    if (b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

Headers request_headers(Domain domain, bool has_body, const AuxCredentials& aux) {
  Headers out;
  add(out, "Accept", "application/json");
  if (has_body) add(out, "Content-Type", "application/json");
  if (domain != Domain::aux) return out;
  add(out, "x-zv-app", aux.app_header);
  // A CR or LF in the token would end the header line and start another. Such a token is left out
  // and the request goes on without Authorization.
  if (aux.token && valid_header_value(aux.token->view())) {
    SecretString bearer("Bearer ");
    bearer.append(aux.token->view());
    out.push_back(Header{"Authorization", std::move(bearer)});
  }
  return out;
}

std::string body_text(std::string_view bytes, std::string_view content_type) {
  const std::string charset = charset_of(content_type);
  // charset_of returns lower case, so these names match in any spelling of case. Everything else,
  // an empty charset included, is treated as UTF-8.
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "iso8859-1" || charset == "l1")
    return latin1_to_utf8(bytes);
  return repair_utf8(bytes);
}

}  // namespace zr::tennis_net
