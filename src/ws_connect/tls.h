#pragma once
// TLS client settings of a connect (private to the module).

#include <boost/asio/ssl/context.hpp>

#include <openssl/ssl.h>
#include <memory>

#include "common/result.h"
#include "ws_connect/error.h"
#include "ws_connect/url.h"

namespace zr::ws_connect::detail {

// A fresh context: TLS 1.2 and 1.3, the AEAD suites with ephemeral keys, the
// three groups, peer verification against the compiled-in roots only.
Result<std::shared_ptr<boost::asio::ssl::context>, WsError> make_client_context();

// Server name indication for DNS names and the name or address the
// certificate must carry.
zr::Status bind_peer_name(SSL* ssl, const StreamUrl& url);

}  // namespace zr::ws_connect::detail
