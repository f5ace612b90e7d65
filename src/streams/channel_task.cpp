/*
 * Runs one stream channel over a WebSocket: connect, send the subscription, read frames, and
 * reconnect with a growing delay until a stop. start_stream_task spawns run_stream_task, which
 * puts a ChannelRun and a control pump on one strand, sharing a TaskState. The pump and the
 * connect and read callbacks store what they get in that state and wake the run, which then acts
 * on it. ChannelLiveness keeps the heartbeat and silence figures without any I/O, and
 * heartbeat_tick decides from them between a ping and a reconnect.
 */
#include "streams/channel_task.h"

#include "common/utf8.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "common/json.h"
#include "streams/diag.h"
#include "streams/stream_line.h"
#include "ws_connect/connect.h"

namespace zr::streams {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using boost::system::error_code;
using std::chrono::milliseconds;

// Turns a configured time into one on the task's clock: at scale 0.5, 10 s become 5 s.
async::Duration StreamTimings::real(milliseconds logical) const {
  const double ns = static_cast<double>(logical.count()) * 1e6 * scale;
  return std::chrono::duration_cast<async::Duration>(std::chrono::nanoseconds(static_cast<std::int64_t>(ns)));
}

// The inverse of real(), rounded down to whole milliseconds: at scale 0.5, 25 ms on the clock are
// 50 ms. A time or scale of zero or less gives 0, which also keeps the division defined.
milliseconds StreamTimings::logical(async::Duration real_time) const {
  if (real_time.count() <= 0 || scale <= 0) return milliseconds(0);
  const double ns = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(real_time).count());
  return milliseconds(static_cast<std::int64_t>(std::floor(ns / 1e6 / scale)));
}

// Cuts off the fraction: 1500 ms reads "1s" and 999 ms reads "0s".
std::string whole_seconds_text(milliseconds d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) + "s";
}

ChannelLiveness::ChannelLiveness(const StreamTimings& t, async::TimePoint task_start)
    : last_market_event_at(task_start), silence_limit(t.first_silence_limit) {}

// Leaves silence_limit as it is, so a limit doubled by a silent feed still holds on the next
// connection.
void ChannelLiveness::connection_start(const StreamTimings& t, async::TimePoint now) {
  next_heartbeat_at = now + t.real(t.heartbeat);
  unanswered_pings = 0;
  ping_sent_at.reset();
  last_market_event_at = now;
  price_seen = false;
  active_ticks = 0;
}

// Used when a queued or control text is about to be sent: silence is counted afresh and a doubled
// limit falls back to the first one.
void ChannelLiveness::watchdog_reset(const StreamTimings& t, async::TimePoint now) {
  last_market_event_at = now;
  silence_limit = t.first_silence_limit;
}

// A new ping replaces the time of one still unanswered, so a PONG is measured from the latest
// ping.
void ChannelLiveness::ping_sent(const StreamTimings& t, async::TimePoint sent_at) {
  ++unanswered_pings;
  ping_sent_at = sent_at;
  next_heartbeat_at = sent_at + t.real(t.heartbeat);
}

// The exchange empties ping_sent_at, so a second PONG after the same ping resets the counter but
// gives no time.
std::optional<std::uint64_t> ChannelLiveness::take_pong(const StreamTimings& t, async::TimePoint now) {
  unanswered_pings = 0;
  if (!ping_sent_at) return std::nullopt;
  const auto since = now - *std::exchange(ping_sent_at, std::nullopt);
  return static_cast<std::uint64_t>(t.logical(since).count());
}

