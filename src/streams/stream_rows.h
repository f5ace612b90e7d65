#pragma once
// The stream rows of the command table: subscribe, the two stops, the
// diagnostics, the synthetic payload and the two relays; and the two rows of
// the exchange API session the streams use.

#include <boost/asio/any_io_executor.hpp>
#include <memory>

#include "commands/command_table.h"
#include "streams/manager.h"
#include "streams/registry.h"

namespace zr::streams {

struct StreamRowsDeps {
  std::shared_ptr<StreamManager> manager;
  // Where subscribe and stop do their work and waits. Not the pool that runs
  // the bodies of asynchronous commands: each such body waits for its work.
  boost::asio::any_io_executor executor;
};

// The stream rows (the two relays answer a refused caller false or null).
// `deps.manager` must outlive the table; the bodies read it when they run.
cmd::RowList stream_rows(StreamRowsDeps deps);

// set_ridivedaza_auth_session and clear_ridivedaza_auth_session over
// `registry`, which must outlive the table.
cmd::RowList stream_session_rows(GuardedRegistry* registry);

}  // namespace zr::streams
