#pragma once
// Asio's awaitable, for public headers. Asio 1.74's awaitable.hpp uses
// std::exchange without including <utility>, so it comes first here.

#include <utility>

#include <boost/asio/awaitable.hpp>