// Judges one heartbeat. Two pings with no sign of life since then end the connection before
// anything else is looked at. active_ticks counts beats in a row that each had a price event
// before them; one beat without sets it to 0, and from the third on the first silence limit
// applies again.
TickVerdict heartbeat_tick(ChannelLiveness& l, const StreamTimings& t, bool market_channel, async::TimePoint now) {
  if (l.unanswered_pings >= 2) return TickUnanswered{l.unanswered_pings};
  l.active_ticks = l.price_seen ? l.active_ticks + 1 : 0;
  l.price_seen = false;
  if (l.active_ticks >= 3) l.silence_limit = t.first_silence_limit;
  // Silence is judged only while the peer answers; with a ping still open, the count of unanswered
  // pings decides first.
  if (l.unanswered_pings == 0 && market_channel) {
    const auto silence = t.logical(now - l.last_market_event_at);
    if (silence >= l.silence_limit) {
      std::string detail = "no price data for " + whole_seconds_text(silence) + " while PONGs kept coming (limit " +
                           whole_seconds_text(l.silence_limit) + ")";
      // Doubled only after the text above has named the limit that was reached. With a first limit
      // of 60 s and a cap of 300 s, feeds that stay silent are given up after 60, 120, 240 and
      // then 300 s.
      l.silence_limit = std::min(l.silence_limit * 2, t.silence_limit_cap);
      return TickSilentFeed{std::move(detail)};
    }
  }
  return TickSendPing{};
}

std::string redact_subscribe_payload(std::string_view text) {
  auto parsed = json::parse_strict(text, json::kStreamMaxDepth);
  // Text that does not parse is reduced to its length, since credentials in it could not be
  // located.
  if (!parsed) return "<unparseable, len=" + std::to_string(text.size()) + ">";
  json::Value v = std::move(parsed).value();
  if (v.is_object()) {
    auto auth = v.find("auth");
    if (auth != v.end() && auth->is_object()) {
      for (const char* key : {"apiKey", "secret", "passphrase"}) {
        auto field = auth->find(key);
        if (field == auth->end() || !field->is_string()) continue;
        // This refers into the field itself; the replacement is built in full before the
        // assignment overwrites it.
        const auto& value = field->get_ref<const std::string&>();
        // Only the key may show some of its characters; the secret and the
        // passphrase show none.
        *field = std::string_view(key) == "apiKey" ? secret_preview(value) : redact_secret(value);
      }
    }
  }
  return json::compact(v);
}

namespace {

// One open WebSocket, whatever its transport. All calls on the task's strand.
class Socket {
 public:
  // Without an error, text and data describe one message. With an error the connection is over and
  // data stays empty.
  struct Message {
    error_code ec;
    bool text = true;
    std::string data;
    std::string close_text;  // for a close
  };
  using ReadDone = std::function<void(Message)>;
  // Called for every ping, pong and close frame the peer sends.
  using ControlSeen = std::function<void()>;

  virtual ~Socket() = default;
  virtual void start_read(ReadDone done) = 0;
  virtual net::awaitable<bool> write_text(std::string_view text) = 0;
  virtual void set_control_seen(ControlSeen fn) = 0;
  // Closes the transport without a closing handshake; what is pending ends aborted.
  virtual void shut() = 0;
};

// Code 1000 with the reason "bye" gives "close: code 1000, reason bye"; an empty reason is left
// out.
std::string render_close(const websocket::close_reason& r) {
  if (r.code == websocket::close_code::none && r.reason.empty()) return "close: no close frame";
  std::string out = "close: code " + std::to_string(static_cast<unsigned>(r.code));
  if (!r.reason.empty()) out += ", reason " + std::string(r.reason.data(), r.reason.size());
  return out;
}

// Hides the transport type behind Socket, so the code that uses it need not be a template. It must
// be owned by a shared_ptr: each read holds one through shared_from_this, which keeps the stream
// and buffer alive until its handler has run.
template <class Ws>
class SocketOf final : public Socket, public std::enable_shared_from_this<SocketOf<Ws>> {
 public:
  SocketOf(std::shared_ptr<net::ssl::context> tls, std::unique_ptr<Ws> ws) : tls_(std::move(tls)), ws_(std::move(ws)) {}

  void start_read(ReadDone done) override {
    ws_->async_read(buffer_, [self = this->shared_from_this(), done = std::move(done)](error_code ec, std::size_t) {
      Message m;
      m.ec = ec;
      if (!ec) {
        m.text = self->ws_->got_text();
        m.data = beast::buffers_to_string(self->buffer_.data());
      } else if (ec == websocket::error::closed) {
        m.close_text = render_close(self->ws_->reason());
      }
      // async_read appends to the buffer, so the old bytes must go before another read starts; the
      // message already has its own copy.
      self->buffer_.consume(self->buffer_.size());
      done(std::move(m));
    });
  }

