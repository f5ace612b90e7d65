/*
 * Ends channel tasks and removes their scopes from the registry, for one scope, for all of them or
 * for a window that has closed. The paths meet in stop_scope_streams(), which takes no gate or
 * scope mutex itself, so its callers must already hold the right ones: the shared gate with the
 * scope's mutex, or the exclusive gate alone.
 */
#include "streams/stop.h"

#include <optional>
#include <utility>
#include <vector>

namespace zr::streams {
namespace {

boost::asio::awaitable<void> await_stop(StreamManager& m, std::optional<async::TaskHandle>& task) {
  if (!task) co_return;
  // Built in its own statement: g++ 12 destroys non-awaitable temporaries of a
  // co_await expression twice.
  auto wait = async::await_task_stop(std::move(*task), m.stop_limit, m.clock);
  // Moving the handle out leaves the optional engaged, so it is emptied explicitly before the
  // wait.
  task.reset();
  co_await std::move(wait);
}

void send_stop(std::optional<ControlSender>& tx) {
  if (!tx) return;
  (void)tx->send(StreamControl{StreamControl::Stop{}});
  tx.reset();
}

// Under the gate, shared, and the scope's mutex.
boost::asio::awaitable<void> stop_one_scope(StreamManager& m, std::string scope) {
  // The gate comes before the scope's mutex, as the lock order demands; the reverse could deadlock
  // with work that takes them in order. Release runs the other way round.
  auto held_gate = co_await m.gate.shared();
  auto mutex = m.scope_locks.lock_for(scope);
  auto held_scope = co_await mutex->lock();
  co_await stop_scope_streams(m, std::move(scope));
  held_scope.release();
  held_gate.release();
}

}  // namespace

boost::asio::awaitable<void> stop_scope_streams(StreamManager& m, std::string scope) {
  std::optional<ControlSender> market_tx, user_tx;
  std::optional<async::TaskHandle> market_task, user_task;
  m.registry.with([&](StreamRegistry& reg) {
    auto it = reg.scopes.find(scope);
    if (it == reg.scopes.end()) return;
    // Senders and handles are moved out before the entry is erased, because the waits below must
    // run without the registry lock. An unknown scope leaves all four empty, and the rest does
    // nothing.
    market_tx = std::move(it->second.market.control);
    user_tx = std::move(it->second.user.control);
    market_task = std::move(it->second.market.task);
    user_task = std::move(it->second.user.task);
    reg.scopes.erase(it);
  });
  // Both are told before either is waited for, so they wind down side by side.
  send_stop(market_tx);
  send_stop(user_tx);
  co_await await_stop(m, market_task);
  co_await await_stop(m, user_task);
}

boost::asio::awaitable<Result<std::string>> stop_stream(StreamManager& m, std::string caller_label, bool caller_is_main,
                                                        std::string scope) {
  if (!controls_scope(caller_label, caller_is_main, scope)) co_return fail(std::string(kOwnStreamsOnly));
  // Built before `scope` is moved into the call below. The text is the same when the scope had no
  // streams.
  std::string text = "Stream stopped for scope '" + scope + "'.";
  co_await stop_one_scope(m, std::move(scope));
  co_return text;
}

boost::asio::awaitable<Result<std::string>> stop_all_streams(StreamManager& m, bool caller_is_main) {
  if (!caller_is_main) co_return fail(std::string(kOwnStreamsOnly));
  auto held_gate = co_await m.gate.exclusive();
  // The names are copied first because each stop erases its entry, which would invalidate an
  // iterator over the map.
  auto scopes = m.registry.with([](const StreamRegistry& reg) {
    std::vector<std::string> names;
    names.reserve(reg.scopes.size());
    for (const auto& [name, entry] : reg.scopes) names.push_back(name);
    return names;
  });
  // No scope mutex: the exclusive gate keeps all other stream work out.
  for (std::string& scope : scopes) co_await stop_scope_streams(m, std::move(scope));
  // Only stopping everything forgets the last parameters; stopping a single scope leaves them.
  m.registry.with([](StreamRegistry& reg) { reg.last_params.reset(); });
  held_gate.release();
  co_return std::string(kAllStreamsStopped);
}

boost::asio::awaitable<void> stop_stream_of_closed_window(StreamManager& m, std::string label) {
  co_await stop_one_scope(m, std::move(label));
}

}  // namespace zr::streams
