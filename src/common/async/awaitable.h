#pragma once
// Asio's awaitable, for public headers. Asio 1.74's awaitable.hpp uses
// std::exchange without including <utility>, so that comes first here.

// clang-format off
#include <utility>
#include <boost/asio/awaitable.hpp>
// clang-format on