  net::awaitable<bool> write_text(std::string_view text) override {
    // The error goes into ec, so a failed write gives false and does not throw. The text is only
    // viewed, and the caller must keep it alive until the write ends.
    error_code ec;
    ws_->text(true);
    auto token = net::redirect_error(net::use_awaitable, ec);
    auto op = ws_->async_write(net::buffer(text.data(), text.size()), token);
    co_await std::move(op);
    co_return !ec;
  }

  void set_control_seen(ControlSeen fn) override {
    ws_->control_callback([fn = std::move(fn)](websocket::frame_type, beast::string_view) { fn(); });
  }

  void shut() override {
    error_code ignored;
    beast::get_lowest_layer(*ws_).socket().close(ignored);
  }

 private:
  std::shared_ptr<net::ssl::context> tls_;  // outlives the stream
  std::unique_ptr<Ws> ws_;
  beast::flat_buffer buffer_;
};

std::shared_ptr<Socket> make_socket(ws_connect::WsConnection c) {
  return std::visit(
      [&c](auto& ws) -> std::shared_ptr<Socket> {
        using Ws = typename std::decay_t<decltype(ws)>::element_type;
        // The stream moves into the new socket, together with a share of the TLS context it
        // depends on.
        return std::make_shared<SocketOf<Ws>>(c.tls_context, std::move(ws));
      },
      c.socket);
}

using ConnectResult = Result<ws_connect::WsConnection, ws_connect::WsError>;

// What the task waits on, all touched only on its strand: control items taken
// off the queue by a pump, the result of a connect, the socket's next event,
// and the timer of the sleep in progress, which any of them cancels to wake
// the task. A cancelled timer stays cancelled, so each sleep has its own.
struct TaskState {
  explicit TaskState(net::strand<net::any_io_executor> s, ControlReceiver rx)
      : strand(std::move(s)), control_rx(std::move(rx)) {}

  net::strand<net::any_io_executor> strand;
  std::unique_ptr<async::Timer> sleep_timer;
  ControlReceiver control_rx;
  std::deque<StreamControl> control;
  // Set when the queue has ended; items already in the list are still taken before this counts as
  // a stop.
  bool control_closed = false;

  std::optional<ConnectResult> connect_result;
  ws_connect::ConnectHandle connect;

  std::shared_ptr<Socket> socket;
  // Grows with each drop. A read callback carries the number it started with and is ignored when
  // it no longer matches, so the aborted read of an old socket cannot pass for an event of the
  // next one.
  std::uint64_t socket_generation = 0;
  std::optional<Socket::Message> socket_event;
  bool control_frame_seen = false;

  // Ends only a sleep that is in progress, so callers store their result first; the waiting loops
  // look at the stored state before each sleep.
  void wake() {
    if (sleep_timer) sleep_timer->cancel();
  }

  void drop_socket() {
    if (socket) socket->shut();
    socket.reset();
    socket_event.reset();
    control_frame_seen = false;
    ++socket_generation;
  }
};

// Takes items off the control queue into the task's own list and wakes it.
net::awaitable<void> control_pump(std::shared_ptr<TaskState> st) {
  // Receiving in a coroutine of its own lets the run wait for control items, the connect and the
  // socket through a single timer.
  for (;;) {
    auto next = st->control_rx.recv();
    auto item = co_await std::move(next);
    if (!item) {
      st->control_closed = true;
      st->wake();
      co_return;
    }
    st->control.push_back(std::move(*item));
    st->wake();
  }
}

enum class ControlKind { none, text, stop };

struct ControlTaken {
  ControlKind kind = ControlKind::none;
  std::string text;
};

// Connects, subscribes, streams and retries for one channel. Changes to the registry, events and
// console lines go through if_alive. The reconnect delay, the liveness figures and the pending
// texts carry over from one connection to the next, while batch_ is made anew for each.
class ChannelRun {
 public:
  ChannelRun(async::TaskContext ctx, StreamTaskEnv env, ChannelTaskRequest args, std::shared_ptr<TaskState> st)
      : ctx_(std::move(ctx)),
        env_(std::move(env)),
        args_(std::move(args)),
        st_(std::move(st)),
        t_(env_.timings),
        user_(args_.channel == "user"),
        market_(args_.channel == "market"),
        runtime_(*env_.runtime),
        liveness_(t_, now()),
        reconnect_delay_(t_.first_reconnect_delay) {
    // Changes this run's own copy of the runtime, so that connect callbacks reach TaskState on its
    // strand.
    runtime_.io = st_->strand;
  }

