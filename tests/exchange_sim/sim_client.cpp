/*
 * Gives the tests two TLS clients: https makes one request on a connection of its own, and
 * WsClient keeps one WebSocket open. Both reach the server by address but check its certificate
 * for the name localhost. Connecting and handshaking block; the HTTP exchange and WebSocket reads
 * are asynchronous operations driven by run_for under a time limit. No thread runs the io_context
 * between calls, so pings and pongs are noticed only while a read is in progress. Network failures
 * come back as error text or as a Frame kind.
 */
#include "sim_client.h"

#include <chrono>

#include "beast_net.h"
#include "common/json.h"

namespace zr::sim::testing {
namespace {

using namespace zr::sim::beast_net;

// Runs one asynchronous operation on `io` with a time limit; false on time-out.
bool run_for(net::io_context& io, int timeout_ms, const bool& done) {
  // An io_context that has run out of work stays stopped, and further runs return at once until
  // restart() is called.
  io.restart();
  // One fixed deadline for the whole operation, however many handlers run on the way.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done && std::chrono::steady_clock::now() < deadline) io.run_one_until(deadline);
  // Answers with the flag and not the clock, so an operation that completes right at the deadline
  // still counts.
  return done;
}

// With a PEM given, the system's roots are not loaded, so that CA is the sole trust anchor.
// verify_peer makes the handshake fail on any other issuer.
void trust(ssl::context& ctx, const std::string& pem) {
  ctx.set_verify_mode(ssl::verify_peer);
  if (pem.empty())
    ctx.set_default_verify_paths();
  else
    ctx.add_certificate_authority(net::buffer(pem));
}

}  // namespace

// A body that does not parse yields a null Json, so the caller sees a mismatch.
Json HttpReply::json() const {
  auto j = zr::json::parse_strict(body);
  return j ? *j : Json();
}

HttpReply https(int port, const std::string& method, const std::string& target, const std::string& trust_pem,
                const std::string& body, const std::vector<std::pair<std::string, std::string>>& headers,
                const std::string& address) {
  HttpReply reply;
  net::io_context io;
  ssl::context ctx(ssl::context::tls_client);
  trust(ctx, trust_pem);
  beast::ssl_stream<beast::tcp_stream> stream(io, ctx);
  // The connection goes to an IP literal, so the name to match against the certificate has to be
  // given here.
  stream.set_verify_callback(ssl::host_name_verification("localhost"));
  beast::error_code ec;
  beast::get_lowest_layer(stream).connect(
      tcp::endpoint(net::ip::make_address(address), static_cast<unsigned short>(port)), ec);
  if (!ec) stream.handshake(ssl::stream_base::client, ec);
  if (ec) {
    reply.error = ec.message();
    return reply;
  }
  http::request<http::string_body> req(http::string_to_verb(method), target, 11);
  req.set(http::field::host, "localhost:" + std::to_string(port));
  for (const auto& [k, v] : headers) req.set(k, v);
  req.body() = body;
  // Has to follow the body, because it derives the Content-Length from it.
  req.prepare_payload();
  http::response<http::string_body> res;
  beast::flat_buffer buf;
  bool done = false;
  // The write's handler starts the read, so `done` is set once: by a failed write or by the end of
  // the read.
  http::async_write(stream, req, [&](beast::error_code e, std::size_t) {
    if (e) {
      ec = e;
      done = true;
      return;
    }
    http::async_read(stream, buf, res, [&](beast::error_code e2, std::size_t) {
      ec = e2;
      done = true;
    });
  });
  // The 5 seconds cover write and read together. After a time-out io is not run again, so the
  // pending handlers, which refer to these locals, are destroyed without being called.
  if (!run_for(io, 5000, done)) {
    reply.error = "timed out";
    return reply;
  }
  if (ec) {
    reply.error = ec.message();
    return reply;
  }
  reply.status = static_cast<int>(res.result_int());
  reply.body = res.body();
  for (const auto& f : res) {
    std::string name(f.name_string());
    // tolower needs an unsigned char value; a negative char would be undefined behaviour.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A header sent more than once keeps just its last value in the map.
    reply.headers[name] = std::string(f.value());
  }
  return reply;
}

// Members are destroyed in reverse order, so the stream goes before the ssl and io contexts it was
// built on. `ok` records a completed handshake; `dead` marks a stream that must not be read again.
struct WsClient::Impl {
  net::io_context io;
  ssl::context ctx{ssl::context::tls_client};
  std::unique_ptr<websocket::stream<beast::ssl_stream<beast::tcp_stream>>> ws;
  bool ok = false;
  bool dead = false;
  int status = 0;
  std::string error;
  std::map<std::string, std::string> headers;
  beast::flat_buffer buf;
  std::optional<std::string> pong;
  int pings = 0;
};

WsClient::WsClient(int port, const std::string& path, const std::string& trust_pem,
                   const std::vector<std::pair<std::string, std::string>>& headers)
    : impl_(std::make_unique<Impl>()) {
  // Comes before the stream is made, because an SSL object takes its verify mode from the context
  // when it is created.
  trust(impl_->ctx, trust_pem);
  impl_->ws = std::make_unique<websocket::stream<beast::ssl_stream<beast::tcp_stream>>>(impl_->io, impl_->ctx);
  auto& ws = *impl_->ws;
  ws.next_layer().set_verify_callback(ssl::host_name_verification("localhost"));
  beast::error_code ec;
  beast::get_lowest_layer(ws).connect(
      tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
  if (!ec) ws.next_layer().handshake(ssl::stream_base::client, ec);
  if (ec) {
    impl_->error = ec.message();
    return;
  }
  // The headers are captured by value, since the stream keeps the decorator after the constructor
  // returns.
  ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
    req.erase(http::field::user_agent);  // the back end sends only the five RFC 6455 headers
    for (const auto& [k, v] : headers) req.set(k, v);
  }));
  ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
    if (kind == websocket::frame_type::pong) impl_->pong = std::string(payload);
    if (kind == websocket::frame_type::ping) ++impl_->pings;
  });
  websocket::response_type res;
  ws.handshake(res, "localhost:" + std::to_string(port), path, ec);
  // Status and headers are copied before ec is examined, so a refused handshake still shows what
  // the server answered, such as a 403.
  impl_->status = static_cast<int>(res.result_int());
  for (const auto& f : res) {
    std::string name(f.name_string());
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    impl_->headers[name] = std::string(f.value());
  }
  if (ec) {
    impl_->error = ec.message();
    return;
  }
  impl_->ok = true;
}

