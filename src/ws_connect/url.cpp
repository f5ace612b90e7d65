/*
 * Splits a stream URL into scheme, host, port, Host header text and request target, or reports
 * which part is unusable. parse_stream_url works left to right on views of the input: it checks
 * the characters first, cuts off scheme, authority and target, then takes the authority apart. Any
 * well-formed scheme passes, and a missing port is left unset; default_port supplies the port for
 * ws and wss separately.
 */
#include "ws_connect/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

namespace zr::ws_connect {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

Unexpected<UrlProblem> problem(UrlFault fault, std::string message) {
  return fail(UrlProblem{fault, std::move(message)});
}

// The buffer's 16 bytes hold an IPv6 address, the larger of the two families; only the yes or no
// is kept.
bool parses_as(int family, const std::string& text) {
  std::array<unsigned char, 16> out{};
  return ::inet_pton(family, text.c_str(), out.data()) == 1;
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "wss") return 443;
  if (scheme == "ws") return 80;
  return std::nullopt;
}

Result<StreamUrl, UrlProblem> parse_stream_url(std::string_view text) {
  // Control bytes, spaces, non-ASCII bytes and the characters RFC 3986 leaves
  // out have no place in a URI; a backslash in particular is read as "/" by
  // some parsers, which would move the host.
  if (std::any_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u >= 0x7f || std::string_view("\\\"<>^`{|}").find(c) != std::string_view::npos;
      })) {
    return problem(UrlFault::not_absolute, "invalid URI character");
  }
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) {
    return problem(UrlFault::not_absolute, "invalid format: not an absolute URI");
  }
  for (char c : text.substr(0, colon)) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') {
      return problem(UrlFault::not_absolute, "invalid format: bad scheme");
    }
  }
  StreamUrl url;
  url.scheme = std::string(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return problem(UrlFault::no_host, "No host name in the URL");
  rest.remove_prefix(2);

  auto authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view after = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  // A fragment is never part of an HTTP request, so it is cut before the target is built.
  after = after.substr(0, after.find('#'));
  if (after.empty() || after.front() == '?') url.target.push_back('/');
  url.target.append(after);

  // User information ends at the last "@", so "a@b@host" yields "host". Removing it before
  // host_header is set keeps credentials out of that header.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  url.host_header = std::string(authority);

  std::string_view host;
  std::string_view port_part;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return problem(UrlFault::bad_host, "invalid IPv6 literal in the URL");
    // The brackets stay in host_header but not in host, because inet_pton and the certificate
    // check need the bare address: "[::1]" gives "::1".
    host = authority.substr(1, close - 1);
    port_part = authority.substr(close + 1);
    url.host = std::string(host);
    if (!parses_as(AF_INET6, url.host)) return problem(UrlFault::bad_host, "invalid IPv6 literal in the URL");
    url.host_kind = HostKind::ipv6;
  } else {
    auto port_colon = authority.find(':');
    host = authority.substr(0, port_colon);
    // The colon stays at the front of port_part in both branches, which lets the check below also
    // refuse stray text after a bracket, as in "[::1]x".
    port_part = port_colon == std::string_view::npos ? std::string_view{} : authority.substr(port_colon);
    url.host = std::string(host);
  }
  // Reached by an authority such as ":443", where nothing stands before the port.
  if (url.host.empty()) return problem(UrlFault::no_host, "No host name in the URL");
  if (url.host_kind != HostKind::ipv6) {
    bool plain = std::all_of(url.host.begin(), url.host.end(),
                             [](char c) { return is_alpha(c) || is_digit(c) || c == '.' || c == '-'; });
    if (!plain) return problem(UrlFault::bad_host, "invalid host name in the URL");
    if (parses_as(AF_INET, url.host)) url.host_kind = HostKind::ipv4;
  }

  if (!port_part.empty()) {
    if (port_part.front() != ':') return problem(UrlFault::bad_port, "invalid port in the URL");
    std::string_view digits = port_part.substr(1);
    if (!std::all_of(digits.begin(), digits.end(), is_digit)) {
      return problem(UrlFault::bad_port, "invalid port in the URL");
    }
    // A port that does not fit 16 bits counts as absent: the scheme decides.
    if (!digits.empty() && digits.size() <= 5) {
      unsigned value = 0;
      for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
      if (value <= 0xffff) url.port = static_cast<std::uint16_t>(value);
    }
  }
  return url;
}

}  // namespace zr::ws_connect