  net::awaitable<void> run();

 private:
  async::TimePoint now() const { return t_.clock->now(); }

  template <class F>
  void diag(F&& change) {
    ctx_.if_alive([&] {
      env_.registry->with([&](StreamRegistry& reg) {
        // Uses find, so a change that comes after the scope has gone is dropped and does not
        // create the scope again. Any channel other than "user" writes to market_diag.
        auto it = reg.scopes.find(args_.scope);
        if (it == reg.scopes.end()) return;
        change(user_ ? it->second.user_diag : it->second.market_diag);
      });
    });
  }

  void signal(std::string_view event) {
    ctx_.if_alive([&] { emit_stream_signal(*env_.outlet, args_.scope, event); });
  }
  // Console lines too stop with an abort, so an aborted task writes nothing more.
  void log_connection(std::string_view m) {
    ctx_.if_alive([&] { log_stream_connection(args_.channel, m, *env_.console); });
  }
  void log_error(std::string_view m) {
    ctx_.if_alive([&] { log_stream_error(args_.channel, m, *env_.console); });
  }

  void flush() {
    ctx_.if_alive([&] { batch_flush(*batch_, *env_.outlet, args_.scope, now()); });
  }

  ControlTaken take_control() {
    // Items leave in the order they came. A message other than Send is a stop, and a closed queue
    // becomes one only when the list is empty.
    if (!st_->control.empty()) {
      StreamControl c = std::move(st_->control.front());
      st_->control.pop_front();
      if (auto* send = std::get_if<StreamControl::Send>(&c.message)) return {ControlKind::text, std::move(send->text)};
      return {ControlKind::stop, {}};
    }
    if (st_->control_closed) return {ControlKind::stop, {}};
    return {};
  }

  // Sleeps on the wake timer until `deadline` or until something wakes it.
  net::awaitable<void> sleep_until(async::TimePoint deadline) {
    st_->sleep_timer = t_.clock->make_timer(st_->strand);
    auto op = st_->sleep_timer->wait_until(deadline);
    // The timer may be touched only on the strand, so the cancel is posted there, whatever thread
    // asks for it.
    std::function<void()> cancel = [st = st_] { net::post(st->strand, [st] { st->wake(); }); };
    auto guarded = ctx_.guard(std::move(op), std::move(cancel));
    co_await std::move(guarded);
  }

  net::awaitable<bool> send(std::string_view text) {
    // A pointer of its own keeps the socket alive during the write and makes a cancel close this
    // socket, not a later one.
    auto sock = st_->socket;
    auto op = sock->write_text(text);
    std::function<void()> cancel = [st = st_, sock] { net::post(st->strand, [sock] { sock->shut(); }); };
    auto guarded = ctx_.guard(std::move(op), std::move(cancel));
    auto ok = co_await std::move(guarded);
    co_return ok;
  }

  // Sleeps for `delay` while taking control items: texts go to pending, a stop
  // or a closed queue gives false. The end of the sleep is looked at first.
  net::awaitable<bool> reconnect_wait(milliseconds delay) {
    // Fixed once, so texts that interrupt the sleep do not lengthen the wait.
    const auto end = now() + t_.real(delay);
    for (;;) {
      if (now() >= end) co_return true;
      auto c = take_control();
      if (c.kind == ControlKind::stop) co_return false;
      if (c.kind == ControlKind::text) {
        pending_.push_back(std::move(c.text));
        continue;
      }
      auto s = sleep_until(end);
      co_await std::move(s);
    }
  }

