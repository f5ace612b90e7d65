/*
 * Opens a WebSocket client connection from a URL and hands one result to a callback.
 * connect_ws_with_timeout parses the URL and starts a Session, which looks up the host, races TCP
 * connects through TcpRace, adds TLS for wss and then performs the WebSocket handshake. The
 * Session and its race share one strand, so their state needs no mutex; only the lookup runs
 * elsewhere and posts its answer back. Every ending goes through finish or release, which set
 * finished_, and handlers arriving later check that flag and return.
 */
#include "ws_connect/connect.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <optional>

#include "ws_connect/tls.h"
#include "ws_connect/url.h"

namespace zr::ws_connect {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Strand = net::strand<net::any_io_executor>;
using boost::system::error_code;

// Blocks for as long as the system lookup takes, so resolve runs it on the `blocking` executor.
// Failures keep their category: EAI_SYSTEM means the real cause is in errno, while other codes
// belong to getaddrinfo itself.
ResolveResult system_resolve(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    if (rc == EAI_SYSTEM) return fail(error_code(errno, boost::system::system_category()));
    return fail(error_code(rc, net::error::get_addrinfo_category()));
  }
  std::vector<Endpoint> out;
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    // An Endpoint has room for an IPv4 or IPv6 address only, so other families must not reach the
    // copy below.
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    Endpoint e;
    std::memcpy(e.data(), ai->ai_addr, ai->ai_addrlen);
    out.push_back(e);
  }
  ::freeaddrinfo(list);
  return out;
}

// A missing host is reported as a URL error, every other parse fault as a URI error.
WsError from_url_problem(const UrlProblem& p) {
  if (p.fault == UrlFault::no_host) return WsError::url(p.message);
  WsError e;
  e.kind = ErrorKind::uri;
  e.message = p.message;
  return e;
}

// Sorts an error of the TLS or WebSocket layer into the connector's kinds.
WsError classify(const error_code& ec, const std::shared_ptr<HandshakeResponse>& response) {
  WsError e;
  e.code = ec;
  e.message = ec.message();
  // Tested first because upgrade_declined is in the WebSocket error category and would otherwise
  // be sorted as a protocol error. The server's response goes along so the caller can inspect it.
  if (ec == websocket::error::upgrade_declined) {
    e.kind = ErrorKind::http;
    e.message = "unexpected HTTP status " + std::to_string(response->value.result_int());
    e.response = response;
  } else if (ec.category() == websocket::make_error_code(websocket::error::closed).category() ||
             ec.category() == http::make_error_code(http::error::end_of_stream).category()) {
    // A peer that closes before sending a reply gives end_of_stream and counts as I/O; other
    // errors of these two categories, such as a malformed reply, are protocol errors.
    e.kind = ec == http::error::end_of_stream ? ErrorKind::io : ErrorKind::protocol;
  } else if (ec.category() == net::error::get_ssl_category() ||
             ec.category() == net::ssl::error::get_stream_category()) {
    e.kind = ErrorKind::tls;
  } else {
    e.kind = ErrorKind::io;
  }
  return e;
}

// Carries out the decisions of StaggerRace: race_ calls back through the RaceDriver methods to
// open sockets and set the timer, and the results are fed to it through attempt_done and
// timer_fired. Pending operations hold a shared_ptr to this object, so it must be owned by one
// before run is called.
class TcpRace final : public Pending, public RaceDriver, public std::enable_shared_from_this<TcpRace> {
 public:
  TcpRace(Strand strand, std::vector<Endpoint> candidates, std::chrono::milliseconds stagger, TcpHandler done)
      : strand_(std::move(strand)),
        candidates_(std::move(candidates)),
        sockets_(candidates_.size()),
        timer_(strand_),
        race_(candidates_.size(), stagger, *this),
        done_(std::move(done)) {}

  // Both run on the strand.
  void run() { report(race_.start()); }
  // Clearing done_ also frees what the handler captured. A Session owns its race and the race's
  // handler owns the Session, so without this the two would keep each other alive.
  void abandon() {
    race_.abandon();
    done_ = nullptr;
  }

  // Posted because the caller may be on any thread, while the race and its sockets belong to the
  // strand.
  void drop() override {
    net::post(strand_, [self = shared_from_this()] { self->abandon(); });
  }

  const Strand& strand() const { return strand_; }

