/*
 * Decides whether an address may be fetched and rebuilds the text that goes out. check_http_scope
 * parses the address into an HttpUrl, with the host lower-cased and dot segments resolved, then
 * tries the patterns in turn until one fits host, port and path. Matching uses the parsed form,
 * and success returns text() built from that same form, so what was compared is what gets sent.
 * Failures travel back as a Result with their reason.
 */
#include "shell/plugins/http_scope.h"

#include <algorithm>
#include <cctype>

namespace zr::plugins {

namespace {

// The cast matters: std::tolower is undefined for the negative values a plain char may hold.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Splits "/a/./b/../c" into segments and resolves them; "%2e" counts as ".",
// since servers decode it before they look at the path.
Result<std::string> normalise_path(std::string_view path) {
  if (path.empty()) return std::string("/");
  if (path.front() != '/') return fail("the path must begin with /");
  if (path.find('\\') != std::string_view::npos) return fail("the path holds a backslash");
  std::vector<std::string> out;
  bool trailing = false;
  std::size_t start = 1;
  while (true) {
    const auto end = std::min(path.find('/', start), path.size());
    const std::string seg(path.substr(start, end - start));
    std::string dots;  // the segment with %2e read as "."
    for (std::size_t k = 0; k < seg.size(); ++k) {
      // The length test accepts an escape that ends exactly at the segment's end and leaves a
      // cut-off "%2" as plain text.
      if (seg[k] == '%' && k + 2 < seg.size() && iequals(std::string_view(seg).substr(k, 3), "%2e")) {
        dots += '.';
        k += 2;
      } else {
        dots += seg[k];
      }
    }
    const bool last = end == path.size();
    if (dots == "..") {
      if (out.empty()) return fail("the path climbs above the root");
      out.pop_back();
      // A dot segment at the end names a folder, so the result keeps a closing slash: "/a/b/.."
      // gives "/a/".
      trailing = last;
    } else if (dots == ".") {
      trailing = last;
    } else {
      // Stored as written, so "a%2eb" keeps its escape; empty segments stay too, which preserves
      // "//" and a closing slash.
      out.push_back(seg);
    }
    if (last) break;
    start = end + 1;
  }
  std::string result;
  for (const auto& seg : out) result += "/" + seg;
  if (result.empty() || (trailing && result.back() != '/')) result += "/";
  return result;
}

// Expects lower-cased text: capitals fail here, as do brackets, percent signs and non-ASCII bytes.
bool valid_host(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  return std::all_of(host.begin(), host.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'; });
}

struct Pattern {
  std::string host;                 // "*.domain" or a host
  std::optional<std::string> port;  // "*" or digits
  std::string path;
};

std::optional<Pattern> parse_pattern(std::string_view p) {
  constexpr std::string_view kScheme = "https://";
  if (!p.starts_with(kScheme)) return std::nullopt;
  p.remove_prefix(kScheme.size());
  const auto slash = p.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  Pattern out;
  std::string_view authority = p.substr(0, slash);
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    out.port = std::string(authority.substr(colon + 1));
    authority = authority.substr(0, colon);
  }
  for (char c : authority) out.host += lower(c);
  out.path = std::string(p.substr(slash));
  return out;
}

bool host_matches(const Pattern& p, const HttpUrl& u) {
  if (p.host.starts_with("*.")) {
    // The dot stays in the compared suffix, so "*.example.com" takes "a.example.com" but neither
    // "example.com" nor "badexample.com".
    const std::string_view domain = std::string_view(p.host).substr(1);  // ".domain"
    if (u.host.size() <= domain.size() || !u.host.ends_with(domain)) return false;
  } else if (p.host != u.host) {
    return false;
  }
  // An absent port and 443 are the same on both sides; any other port must be named by the pattern
  // or covered by "*".
  if (!u.port || *u.port == 443) return !p.port || *p.port == "*" || *p.port == "443";
  return p.port && (*p.port == "*" || *p.port == std::to_string(*u.port));
}

bool path_matches(std::string_view pattern, std::string_view path) {
  if (pattern.ends_with("/*")) return path.starts_with(pattern.substr(0, pattern.size() - 1));
  return pattern == path;
}

}  // namespace

std::string HttpUrl::text() const {
  std::string out = "https://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out + path + query;
}

Result<HttpUrl> parse_https_url(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || !iequals(url.substr(0, scheme_end), "https"))
    return fail("only https addresses may be fetched");
  std::string_view rest = url.substr(scheme_end + 3);
  // The fragment goes first, so that a "/", "?" or "@" inside it cannot affect the split below.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  const auto authority_end = std::min(rest.find_first_of("/?"), rest.size());
  const std::string_view authority = rest.substr(0, authority_end);
  if (authority.find('@') != std::string_view::npos) return fail("the address carries a user name");
  HttpUrl out;
  std::string_view host = authority;
  if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    const auto digits = authority.substr(colon + 1);
    // At most five digits reach std::stoi, so it cannot overflow; 99999 is then refused by the
    // range test.
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), ::isdigit))
      return fail("the address has a bad port");
    const int port = std::stoi(std::string(digits));
    if (port < 1 || port > 65535) return fail("the address has a bad port");
    out.port = port;
    host = authority.substr(0, colon);
  }
  for (char c : host) out.host += lower(c);
  if (!valid_host(out.host)) return fail("the address has a bad host name");
  if (out.host.ends_with('.')) out.host.pop_back();  // "host." is the same host
  rest = rest.substr(authority_end);
  const auto q = rest.find('?');
  auto path = normalise_path(rest.substr(0, q));
  if (!path) return fail(path.error());
  out.path = std::move(*path);
  if (q != std::string_view::npos) out.query = std::string(rest.substr(q));
  return out;
}

Result<std::string> check_http_scope(std::string_view url, const std::vector<std::string>& patterns) {
  auto parsed = parse_https_url(url);
  if (!parsed) return fail("url not allowed: " + parsed.error());
  for (const auto& text : patterns) {
    const auto p = parse_pattern(text);
    // A pattern that does not parse grants nothing and the search goes on; an empty list refuses
    // every address.
    if (p && host_matches(*p, *parsed) && path_matches(p->path, parsed->path)) return parsed->text();
  }
  // The query may carry tokens: the text names host and path only.
  return fail("url not allowed on the configured scope: https://" + parsed->host + parsed->path);
}

}  // namespace zr::plugins
