#pragma once
// Ending the streams of one scope or of all scopes. Stopping never fails once
// the caller has passed its window rule.

#include <string>
#include <string_view>

#include "common/async/awaitable.h"
#include "common/result.h"
#include "streams/manager.h"

namespace zr::streams {

inline constexpr std::string_view kAllStreamsStopped = "All Ridivedaza streams stopped.";

// Removes the scope's entry, tells both tasks to stop, then waits for the
// market task and after it the user task, each up to the stop limit (then it
// is aborted). The caller holds the gate, shared with the scope's mutex or
// exclusive.
boost::asio::awaitable<void> stop_scope_streams(StreamManager& m, std::string scope);

// `scope` as passed ("" is a scope of its own). A window other than the main
// one may stop only its own scope.
boost::asio::awaitable<Result<std::string>> stop_stream(StreamManager& m, std::string caller_label, bool caller_is_main,
                                                        std::string scope);

// Main window only. Waits for the work in progress (the gate, exclusive),
// stops every scope one after another and forgets the last subscription; the
// stored credentials stay.
boost::asio::awaitable<Result<std::string>> stop_all_streams(StreamManager& m, bool caller_is_main);

// The stop that follows a window's destruction, for its own label.
boost::asio::awaitable<void> stop_stream_of_closed_window(StreamManager& m, std::string label);

}  // namespace zr::streams
