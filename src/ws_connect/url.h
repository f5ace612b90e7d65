#pragma once
// The one reading of a stream URL. The stream address rule and the connector
// both use it, so the host that the rule accepted is the host connected to.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zr::ws_connect {

enum class HostKind { dns, ipv4, ipv6 };

struct StreamUrl {
  std::string scheme;  // as written
  std::string host;    // no user information, port or brackets
  HostKind host_kind = HostKind::dns;
  std::string host_header;            // the authority without user information
  std::string target;                 // path and query, "/" when empty
  std::optional<std::uint16_t> port;  // only when the URL names one that fits 16 bits
};

enum class UrlFault {
  not_absolute,  // not an absolute URI (or a character no URI may hold)
  no_host,       // no authority or an empty host
  bad_host,      // neither letters, digits, '.' and '-' nor an IP literal
  bad_port,      // text after the host that is not ":" and digits
};

struct UrlProblem {
  UrlFault fault;
  std::string message;
};

// Never touches the network.
Result<StreamUrl, UrlProblem> parse_stream_url(std::string_view text);

// 443 for exactly "wss", 80 for exactly "ws"; no other spelling has a default.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace zr::ws_connect