  // The connect attempt, with control items taken meanwhile; none for a stop.
  net::awaitable<std::optional<ConnectResult>> connect() {
    // Any stored result is taken as the answer to this attempt, so none may be left over.
    st_->connect_result.reset();
    st_->connect = ws_connect::connect_ws_with_timeout(
        runtime_, args_.url, std::chrono::duration_cast<milliseconds>(t_.real(t_.connect_limit)),
        [st = st_](ConnectResult r) {
          // The connector's strand runs on the task's strand.
          st->connect_result.emplace(std::move(r));
          st->wake();
        });
    for (;;) {
      if (st_->connect_result) {
        std::optional<ConnectResult> r(std::move(st_->connect_result));
        // A moved-from optional still counts as filled, hence the reset.
        st_->connect_result.reset();
        co_return r;
      }
      auto c = take_control();
      if (c.kind == ControlKind::stop) {
        st_->connect.cancel();
        co_return std::nullopt;
      }
      if (c.kind == ControlKind::text) {
        pending_.push_back(std::move(c.text));
        continue;
      }
      // This sleep has no end of its own; the connect callback or the control pump must wake it.
      auto s = sleep_until(async::TimePoint::max());
      co_await std::move(s);
    }
  }

  void start_read() {
    const auto generation = st_->socket_generation;
    st_->socket->start_read([st = st_, generation](Socket::Message m) {
      if (st->socket_generation != generation) return;
      st->socket_event.emplace(std::move(m));
      st->wake();
    });
  }

  // A send fails once the connection has ended. A close frame that arrives
  // while a send waits behind the close reply ends the read at the same
  // moment; that end, with its close reason, is the one to report.
  std::optional<Socket::Message> take_read_end() {
    // A stored message without an error stays where it is for the loop to handle.
    if (!st_->socket_event || !st_->socket_event->ec) return std::nullopt;
    return std::exchange(st_->socket_event, std::nullopt);
  }

  // Called after a wait, so the first retry uses the plain delay: with a first delay of 1 s and a
  // cap of 5 s, the waits are 1, 2, 4, 5 and 5 s.
  void double_delay() { reconnect_delay_ = std::min(reconnect_delay_ * 2, t_.reconnect_delay_cap); }

  // stay keeps the connection, reconnect gives it up for a new one, and end finishes the task.
  enum class Next { stay, reconnect, end };

  void data_frame(std::string_view text);
  Next socket_event(Socket::Message m);
  net::awaitable<Next> heartbeat();
  net::awaitable<Next> stream();

