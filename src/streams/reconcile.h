#pragma once
// Bringing one channel of a scope in line with a settled subscription: keep
// the running task and send it the ids added and removed, let it go, or
// retire it and start a new one. The caller holds the stream gate (shared) and
// the scope's mutex throughout; the registry is locked only for short
// sections, never across a wait.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/async/awaitable.h"
#include "streams/manager.h"
#include "streams/registry.h"

namespace zr::streams {

struct ChannelCounts {
  std::size_t added = 0;
  std::size_t removed = 0;
};

// Either the update goes on with the channel's counts, or it ends here with
// `closed_text` (a success text: the scope's window went away).
struct ReconcileOutcome {
  ChannelCounts counts;
  bool user_stream = false;  // user channel: a task runs afterwards
  std::optional<std::string> closed_text;
};

// "Scope '{scope}' closed during subscribe; not registered."
std::string closed_during_subscribe_text(std::string_view scope);

boost::asio::awaitable<ReconcileOutcome> reconcile_market_channel(StreamManager& m, std::string scope,
                                                                  const StreamParams& params);

// `fingerprint` of the settled credentials and funder address; the channel is
// wanted when there is one and the condition list is not empty.
boost::asio::awaitable<ReconcileOutcome> reconcile_user_channel(StreamManager& m, std::string scope,
                                                                const StreamParams& params,
                                                                std::optional<AuthFingerprint> fingerprint);

// Replace the cell's text; without a cell the text is dropped.
void store_latest_params(const SubscribeCell& cell, SubscribeText text);
// The slot's ids and full subscribe text after an incremental change. With
// the registry's lock held.
void refresh_market_payload(ScopeStreams& entry, const StreamParams& params);
// As above; credentials that no longer give a subscribe text leave the old one.
void refresh_user_payload(ScopeStreams& entry, const StreamParams& params);

}  // namespace zr::streams