 private:
  void start_attempt(std::size_t index) override {
    sockets_[index].emplace(strand_);
    sockets_[index]->async_connect(candidates_[index], [self = shared_from_this(), index](error_code ec) {
      self->report(self->race_.attempt_done(index, ec));
    });
  }
  void drop_attempt(std::size_t index) override {
    error_code ignored;
    if (sockets_[index]) sockets_[index]->close(ignored);
  }
  // Cancelling cannot call back a completion that is already queued, so each wait remembers its
  // generation. If a wait started as 3 and cancel_timer moved the counter to 4, the late handler
  // sees 3 != 4 and does nothing.
  void start_timer(std::chrono::milliseconds after) override {
    std::uint64_t generation = ++timer_generation_;
    timer_.expires_after(after);
    timer_.async_wait([self = shared_from_this(), generation](error_code ec) {
      if (ec || generation != self->timer_generation_) return;
      // Completions that are already queued are looked at before the timer.
      net::post(self->strand_, [self, generation] {
        // Compared a second time because a connect that completed between the two steps may have
        // cancelled or restarted the timer.
        if (generation == self->timer_generation_) self->report(self->race_.timer_fired());
      });
    });
  }
  void cancel_timer() override {
    ++timer_generation_;
    timer_.cancel();
  }

  // An empty outcome means the race goes on. The handler is moved out before it is called, so it
  // runs at most once and whatever it captured is freed afterwards.
  void report(std::optional<StaggerRace::Outcome> outcome) {
    if (!outcome || !done_) return;
    auto done = std::exchange(done_, nullptr);
    if (auto* winner = std::get_if<std::size_t>(&*outcome)) {
      done(std::move(*sockets_[*winner]));
    } else {
      done(fail(std::get<WsError>(std::move(*outcome))));
    }
  }

  Strand strand_;
  // Must stay declared before sockets_ and race_, whose initializers read its size.
  std::vector<Endpoint> candidates_;
  // Sized once and never resized, so a socket keeps its address while a connect on it is pending.
  std::vector<std::optional<tcp::socket>> sockets_;
  net::steady_timer timer_;
  std::uint64_t timer_generation_ = 0;
  StaggerRace race_;
  TcpHandler done_;
};

// One connect attempt from lookup to handshake. The steps run in the order begin, resolve,
// on_resolved, on_tcp, handshake, succeed; any of them may leave early through finish. Each
// pending network operation holds a shared_ptr, so the Session lives on without its creator.
class Session final : public Pending, public std::enable_shared_from_this<Session> {
 public:
  Session(const Runtime& rt, StreamUrl url, std::uint16_t port, std::chrono::milliseconds limit, ConnectHandler done)
      : rt_(rt),
        strand_(net::make_strand(rt.io)),
        url_(std::move(url)),
        port_(port),
        limit_(limit),
        limit_timer_(strand_),
        response_(std::make_shared<HandshakeResponse>()),
        done_(std::move(done)) {}

  void start() {
    net::post(strand_, [self = shared_from_this()] { self->begin(); });
  }

  void drop() override {
    // Set at once on the caller's thread, so a result not yet handed over is held back even before
    // the posted release runs.
    dropped_ = true;
    net::post(strand_, [self = shared_from_this()] {
      if (!self->finished_) self->release();
    });
  }

 private:
  void begin() {
    if (dropped_) return;
    used_ipv6_ = false;
    prefer_ipv4_ = rt_.prefer_ipv4->load();
    // Started before the lookup, so the limit covers lookup, TCP, TLS and WebSocket handshake
    // together.
    limit_timer_.expires_after(limit_);
    limit_timer_.async_wait([self = shared_from_this()](error_code ec) {
      if (ec) return;
      // Work that completes at the same moment as the limit counts as done.
      net::post(self->strand_, [self] {
        if (self->finished_) return;
        // Whole seconds, rounded down: a limit of 1500 ms is reported as "1s".
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(self->limit_).count();
        self->finish(
            fail(WsError::io(IoKind::timed_out, "connect did not complete within " + std::to_string(secs) + "s",
                             net::error::timed_out)));
      });
    });
    resolve();
  }

  void resolve() {
    // A literal address needs no lookup and goes straight on as the single candidate.
    if (url_.host_kind != HostKind::dns) {
      on_resolved(std::vector<Endpoint>{Endpoint(net::ip::make_address(url_.host), port_)});
      return;
    }
    // The lookup cannot be interrupted; a dropped connect only discards its answer.
    Resolver resolver = rt_.resolve ? rt_.resolve : Resolver(system_resolve);
    // The weak pointer lets a finished Session be destroyed while its lookup is still blocked. The
    // answer is posted to the strand because the resolver runs outside it.
    net::post(rt_.blocking, [weak = weak_from_this(), resolver, host = url_.host, port = port_] {
      ResolveResult answer = resolver(host, port);
      if (auto self = weak.lock()) {
        net::post(self->strand_,
                  [self, answer = std::move(answer)]() mutable { self->on_resolved(std::move(answer)); });
      }
    });
  }