  async::TaskContext ctx_;
  StreamTaskEnv env_;
  ChannelTaskRequest args_;
  std::shared_ptr<TaskState> st_;
  // Refers into env_, so env_ must be declared before it, and copying or moving the object would
  // leave it pointing at the old one. liveness_ and reconnect_delay_ are initialised from it and
  // must come after.
  const StreamTimings& t_;
  const bool user_;
  const bool market_;
  ws_connect::Runtime runtime_;
  ChannelLiveness liveness_;
  milliseconds reconnect_delay_;
  // Texts taken while connecting or waiting, kept in order and sent after the next subscription.
  std::vector<std::string> pending_;
  bool connected_once_ = false;
  // Set by a silent feed, so that the reconnect it causes raises neither the reconnecting nor the
  // connected event. A failed connect or subscription clears it, and the window is then told as
  // usual.
  bool silent_reconnect_ = false;
  std::optional<FrameBatch> batch_;
};

// Makes one connection attempt per pass. Only a subscription that was sent sets the delay back to
// the first, so a server that accepts connections but fails before that point is retried at
// growing intervals.
net::awaitable<void> ChannelRun::run() {
  for (;;) {
    diag([](ChannelDiag& d) { ++d.connect_attempts; });
    auto attempt = connect();
    auto result = co_await std::move(attempt);
    // No result means a stop came during the connect.
    if (!result) co_return;
    if (!*result) {
      const std::string error = result->error().display();
      diag([&](ChannelDiag& d) { d.last_error = error; });
      log_connection("Failed to connect to " + args_.url + ". Retrying in " + whole_seconds_text(reconnect_delay_) +
                     "... (" + error + ")");
      silent_reconnect_ = false;
      signal(kStreamReconnectingEvent);
      auto wait = reconnect_wait(reconnect_delay_);
      if (!co_await std::move(wait)) co_return;
      double_delay();
      continue;
    }

    diag([](ChannelDiag& d) { ++d.connect_success; });
    st_->drop_socket();
    st_->socket = make_socket(std::move(*result).value());
    // A weak pointer, because the state owns the socket and the socket owns this callback; a
    // shared one would form a cycle.
    st_->socket->set_control_seen([st = std::weak_ptr<TaskState>(st_)] {
      if (auto s = st.lock()) s->control_frame_seen = true;
    });
    log_connection("[" + args_.scope + "] Connected to " + args_.url);
    // The first connection raises no event; a later one does, unless it follows a silent feed.
    if (!connected_once_) {
      connected_once_ = true;
    } else if (!silent_reconnect_) {
      signal(kIsConnectedEvent);
    }

    // Read anew for every connection, so the current subscription is the one sent. It is copied
    // out because the send suspends and cannot run inside the callback.
    SubscribeText copy;
    args_.subscribe_text->with([&](const SubscribeText& s) { copy = s; });
    auto sub = send(copy.text.view());
    if (!co_await std::move(sub)) {
      diag([](ChannelDiag& d) {
        ++d.subscribe_send_err;
        d.last_error = "subscribe send failed";
      });
      log_error("Failed to send subscribe payload.");
      silent_reconnect_ = false;
      signal(kStreamReconnectingEvent);
      auto wait = reconnect_wait(reconnect_delay_);
      if (!co_await std::move(wait)) co_return;
      double_delay();
      st_->drop_socket();
      continue;
    }
    // The cell's own redacted form is made from the parameters, so the text
    // that holds the credentials is not parsed again here.
    std::string redacted = copy.redacted.empty() ? redact_subscribe_payload(copy.text.view()) : copy.redacted;
    // Both uses of the full text, the send and the redaction, are over; from here on only the
    // redacted form is needed.
    copy.text.clear();
    diag([&](ChannelDiag& d) {
      ++d.subscribe_send_ok;
      d.last_subscribe_payload_redacted = redacted;
    });
    reconnect_delay_ = t_.first_reconnect_delay;
    log_connection("Subscribed with payload: " + redacted);

    if (!pending_.empty()) {
      // Queued texts get the same fresh silence limit as those sent on an open connection.
      liveness_.watchdog_reset(t_, now());
      auto queued = std::exchange(pending_, {});
      bool sent_all = true;
      for (const auto& text : queued) {
        auto op = send(text);
        if (!co_await std::move(op)) {
          sent_all = false;
          break;
        }
      }
      if (!sent_all) {
        log_error("Failed to flush queued subscribe message.");
        st_->drop_socket();
        continue;
      }
    }

    silent_reconnect_ = false;
    // Done after the sends, so the first heartbeat and the silence are counted from the start of
    // streaming, however long the subscription took.
    liveness_.connection_start(t_, now());
    batch_.emplace(now());
    batch_->interval = t_.real(t_.batch_interval);
    batch_->next_flush = now() + batch_->interval;

    auto streaming = stream();
    const Next next = co_await std::move(streaming);
    if (next == Next::end) co_return;

    log_connection("[" + args_.scope + "] Reconnecting in " + whole_seconds_text(reconnect_delay_) + "...");
    if (!silent_reconnect_) signal(kStreamReconnectingEvent);
    auto wait = reconnect_wait(reconnect_delay_);
    if (!co_await std::move(wait)) co_return;
    double_delay();
    st_->drop_socket();
    batch_.reset();
  }
}

// Serves an open connection. Each turn handles one thing and starts over: a control item first,
// then a socket message, then whatever is due by the clock. It sleeps only when none of them is
// waiting.
net::awaitable<ChannelRun::Next> ChannelRun::stream() {
  start_read();
  for (;;) {
    // Protocol ping, pong and close frames are signs of life too. Their callback does not wake the
    // loop; the flag is read here, ahead of the heartbeat check further down.
    if (st_->control_frame_seen) {
      st_->control_frame_seen = false;
      liveness_.unanswered_pings = 0;
    }
    auto wake_at = liveness_.next_heartbeat_at;
    // The flush time counts only while there is text to flush; an empty batch would wake the loop
    // for nothing.
    if (!batch_->text.empty()) wake_at = std::min(wake_at, batch_->next_flush);

    auto c = take_control();
    if (c.kind == ControlKind::stop) {
      flush();
      co_return Next::end;
    }
    if (c.kind == ControlKind::text) {
      liveness_.watchdog_reset(t_, now());
      auto op = send(c.text);
      if (!co_await std::move(op)) {
        if (auto end = take_read_end()) co_return socket_event(std::move(*end));
        log_error("Failed to send control payload.");
        flush();
        co_return Next::reconnect;
      }
      continue;
    }

    if (st_->socket_event) {
      Socket::Message m = std::move(*st_->socket_event);
      st_->socket_event.reset();
      if (m.ec) {
        if (socket_event(std::move(m)) == Next::reconnect) co_return Next::reconnect;
        continue;
      }
      // The next read runs while this message is handled; its result waits
      // in socket_event, so messages are still taken one at a time, in order.
      start_read();
      // These heartbeat words are ordinary text messages, apart from the protocol's own ping and
      // pong frames. Only an exact match is kept from the stream lines; anything else goes on as
      // data.
      if (m.text && (m.data == "PONG" || m.data == "PING")) {
        liveness_.unanswered_pings = 0;
        if (m.data == "PONG") {
          auto ms = liveness_.take_pong(t_, now());
          if (ms && !user_) ctx_.if_alive([&] { emit_stream_ping(*env_.outlet, args_.scope, *ms); });
        } else {
          auto op = send("PONG");
          co_await std::move(op);  // a failed answer is ignored
        }
      } else {
        socket_event(std::move(m));
      }
      continue;
    }

    const auto at = now();
    if (at >= wake_at) {
      // Both may be due in the same turn. The flush goes first, since the heartbeat can suspend in
      // its send or give up the connection.
      if (!batch_->text.empty() && at >= batch_->next_flush) flush();
      if (at >= liveness_.next_heartbeat_at) {
        auto beat = heartbeat();
        if (co_await std::move(beat) == Next::reconnect) co_return Next::reconnect;
      }
      continue;
    }
    auto s = sleep_until(wake_at);
    co_await std::move(s);
  }
}

void ChannelRun::data_frame(std::string_view text) {
  ctx_.if_alive(
      [&] { record_frame_stats(*env_.registry, args_.scope, args_.channel, text, std::chrono::system_clock::now()); });
  FrameLines lines = frame_to_stream_lines(text, args_.channel);
  // A market event ends the silence, while a price event counts towards restoring the first
  // silence limit.
  if (lines.is_market_event) liveness_.last_market_event_at = now();
  if (lines.is_price_event) liveness_.price_seen = true;
  // User lines go out at once; those of other channels gather in the batch, which is flushed early
  // when batch_append returns true.
  if (user_) {
    ctx_.if_alive([&] { emit_stream_data(*env_.outlet, args_.scope, std::move(lines.text)); });
  } else if (batch_append(*batch_, lines.text)) {
    flush();
  }
}

// A data message or the end of the connection.
ChannelRun::Next ChannelRun::socket_event(Socket::Message m) {
  // Whatever arrived, even bytes that cannot be decoded, shows that the peer was there.
  liveness_.unanswered_pings = 0;
  if (!m.ec) {
    // A binary message is treated like text when its bytes are valid UTF-8; otherwise it is logged
    // and skipped, and the connection stays open.
    if (m.text) {
      data_frame(m.data);
    } else if (zr::is_valid_utf8(m.data)) {
      data_frame(m.data);
    } else {
      log_error("Failed to decode binary websocket payload as UTF-8.");
    }
    return Next::stay;
  }
  if (m.ec == websocket::error::closed) {
    diag([&](ChannelDiag& d) { d.last_close_reason = m.close_text; });
    log_connection("Websocket closed by remote peer. " + m.close_text);
  } else if (m.ec == net::error::eof || m.ec == beast::http::error::end_of_stream ||
             m.ec == net::ssl::error::stream_truncated) {
    // The transport ended without a WebSocket close. This is recorded as a close reason, and
    // last_error keeps its value.
    diag([](ChannelDiag& d) { d.last_close_reason = "stream ended"; });
    log_connection("Websocket stream ended.");
  } else {
    const std::string text = "read error: " + m.ec.message();
    diag([&](ChannelDiag& d) { d.last_error = text; });
    log_error(text);
  }
  // Hands on the lines gathered so far before the reconnect wait, after which run() discards the
  // batch.
  flush();
  return Next::reconnect;
}

net::awaitable<ChannelRun::Next> ChannelRun::heartbeat() {
  const TickVerdict verdict = heartbeat_tick(liveness_, t_, market_, now());
  if (const auto* u = std::get_if<TickUnanswered>(&verdict)) {
    // An estimate from the interval, not a measured time: a 10 s heartbeat and 2 pings give
    // "~20s".
    const auto silence = std::chrono::duration_cast<std::chrono::seconds>(t_.heartbeat).count() * u->count;
    log_error("[" + args_.scope + "] No PONG / data after " + std::to_string(u->count) + " consecutive PINGs (~" +
              std::to_string(silence) + "s silence) \u2014 reconnecting.");
    flush();
    co_return Next::reconnect;
  }
  if (const auto* s = std::get_if<TickSilentFeed>(&verdict)) {
    // Must be set before returning, as run() reads it to decide whether to raise the reconnecting
    // event.
    silent_reconnect_ = true;
    diag([&](ChannelDiag& d) { d.last_close_reason = s->detail; });
    log_error("[" + args_.scope + "] Silent feed: " + s->detail + " - reconnecting for fresh books.");
    flush();
    co_return Next::reconnect;
  }
  auto op = send("PING");
  if (!co_await std::move(op)) {
    if (auto end = take_read_end()) co_return socket_event(std::move(*end));
    log_error("Heartbeat PING send failed.");
    flush();
    co_return Next::reconnect;
  }
  // Only a ping that was really sent is counted. This also moves the next heartbeat on; otherwise
  // it would still be due and the loop would ping again at once.
  liveness_.ping_sent(t_, now());
  ctx_.if_alive([&] { log_stream_heartbeat(args_.channel, "PING sent.", *env_.console); });
  co_return Next::stay;
}

}  // namespace

