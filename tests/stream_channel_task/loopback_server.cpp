/*
 * Runs a TLS WebSocket server whose sockets, queues and knobs are worked by a single io_context
 * thread. Calls from the test that change something are posted to that thread; calls that ask or
 * wait read the connection list, the received messages and the pong count under one mutex, woken
 * by a condition variable. Each connection keeps one read pending and sends from its own queue,
 * one frame at a time. A connection gets its index when its WebSocket upgrade completes, and the
 * test addresses it by that index from then on.
 */
#include "loopback_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zr::streams::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

// One queued action for a connection. The data is the message, the ping payload or the close
// reason, depending on the kind; the code is used by close alone.
struct Out {
  enum Kind { text, binary, ping, close, drop } kind;
  std::string data;
  std::uint16_t code = 0;
};

}  // namespace

struct LoopbackServer::Impl {
  struct Conn : std::enable_shared_from_this<Conn> {
    Conn(Impl& server, tcp::socket s, net::ssl::context& tls) : owner(server), ws(std::move(s), tls) {}
    Impl& owner;
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
    beast::flat_buffer buffer;
    std::deque<Out> out;
    // True while a write is outstanding. Beast allows only one message write at a time on a
    // stream, so push starts the chain only when this is false.
    bool writing = false;
    bool open = false;
    std::size_t index = 0;

    void start() {
      // The handlers hold a shared pointer to the connection, which keeps it alive until it is
      // listed. A failed handshake or upgrade returns without listing it, so it takes no index.
      ws.next_layer().async_handshake(net::ssl::stream_base::server, [self = shared_from_this()](error_code ec) {
        if (ec) return;
        self->ws.async_accept([self](error_code ec2) {
          if (ec2) return;
          self->open = true;
          {
            // Both vectors grow under the same lock, so one index fits the connection and its
            // messages. Entries stay after a connection ends, which keeps later indexes stable.
            std::lock_guard lock(self->owner.m);
            self->index = self->owner.conns.size();
            self->owner.conns.push_back(self);
            self->owner.received.emplace_back();
          }
          self->owner.changed.notify_all();
          // Beast calls this only from within a read, so pong frames are counted only while the
          // read loop runs. These are protocol pongs, not the text "PONG".
          self->ws.control_callback([owner = &self->owner](websocket::frame_type kind, beast::string_view) {
            if (kind != websocket::frame_type::pong) return;
            {
              std::lock_guard lock(owner->m);
              ++owner->pongs;
            }
            owner->changed.notify_all();
          });
          self->read();
        });
      });
    }

    void read() {
      ws.async_read(buffer, [self = shared_from_this()](error_code ec, std::size_t) {
        if (ec) {
          self->open = false;
          return;
        }
        Received r{self->ws.got_text(), beast::buffers_to_string(self->buffer.data())};
        self->buffer.consume(self->buffer.size());
        const bool ping = r.text && r.data == "PING";
        {
          std::lock_guard lock(self->owner.m);
          if (!ping) self->owner.received[self->index].push_back(r);
        }
        self->owner.changed.notify_all();
        // The message is already recorded and announced here, so a test can wait for it even
        // though the connection is then dropped without a "PONG" or another read.
        if (self->owner.drop_after_first > 0) {
          --self->owner.drop_after_first;
          error_code ignored;
          beast::get_lowest_layer(self->ws).socket().close(ignored);
          self->open = false;
          return;
        }
        if (ping && self->owner.answer_pong) self->push({Out::text, "PONG"});
        self->read();
      });
    }

    void push(Out o) {
      out.push_back(std::move(o));
      if (!writing) write_next();
    }

    void write_next() {
      // Every chain of writes ends here, by an empty queue or a closed connection. Clearing the
      // flag lets the next push try again.
      if (out.empty() || !open) {
        writing = false;
        return;
      }
      writing = true;
      Out o = std::move(out.front());
      out.pop_front();
      // Each completed write starts the next one. After an error the connection counts as closed,
      // so that next call stops the chain.
      auto done = [self = shared_from_this()](error_code ec, std::size_t = 0) {
        if (ec) self->open = false;
        self->write_next();
      };
      switch (o.kind) {
        case Out::text:
        case Out::binary: {
          // The write only refers to the bytes, so the handler shares ownership of them until it
          // completes. The local action is gone by then.
          auto data = std::make_shared<std::string>(std::move(o.data));
          ws.text(o.kind == Out::text);
          ws.async_write(net::buffer(*data), [data, done](error_code ec, std::size_t n) { done(ec, n); });
          break;
        }
        case Out::ping: {
          // A WebSocket control frame carries at most 125 bytes of payload, so longer ping data
          // does not fit.
          websocket::ping_data p(o.data.data(), o.data.size());
          ws.async_ping(p, [done](error_code ec) { done(ec); });
          break;
        }
        case Out::close:
          ws.async_close(websocket::close_reason(static_cast<websocket::close_code>(o.code), o.data),
                         [done](error_code ec) { done(ec); });
          break;
        // Closes the TCP socket with no close frame, once the frames queued before it are written.
        // No handler follows, so the flag is cleared here.
        case Out::drop: {
          error_code ignored;
          beast::get_lowest_layer(ws).socket().close(ignored);
          open = false;
          writing = false;
          break;
        }
      }
    }
  };

