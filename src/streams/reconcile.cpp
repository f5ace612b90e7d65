/*
 * Compares a channel's slot with the wanted address, ids and identity, and changes the task and
 * the slot together. The sender in the slot decides what is possible: while it is open and the
 * identity matches, id changes travel through it, and once it is taken out the next update has to
 * start a new task. The subscribe cell is the second link, shared by slot and task, so a text
 * replaced here is the one the task finds later. Since the registry is unlocked between steps, the
 * scope's mutex is what keeps another update from changing the slot midway.
 */
#include "streams/reconcile.h"

#include <utility>
#include <vector>

#include "streams/wire.h"

namespace zr::streams {
namespace {

enum class Channel { market, user };

std::string_view channel_name(Channel ch) { return ch == Channel::market ? "market" : "user"; }

ChannelSlot& slot_of(ScopeStreams& entry, Channel ch) { return ch == Channel::market ? entry.market : entry.user; }

// The pointer leads into the registry's map, so use it only inside the with() call that supplied
// `reg`, and look the entry up again in the next one.
ScopeStreams* find_entry(StreamRegistry& reg, const std::string& scope) {
  auto it = reg.scopes.find(scope);
  return it == reg.scopes.end() ? nullptr : &it->second;
}

std::optional<ControlSender> copy_control(StreamManager& m, const std::string& scope, Channel ch) {
  // Returns a copy, so the message can be sent after the registry is unlocked while the slot still
  // has its own sender.
  return m.registry.with([&](StreamRegistry& reg) -> std::optional<ControlSender> {
    ScopeStreams* entry = find_entry(reg, scope);
    if (!entry) return std::nullopt;
    return slot_of(*entry, ch).control;
  });
}

void send_stop(std::optional<ControlSender>& tx) {
  // A failed send is ignored because a task that no longer receives needs no stop request.
  // Resetting then gives up this copy of the sender.
  if (!tx) return;
  (void)tx->send(StreamControl{StreamControl::Stop{}});
  tx.reset();
}

// Stop request, then forget the task without waiting: it ends by itself.
void let_go(StreamManager& m, const std::string& scope, Channel ch) {
  std::optional<ControlSender> tx = copy_control(m, scope, ch);
  send_stop(tx);
  m.registry.with([&](StreamRegistry& reg) {
    ScopeStreams* entry = find_entry(reg, scope);
    if (!entry) return;
    ChannelSlot& slot = slot_of(*entry, ch);
    slot.task.reset();
    // With no sender, open_at() is false, so a later update starts a new task even if this one is
    // still winding down.
    slot.control.reset();
    slot.ids.clear();
    slot.latest_subscribe.reset();
    slot.url.reset();
    if (ch == Channel::user) slot.auth_fingerprint.reset();
  });
}

// Stop request, then wait for the end (aborting at the limit). The slot's
// address and flag or fingerprint stay for the registration that follows,
// unless `forget_identity`.
boost::asio::awaitable<void> retire(StreamManager& m, const std::string& scope, Channel ch, bool forget_identity) {
  std::optional<ControlSender> tx;
  std::optional<async::TaskHandle> task;
  m.registry.with([&](StreamRegistry& reg) {
    ScopeStreams* entry = find_entry(reg, scope);
    if (!entry) return;
    ChannelSlot& slot = slot_of(*entry, ch);
    // std::exchange leaves the slot's optionals empty. A plain move would leave them engaged
    // around moved-from values, and open_at() would then ask a moved-from sender whether it is
    // open.
    tx = std::exchange(slot.control, std::nullopt);
    task = std::exchange(slot.task, std::nullopt);
    slot.ids.clear();
    slot.latest_subscribe.reset();
    // Keeping the address and fingerprint cannot make the slot look reusable, because its sender
    // is already gone.
    if (forget_identity) {
      slot.url.reset();
      slot.auth_fingerprint.reset();
    }
  });
  send_stop(tx);
  // The handle was taken out under the lock, but the wait happens outside it, so other scopes can
  // use the registry meanwhile.
  if (task) {
    // Built in its own statement: g++ 12 destroys non-awaitable temporaries
    // of a co_await expression twice.
    auto wait = async::await_task_stop(std::move(*task), m.stop_limit, m.clock);
    co_await std::move(wait);
  }
}

struct Spawned {
  async::TaskHandle task;
  ControlSender control;
  SubscribeCell cell;
};

// Starts the task, then checks that the scope's window is there to receive
// it; a missing or closing window gets the new task stopped and aborted.
std::optional<Spawned> spawn_channel_task(StreamManager& m, const std::string& scope, Channel ch,
                                          const std::string& url, SubscribeText text) {
  auto [tx, rx] = ControlChannel::make();
  // One cell goes to both the task and, through register_task(), the slot. An incremental change
  // rewrites it in place, so a reconnecting task subscribes with the current ids rather than those
  // it started with.
  auto cell = std::make_shared<async::Guarded<SubscribeText>>(std::in_place, std::move(text));
  async::TaskHandle task = m.spawn(ChannelTaskRequest{scope, url, cell, std::string(channel_name(ch)), std::move(rx)});
  if (!m.windows.window_open(scope) || m.windows.is_window_closing(scope)) {
    (void)tx.send(StreamControl{StreamControl::Stop{}});
    task.abort();
    // Nothing has been registered yet, so there is no slot to undo; the caller reports the closed
    // window instead.
    return std::nullopt;
  }
  return Spawned{std::move(task), std::move(tx), std::move(cell)};
}

void register_task(StreamManager& m, const std::string& scope, Channel ch, Spawned spawned,
                   const std::vector<std::string>& ids, const std::string& url,
                   const std::optional<AuthFingerprint>& fingerprint, bool custom_feature_enabled) {
  m.registry.with([&](StreamRegistry& reg) {
    ChannelSlot& slot = slot_of(scope_streams_entry(reg.scopes, scope), ch);
    slot.task = std::move(spawned.task);
    slot.control = std::move(spawned.control);
    slot.ids = ids;
    slot.latest_subscribe = std::move(spawned.cell);
    // The address, together with the flag or fingerprint below, is what the next update compares
    // to decide whether this task can be kept.
    slot.url = url;
    if (ch == Channel::market)
      slot.custom_feature_enabled = custom_feature_enabled;
    else
      slot.auth_fingerprint = fingerprint;
  });
}

// Sends the added ids with "subscribe", then the removed ones with
// "unsubscribe" (also after a failed first send); true when every send made
// went through.
template <class BuildUpdate>
bool send_changes(ControlSender& tx, const IdDiff& diff, BuildUpdate build_update) {
  bool ok = true;
  if (!diff.added.empty()) ok = tx.send(StreamControl{StreamControl::Send{build_update(diff.added, "subscribe")}});
  // `ok` stands last so that the send comes first and is not skipped by short-circuiting when the
  // subscribe send failed. With both lists empty nothing is sent and the result is true.
  if (!diff.removed.empty())
    ok = tx.send(StreamControl{StreamControl::Send{build_update(diff.removed, "unsubscribe")}}) && ok;
  return ok;
}

// The kept task's sender and ids, for an incremental change.
std::pair<std::optional<ControlSender>, std::vector<std::string>> kept_task(StreamManager& m, const std::string& scope,
                                                                            Channel ch) {
  // Both values are copies, so comparing the lists and sending need no registry lock.
  return m.registry.with([&](StreamRegistry& reg) {
    std::pair<std::optional<ControlSender>, std::vector<std::string>> out;
    if (ScopeStreams* entry = find_entry(reg, scope)) {
      out.first = slot_of(*entry, ch).control;
      out.second = slot_of(*entry, ch).ids;
    }
    return out;
  });
}

using BuildUpdate = std::string (*)(const std::vector<std::string>&, std::string_view);
using RefreshPayload = void (*)(ScopeStreams&, const StreamParams&);

// The kept task gets the ids added and removed; its slot then holds the new
// list and subscribe text. None when a send failed: the task has gone.
std::optional<ChannelCounts> change_kept_task(StreamManager& m, const std::string& scope, Channel ch,
                                              const StreamParams& params, const std::vector<std::string>& ids,
                                              BuildUpdate build_update, RefreshPayload refresh) {
  auto [tx, old_ids] = kept_task(m, scope, ch);
  // Going from ids a, b to b, c subscribes c, unsubscribes a and leaves b untouched, which gives
  // the counts 1 and 1.
  const IdDiff diff = diff_id_lists(old_ids, ids);
  // On failure the slot is left as it was. The caller goes on to retire() and a new task with the
  // full list, so a half-sent change need not be undone.
  if (!tx || !send_changes(*tx, diff, build_update)) return std::nullopt;
  // The slot is written only after the sends went through, so its ids do not run ahead of what was
  // handed to the task.
  m.registry.with([&](StreamRegistry& reg) {
    if (ScopeStreams* entry = find_entry(reg, scope)) refresh(*entry, params);
  });
  return ChannelCounts{diff.added.size(), diff.removed.size()};
}

bool open_at(const ChannelSlot& slot, const std::string& url) {
  // A stored sender alone is not enough: its channel may have closed because the task ended by
  // itself, and then the task must be replaced.
  return slot.control && slot.control->is_open() && slot.url && *slot.url == url;
}

}  // namespace

std::string closed_during_subscribe_text(std::string_view scope) {
  return "Scope '" + std::string(scope) + "' closed during subscribe; not registered.";
}

void store_latest_params(const SubscribeCell& cell, SubscribeText text) {
  if (!cell) return;
  // Only a move happens under the cell's lock, which the refresh functions take while the registry
  // is locked. Taking another lock in here would break the lock order.
  cell->with([&](SubscribeText& held) { held = std::move(text); });
}

void refresh_market_payload(ScopeStreams& entry, const StreamParams& params) {
  entry.market.ids = params.asset_ids;
  std::string text = build_market_subscribe(params);
  // The market text serves as its own redacted form, unlike the user text, which has a separate
  // builder.
  std::string redacted = text;
  store_latest_params(entry.market.latest_subscribe, SubscribeText{SecretString(text), std::move(redacted)});
}

void refresh_user_payload(ScopeStreams& entry, const StreamParams& params) {
  // The ids are replaced before the text is built, so they change even when no text results.
  entry.user.ids = params.condition_ids;
  auto text = build_user_subscribe(params);
  if (!text) return;
  store_latest_params(entry.user.latest_subscribe,
                      SubscribeText{std::move(*text), build_user_subscribe_redacted(params).value_or("")});
}

boost::asio::awaitable<ReconcileOutcome> reconcile_market_channel(StreamManager& m, std::string scope,
                                                                  const StreamParams& params) {
  // A reference into `params`, which is itself a reference: the caller must keep the parameters
  // alive until this coroutine finishes. The scope is taken by value and lives in the coroutine's
  // frame.
  const auto& assets = params.asset_ids;
  // Only a change of ids can be sent to a running task. Another address or feature flag makes this
  // false and leads to a replacement.
  const bool reusable = m.registry.with([&](StreamRegistry& reg) {
    ScopeStreams* entry = find_entry(reg, scope);
    return entry && open_at(entry->market, params.market_url) &&
           entry->market.custom_feature_enabled == params.custom_feature_enabled;
  });
  // An open task with nothing left to watch is dropped without a wait. The counts stay 0 and 0,
  // although ids were removed.
  if (reusable && assets.empty()) {
    let_go(m, scope, Channel::market);
    co_return ReconcileOutcome{};
  }
  if (reusable) {
    if (auto counts =
            change_kept_task(m, scope, Channel::market, params, assets, build_market_update, refresh_market_payload))
      co_return ReconcileOutcome{*counts, false, std::nullopt};
    // The task has gone: replace it.
  }
  // The old task is waited for before the new one starts, so the two do not serve the same slot at
  // once. With an empty slot this step has no task to wait for.
  co_await retire(m, scope, Channel::market, false);
  // Reached with no ids when the slot had no open task or its address or flag differed; the old
  // task is retired all the same.
  if (assets.empty()) co_return ReconcileOutcome{};
  std::string text = build_market_subscribe(params);
  const std::string& redacted = text;
  auto spawned =
      spawn_channel_task(m, scope, Channel::market, params.market_url, SubscribeText{SecretString(text), redacted});
  if (!spawned) co_return ReconcileOutcome{{}, false, closed_during_subscribe_text(scope)};
  register_task(m, scope, Channel::market, std::move(*spawned), assets, params.market_url, std::nullopt,
                params.custom_feature_enabled);
  // Counts describe incremental changes only: a new task started with three ids reports 0 added
  // and 0 removed.
  co_return ReconcileOutcome{};
}

boost::asio::awaitable<ReconcileOutcome> reconcile_user_channel(StreamManager& m, std::string scope,
                                                                const StreamParams& params,
                                                                std::optional<AuthFingerprint> fingerprint) {
  const auto& conditions = params.condition_ids;
  const bool wanted = fingerprint.has_value() && !conditions.empty();
  // The fingerprint is part of the test because the running task's subscribe text carries the
  // credentials it was started with. Changed credentials therefore need a new task, even with the
  // same conditions.
  const bool reusable = m.registry.with([&](StreamRegistry& reg) {
    ScopeStreams* entry = find_entry(reg, scope);
    return entry && open_at(entry->user, params.user_url) && entry->user.auth_fingerprint == fingerprint;
  });
  // Typically the same credentials with an emptied condition list.
  if (reusable && !wanted) {
    let_go(m, scope, Channel::user);
    co_return ReconcileOutcome{};
  }
  if (reusable) {
    if (auto counts =
            change_kept_task(m, scope, Channel::user, params, conditions, build_user_update, refresh_user_payload))
      co_return ReconcileOutcome{*counts, true, std::nullopt};
  }
  // Built before retire() because the result decides what the slot keeps. Without a text no
  // registration follows, so the address and fingerprint are cleared too.
  auto text = build_user_subscribe(params);
  if (!text) {
    co_await retire(m, scope, Channel::user, true);
    co_return ReconcileOutcome{};
  }
  co_await retire(m, scope, Channel::user, false);
  auto spawned =
      spawn_channel_task(m, scope, Channel::user, params.user_url,
                         SubscribeText{std::move(*text), build_user_subscribe_redacted(params).value_or("")});
  // The slot may still hold the old address and fingerprint here, but without a sender the next
  // update does not reuse it.
  if (!spawned) co_return ReconcileOutcome{{}, false, closed_during_subscribe_text(scope)};
  // The last argument is ignored for the user channel, whose slot stores the fingerprint instead.
  register_task(m, scope, Channel::user, std::move(*spawned), conditions, params.user_url, fingerprint, false);
  co_return ReconcileOutcome{{}, true, std::nullopt};
}

}  // namespace zr::streams
