#pragma once
// Boost.Asio/Beast with TLS and the short names the simulator's network
// code uses. Heavy: include it from .cpp files only.

// Boost 1.74 uses std::exchange without including <utility> under C++20.
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace zr::sim::beast_net {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
}  // namespace zr::sim::beast_net
