#pragma once
// The stream rows of the command table: subscribe, the two stops, the
// diagnostics, the synthetic payload and the two relays.

#include <boost/asio/any_io_executor.hpp>
#include <memory>

#include "commands/dispatcher.h"
#include "streams/manager.h"

namespace zr::streams {

struct StreamRowsDeps {
  std::shared_ptr<StreamManager> manager;
  // Where subscribe and stop do their work and waits. Not the pool that runs
  // the bodies of asynchronous commands: each such body waits for its work.
  boost::asio::any_io_executor executor;
};

// Gives the stream rows their bodies (and the two relays their rules: a
// refused caller is answered false or null). `deps.manager` must outlive the
// table.
void register_stream_rows(cmd::CommandTable& table, StreamRowsDeps deps);

}  // namespace zr::streams