  void on_resolved(ResolveResult answer) {
    // The time limit or a drop may have ended the Session while the lookup was running.
    if (finished_) return;
    if (!answer) {
      const error_code& ec = answer.error();
      return finish(fail(WsError::io(IoKind::os, ec.message(), ec)));
    }
    race_ = std::make_shared<TcpRace>(
        strand_, order_candidates(answer.value(), prefer_ipv4_), ATTEMPT_STAGGER,
        [self = shared_from_this()](Result<tcp::socket, WsError> r) { self->on_tcp(std::move(r)); });
    race_->run();
  }

  void on_tcp(Result<tcp::socket, WsError> connected) {
    if (finished_) return;
    if (!connected) return finish(fail(std::move(connected).error()));
    tcp::socket socket = std::move(connected).value();
    error_code ec;
    auto peer = socket.remote_endpoint(ec);
    // Noted only once TCP is up, so finish can tell an IPv6 route that connects but then fails
    // from one that never connected.
    if (!ec && peer.address().is_v6()) used_ipv6_ = true;

    if (url_.scheme == "ws") {
      plain_ = std::make_unique<PlainWebSocket>(std::move(socket));
      return handshake(*plain_);
    }
    // A URL that names its own port never goes through default_port, so the scheme gets its own
    // check here.
    if (url_.scheme != "wss") return finish(fail(WsError::url("URL scheme not supported")));

    auto context = detail::make_client_context();
    if (!context) return finish(fail(std::move(context).error()));
    tls_context_ = std::move(context).value();
    tls_ = std::make_unique<TlsWebSocket>(beast::tcp_stream(std::move(socket)), *tls_context_);
    // Has to precede async_handshake, because what is set on the SSL handle must be in place when
    // the handshake begins.
    if (auto bound = detail::bind_peer_name(tls_->next_layer().native_handle(), url_); !bound) {
      WsError e;
      e.kind = ErrorKind::tls;
      e.message = bound.error();
      return finish(fail(std::move(e)));
    }
    tls_->next_layer().async_handshake(net::ssl::stream_base::client, [self = shared_from_this()](error_code tls_ec) {
      // release closes the socket, which ends this operation with an error; the result has been
      // settled by then and must not be reported again.
      if (self->finished_) return;
      if (tls_ec) return self->finish(fail(classify(tls_ec, self->response_)));
      self->handshake(*self->tls_);
    });
  }

  template <class Ws>
  void handshake(Ws& ws) {
    ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
      // The request carries these five headers in this order and nothing else.
      std::string host(req[http::field::host]);
      std::string key(req[http::field::sec_websocket_key]);
      for (auto it = req.begin(); it != req.end();) it = req.erase(it);
      req.insert(http::field::host, host);
      req.insert(http::field::connection, "Upgrade");
      req.insert(http::field::upgrade, "websocket");
      req.insert(http::field::sec_websocket_version, "13");
      req.insert(http::field::sec_websocket_key, key);
    }));
    ws.secure_prng(true);
    ws.read_message_max(kReadMessageMax);
    ws.write_buffer_bytes(kWriteBufferBytes);
    // The response is read into response_, which the captured Session keeps alive; classify can
    // then pass it on when the server declines.
    ws.async_handshake(response_->value, url_.host_header, url_.target, [self = shared_from_this()](error_code ec) {
      if (self->finished_) return;
      if (ec) return self->finish(fail(classify(ec, self->response_)));
      self->succeed();
    });
  }

  // Moving the stream out leaves tls_ or plain_ null, so the release inside finish finds nothing
  // to close and the connection stays open.
  void succeed() {
    WsConnection c;
    c.tls_context = tls_context_;
    c.response.value = std::move(response_->value);
    if (tls_) {
      c.socket = std::move(tls_);
    } else {
      c.socket = std::move(plain_);
    }
    finish(std::move(c));
  }

  void finish(Result<WsConnection, WsError> result) {
    release();
    // Any failure after an IPv6 connect, a timeout included, makes later connects that share this
    // flag order their candidates with IPv4 preferred.
    if (!result && used_ipv6_) rt_.prefer_ipv4->store(true);
    if (dropped_ || !done_) return;
    // Emptied before the call, so a second finish finds no handler.
    auto done = std::exchange(done_, nullptr);
    done(std::move(result));
  }

  // Closes whatever is still open; the pending operations then end aborted.
  void release() {
    // Set before anything is closed, so the aborted handlers see it and return.
    finished_ = true;
    limit_timer_.cancel();
    if (race_) race_->abandon();
    error_code ignored;
    if (tls_) beast::get_lowest_layer(*tls_).socket().close(ignored);
    if (plain_) beast::get_lowest_layer(*plain_).socket().close(ignored);
  }

  Runtime rt_;
  Strand strand_;
  StreamUrl url_;
  std::uint16_t port_;
  std::chrono::milliseconds limit_;
  net::steady_timer limit_timer_;
  std::shared_ptr<HandshakeResponse> response_;
  ConnectHandler done_;
  // Atomic because drop writes it from the caller's thread while the strand reads it; the other
  // flags below are touched on the strand only.
  std::atomic<bool> dropped_{false};
  bool finished_ = false;
  bool used_ipv6_ = false;
  bool prefer_ipv4_ = false;
  std::shared_ptr<TcpRace> race_;
  // Declared before tls_, so the stream is destroyed before the context it was built on.
  std::shared_ptr<net::ssl::context> tls_context_;
  std::unique_ptr<TlsWebSocket> tls_;
  std::unique_ptr<PlainWebSocket> plain_;
};