net::awaitable<void> run_stream_task(async::TaskContext ctx, StreamTaskEnv env, ChannelTaskRequest args) {
  // The control receiver is moved out here, before the rest of args moves into the ChannelRun.
  auto st = std::make_shared<TaskState>(net::make_strand(ctx.executor()), std::move(args.control));
  // Whatever way the run ends, the pump stops and every socket closes.
  struct Cleanup {
    std::shared_ptr<TaskState> st;
    ~Cleanup() {
      st->control_rx.cancel_waits();
      // The destructor may run off the strand, where the connect handle and the socket must not be
      // touched, so closing them is posted. The handler holds the state itself, as this coroutine
      // may be gone by then.
      net::post(st->strand, [s = st] {
        s->connect.cancel();
        s->drop_socket();
      });
    }
  } cleanup{st};
  // Detached, so nothing waits for the pump; it shares ownership of the state and ends when its
  // recv() yields no item.
  net::co_spawn(st->strand, control_pump(st), net::detached);
  // run() works through a bare this pointer; taking the shared pointer by value keeps the
  // ChannelRun alive in this coroutine's frame until run() has finished.
  auto body = [](std::shared_ptr<ChannelRun> run) -> net::awaitable<void> {
    auto inner = run->run();
    co_await std::move(inner);
  };
  auto run = std::make_shared<ChannelRun>(ctx, std::move(env), std::move(args), st);
  auto on_strand = net::co_spawn(st->strand, body(std::move(run)), net::use_awaitable);
  co_await std::move(on_strand);
}

async::TaskHandle start_stream_task(net::any_io_executor ex, StreamTaskEnv env, ChannelTaskRequest args) {
  struct Body {
    StreamTaskEnv env;
    ChannelTaskRequest args;
    // Moves the members into the coroutine's own parameters, so the task does not depend on this
    // object afterwards, and the object can be called only once.
    net::awaitable<void> operator()(async::TaskContext ctx) {
      return run_stream_task(std::move(ctx), std::move(env), std::move(args));
    }
  };
  return async::spawn_task(std::move(ex), Body{std::move(env), std::move(args)});
}

}  // namespace zr::streams