// Drops the TCP connection without a WebSocket close handshake.
WsClient::~WsClient() {
  if (impl_->ok && !impl_->dead) {
    beast::get_lowest_layer(*impl_->ws).close();
  }
}

bool WsClient::connected() const { return impl_->ok; }
const std::string& WsClient::handshake_error() const { return impl_->error; }
int WsClient::handshake_status() const { return impl_->status; }
std::map<std::string, std::string> WsClient::handshake_headers() const { return impl_->headers; }

// The write error is dropped; a broken connection shows in the next read.
void WsClient::send(const std::string& text) {
  beast::error_code ec;
  impl_->ws->text(true);
  impl_->ws->write(net::buffer(text), ec);
}

// The pong is not awaited: last_pong() changes only once a later read has processed it.
void WsClient::ping(const std::string& payload) {
  beast::error_code ec;
  impl_->ws->ping(websocket::ping_data(payload.c_str()), ec);
}

Frame WsClient::read(int timeout_ms) {
  Frame f;
  if (!impl_->ok || impl_->dead) {
    f.kind = Frame::error;
    return f;
  }
  bool done = false;
  beast::error_code ec;
  impl_->ws->async_read(impl_->buf, [&](beast::error_code e, std::size_t) {
    ec = e;
    done = true;
  });
  if (!run_for(impl_->io, timeout_ms, done)) {
    // A cancelled read leaves the stream unusable: a time-out ends the client.
    impl_->dead = true;
    beast::get_lowest_layer(*impl_->ws).close();
    // Lets the cancelled read's handler run now, while `done` and `ec`, which it refers to, are
    // still on this stack.
    run_for(impl_->io, 1000, done);
    f.kind = Frame::timeout;
    return f;
  }
  if (ec == websocket::error::closed) {
    f.kind = Frame::closed;
    f.close_code = impl_->ws->reason().code;
    f.close_reason = std::string(impl_->ws->reason().reason.data(), impl_->ws->reason().reason.size());
    impl_->dead = true;
    return f;
  }
  if (ec) {
    f.kind = Frame::error;
    f.data = ec.message();
    impl_->dead = true;
    return f;
  }
  f.kind = impl_->ws->got_text() ? Frame::text : Frame::binary;
  f.data = beast::buffers_to_string(impl_->buf.data());
  // Empties the buffer, since the next read appends to it and would return both messages joined.
  impl_->buf.consume(impl_->buf.size());
  return f;
}

std::optional<std::string> WsClient::last_pong() const { return impl_->pong; }
int WsClient::pings_seen() const { return impl_->pings; }

}  // namespace zr::sim::testing