  explicit Impl(const ws_connect::testing::Pki& pki) : tls(net::ssl::context::tls_server) {
    tls.use_certificate_chain(net::buffer(pki.server_cert_pem));
    tls.use_private_key(net::buffer(pki.server_key_pem), net::ssl::context::pem);
    // Port 0 lets the system pick a free port, which url() reads back from the acceptor.
    tcp::endpoint ep(net::ip::make_address("127.0.0.1"), 0);
    acceptor.open(ep.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(ep);
    acceptor.listen();
  }

  void accept() {
    acceptor.async_accept([self = this](error_code ec, tcp::socket s) {
      // An error, such as the acceptor being closed, ends the accept loop because no new accept is
      // started.
      if (ec) return;
      if (self->refuse > 0) {
        --self->refuse;
        error_code ignored;
        s.close(ignored);
      } else {
        // Frames go out as they are written, as an exchange's server sends them.
        error_code ignored;
        s.set_option(tcp::no_delay(true), ignored);
        std::make_shared<Conn>(*self, std::move(s), self->tls)->start();
      }
      self->accept();
    });
  }

  void post(std::size_t conn, Out o) {
    net::post(ioc, [self = this, conn, o = std::move(o)]() mutable {
      std::shared_ptr<Conn> c;
      {
        std::lock_guard lock(self->m);
        // An index that no connection has yet is ignored, so a test must wait for the connection
        // before sending to it. The lock is released before push, which needs none on this thread.
        if (conn < self->conns.size()) c = self->conns[conn];
      }
      if (c) c->push(std::move(o));
    });
  }

  // Declared first because the acceptor is built from it and members are initialized in
  // declaration order.
  net::io_context ioc;
  net::ssl::context tls;
  tcp::acceptor acceptor{ioc};
  std::thread thread;
  bool answer_pong = true;   // io thread only
  int refuse = 0;            // io thread only
  int drop_after_first = 0;  // io thread only
  mutable std::mutex m;
  mutable std::condition_variable changed;
  std::vector<std::shared_ptr<Conn>> conns;
  std::vector<std::vector<Received>> received;
  std::size_t pongs = 0;  // pong frames from clients
};

LoopbackServer::LoopbackServer(const ws_connect::testing::Pki& pki) : impl_(std::make_unique<Impl>(pki)) {
  // The first accept must be pending before the thread starts, since run() returns at once when it
  // has no work.
  impl_->accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->ioc.run(); });
}

LoopbackServer::~LoopbackServer() {
  net::post(impl_->ioc, [impl = impl_.get()] {
    error_code ignored;
    impl->acceptor.close(ignored);
    std::lock_guard lock(impl->m);
    for (auto& c : impl->conns) beast::get_lowest_layer(c->ws).socket().close(ignored);
    impl->conns.clear();
  });
  impl_->ioc.stop();
  impl_->thread.join();
}

std::string LoopbackServer::url(const std::string& path) const {
  return "wss://127.0.0.1:" + std::to_string(impl_->acceptor.local_endpoint().port()) + path;
}

void LoopbackServer::set_answer_pong(bool answer) {
  net::post(impl_->ioc, [impl = impl_.get(), answer] { impl->answer_pong = answer; });
}

void LoopbackServer::refuse_next(int n) {
  // Sets the count rather than adding to it: refuse_next(3) followed by refuse_next(1) leaves at
  // most one connection to refuse.
  net::post(impl_->ioc, [impl = impl_.get(), n] { impl->refuse = n; });
}

void LoopbackServer::drop_after_first_message(int n) {
  net::post(impl_->ioc, [impl = impl_.get(), n] { impl->drop_after_first = n; });
}

std::size_t LoopbackServer::connections() const {
  std::lock_guard lock(impl_->m);
  // Counts ended connections too, so the number does not fall when one closes.
  return impl_->conns.size();
}

bool LoopbackServer::wait_connections(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->m);
  return impl_->changed.wait_for(lock, limit, [&] { return impl_->conns.size() >= n; });
}

std::vector<Received> LoopbackServer::received(std::size_t conn) const {
  std::lock_guard lock(impl_->m);
  return conn < impl_->received.size() ? impl_->received[conn] : std::vector<Received>{};
}

bool LoopbackServer::wait_received(std::size_t conn, std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->m);
  // The bounds check lets a test wait on a connection that has not arrived yet. A false result
  // means the limit ran out first.
  return impl_->changed.wait_for(lock, limit,
                                 [&] { return conn < impl_->received.size() && impl_->received[conn].size() >= n; });
}

bool LoopbackServer::wait_pong_frames(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->m);
  return impl_->changed.wait_for(lock, limit, [&] { return impl_->pongs >= n; });
}

void LoopbackServer::send_text(std::size_t conn, std::string text) { impl_->post(conn, {Out::text, std::move(text)}); }
void LoopbackServer::send_texts(std::size_t conn, std::vector<std::string> texts) {
  net::post(impl_->ioc, [impl = impl_.get(), conn, texts = std::move(texts)]() mutable {
    std::shared_ptr<Impl::Conn> c;
    {
      std::lock_guard lock(impl->m);
      if (conn < impl->conns.size()) c = impl->conns[conn];
    }
    if (!c) return;
    // All texts are queued before the first write starts, so they go out in order from a single
    // wake-up. If a write is already running, its completion picks them up.
    for (auto& text : texts) c->out.push_back({Out::text, std::move(text)});
    if (!c->writing) c->write_next();
  });
}
void LoopbackServer::send_binary(std::size_t conn, std::string data) {
  impl_->post(conn, {Out::binary, std::move(data)});
}
void LoopbackServer::send_ping(std::size_t conn, std::string payload) {
  impl_->post(conn, {Out::ping, std::move(payload)});
}
void LoopbackServer::close(std::size_t conn, std::uint16_t code, std::string reason) {
  impl_->post(conn, {Out::close, std::move(reason), code});
}
void LoopbackServer::drop(std::size_t conn) { impl_->post(conn, {Out::drop, {}}); }

}  // namespace zr::streams::testing