// A failure found before any network work, reported like every other result.
class Settled final : public Pending {
 public:
  void drop() override { *dropped_ = true; }
  // Shared with the posted handler, so the handler can still read it after this object is gone.
  std::shared_ptr<std::atomic<bool>> dropped_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

std::string WsError::display() const {
  switch (kind) {
    case ErrorKind::io:
      return "IO error: " + message;
    case ErrorKind::url:
      return "URL error: " + message;
    case ErrorKind::uri:
      return "URI error: " + message;
    case ErrorKind::tls:
      return "TLS error: " + message;
    case ErrorKind::http:
      return "HTTP error: " + message;
    case ErrorKind::protocol:
      return "WebSocket protocol error: " + message;
  }
  return message;
}

WsError WsError::io(IoKind kind, std::string message, boost::system::error_code code) {
  WsError e;
  e.kind = ErrorKind::io;
  e.io_kind = kind;
  e.message = std::move(message);
  e.code = code;
  return e;
}

WsError WsError::url(std::string message) {
  WsError e;
  e.kind = ErrorKind::url;
  e.message = std::move(message);
  return e;
}

// Applies CONNECT_TIMEOUT to the whole connect; everything else is as in connect_ws_with_timeout.
ConnectHandle connect_ws(const Runtime& rt, std::string_view url, ConnectHandler on_done) {
  return connect_ws_with_timeout(rt, url, CONNECT_TIMEOUT, std::move(on_done));
}

// The handler is never called from within this call: early failures are posted too, so callers see
// one behaviour for bad URLs and network errors.
ConnectHandle connect_ws_with_timeout(const Runtime& rt, std::string_view url, std::chrono::milliseconds limit,
                                      ConnectHandler on_done) {
  auto parsed = parse_stream_url(url);
  std::optional<WsError> early;
  std::uint16_t port = 0;
  if (!parsed) {
    early = from_url_problem(parsed.error());
  } else if (auto p = parsed->port ? parsed->port : default_port(parsed->scheme)) {
    port = *p;
  } else {
    early = WsError::url("URL scheme not supported");
  }
  if (early) {
    auto settled = std::make_shared<Settled>();
    net::post(rt.io, [dropped = settled->dropped_, done = std::move(on_done), e = std::move(*early)]() mutable {
      if (!*dropped) done(fail(std::move(e)));
    });
    return ConnectHandle(settled);
  }
  auto session = std::make_shared<Session>(rt, std::move(parsed).value(), port, limit, std::move(on_done));
  session->start();
  return ConnectHandle(session);
}

// Runs the TCP race alone on a strand of its own and sets no overall time limit. run is posted so
// that it starts on that strand.
ConnectHandle connect_tcp_staggered(boost::asio::any_io_executor ex, std::vector<Endpoint> candidates,
                                    TcpHandler on_done, std::chrono::milliseconds stagger) {
  auto race = std::make_shared<TcpRace>(net::make_strand(ex), std::move(candidates), stagger, std::move(on_done));
  net::post(race->strand(), [race] { race->run(); });
  return ConnectHandle(race);
}

}  // namespace zr::ws_connect
