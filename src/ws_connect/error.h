#pragma once
// The error value of one connect. Its display text is what the channel task
// logs, so it never holds a credential: URLs are not copied into it.

#include <boost/system/error_code.hpp>

#include <memory>
#include <string>

namespace zr::ws_connect {

struct HandshakeResponse;  // the server's answer, defined in "ws_connect/connect.h"

enum class ErrorKind {
  io,        // resolution, TCP, the time limit, or the connection failing under TLS
  url,       // the two URL messages of the connector
  uri,       // the URL text is not a usable absolute URI
  tls,       // certificate, host name or a TLS alert
  http,      // the handshake answer had a status other than 101
  protocol,  // a 101 answer that is not a valid WebSocket upgrade
};

enum class IoKind { os, timed_out, not_found, other };

struct WsError {
  ErrorKind kind = ErrorKind::io;
  IoKind io_kind = IoKind::os;  // meaningful for ErrorKind::io only
  std::string message;
  boost::system::error_code code;                     // the underlying error, when there is one
  std::shared_ptr<const HandshakeResponse> response;  // ErrorKind::http only

  // "IO error: ...", "URL error: ...", and a prefix of the same shape for the rest.
  std::string display() const;

  static WsError io(IoKind kind, std::string message, boost::system::error_code code = {});
  static WsError url(std::string message);
};

}  // namespace zr::ws_connect
