#pragma once
// A real async runtime (two worker threads and a blocking pool) for the
// connector's tests, and a way to wait for one connect's result.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ws_connect/connect.h"

namespace zr::ws_connect::testing {

using ConnectResult = Result<WsConnection, WsError>;

class TestRuntime {
 public:
  TestRuntime() : work_(boost::asio::make_work_guard(io_)) {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
    rt.io = io_.get_executor();
    rt.blocking = pool_.get_executor();
    rt.prefer_ipv4 = &prefer_ipv4;
  }
  ~TestRuntime() {
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
    pool_.join();
  }

  ConnectResult connect(const std::string& url, std::chrono::milliseconds limit = CONNECT_TIMEOUT) {
    auto promise = std::make_shared<std::promise<ConnectResult>>();
    auto future = promise->get_future();
    ConnectHandle handle =
        connect_ws_with_timeout(rt, url, limit, [promise](ConnectResult r) { promise->set_value(std::move(r)); });
    return future.get();
  }

  std::atomic<bool> prefer_ipv4{false};
  Runtime rt;

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::thread_pool pool_{2};
  std::vector<std::thread> threads_;
};

}  // namespace zr::ws_connect::testing
