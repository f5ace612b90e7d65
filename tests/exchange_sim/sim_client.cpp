#include "sim_client.h"

// Boost 1.74 uses std::exchange without including <utility> under C++20.
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/json.h"

namespace zr::sim::testing {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string make_run_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "exchange-sim-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return {};
  return tmpl;
}

// Starts the executable with stdin and stdout as pipes; stderr to a file.
int spawn(const std::vector<std::string>& args, const std::string& err_file, int& in_fd, int& out_fd) {
  int in_pipe[2], out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return -1;
  const int pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) dup2(err, 2);
    close(in_pipe[1]);
    close(out_pipe[0]);
    std::vector<char*> argv;
    std::string bin = ZR_SIM_BINARY;
    argv.push_back(bin.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  in_fd = in_pipe[1];
  out_fd = out_pipe[0];
  return pid;
}

std::string read_until_eof_or_line(int fd, int timeout_ms, bool line_only) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (line_only && out.find('\n') != std::string::npos) break;
  }
  return out;
}

std::optional<int> wait_pid(int pid, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

// Runs one asynchronous operation on `io` with a time limit; false on time-out.
bool run_for(net::io_context& io, int timeout_ms, const bool& done) {
  io.restart();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done && std::chrono::steady_clock::now() < deadline) io.run_one_until(deadline);
  return done;
}

void trust(ssl::context& ctx, const std::string& pem) {
  ctx.set_verify_mode(ssl::verify_peer);
  if (pem.empty()) ctx.set_default_verify_paths();
  else ctx.add_certificate_authority(net::buffer(pem));
}

}  // namespace

Json HttpReply::json() const {
  auto j = zr::json::parse_strict(body);
  return j ? *j : Json();
}

std::unique_ptr<SimProcess> SimProcess::start(const Json& scenario, std::string* error,
                                              const std::vector<std::string>& extra_args) {
  auto p = std::unique_ptr<SimProcess>(new SimProcess());
  p->run_dir_ = make_run_dir();
  const std::string file = p->run_dir_ + "/scenario.json";
  std::ofstream(file) << scenario.dump();
  std::vector<std::string> args = {"--scenario", file, "--run-dir", p->run_dir_ + "/run", "--ports", "auto"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  int out_fd = -1;
  p->pid_ = spawn(args, p->run_dir_ + "/stderr.txt", p->stdin_fd_, out_fd);
  const std::string line = read_until_eof_or_line(out_fd, 10000, true);
  close(out_fd);
  auto j = zr::json::parse_strict(line.substr(0, line.find('\n')));
  if (!j || !j->contains("ports")) {
    if (error) *error = "no ready line: " + line + " / " + p->stderr_text();
    return nullptr;
  }
  const Json& ports = (*j)["ports"];
  p->ports_ = {ports["ws"].get<int>(), ports["gamma"].get<int>(), ports["clob"].get<int>(), ports["control"].get<int>()};
  p->run_dir_ += "";
  return p;
}

SimProcess::~SimProcess() {
  if (pid_ > 0) {
    close_stdin();
    if (!wait_exit(3000)) {
      kill(pid_, SIGKILL);
      wait_exit(3000);
    }
  }
  std::error_code ec;
  if (!run_dir_.empty()) std::filesystem::remove_all(run_dir_, ec);
}

std::string SimProcess::ca_pem() const { return read_file(run_dir_ + "/run/ca.pem"); }

void SimProcess::close_stdin() {
  if (stdin_fd_ >= 0) close(stdin_fd_);
  stdin_fd_ = -1;
}

void SimProcess::terminate() {
  if (pid_ > 0) kill(pid_, SIGTERM);
}

std::optional<int> SimProcess::wait_exit(int timeout_ms) {
  if (pid_ <= 0) return std::nullopt;
  auto code = wait_pid(pid_, timeout_ms);
  if (code) pid_ = -1;
  return code;
}

std::string SimProcess::stderr_text() const { return read_file(run_dir_ + "/stderr.txt"); }

RunResult run_sim(const std::vector<std::string>& args, int timeout_ms) {
  RunResult r;
  const std::string dir = make_run_dir();
  int in_fd = -1, out_fd = -1;
  const int pid = spawn(args, dir + "/stderr.txt", in_fd, out_fd);
  r.out = read_until_eof_or_line(out_fd, timeout_ms, false);
  close(in_fd);
  close(out_fd);
  auto code = wait_pid(pid, timeout_ms);
  if (!code) {
    kill(pid, SIGKILL);
    code = wait_pid(pid, 2000);
  }
  r.exit_code = code.value_or(-1);
  r.err = read_file(dir + "/stderr.txt");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return r;
}

HttpReply https(int port, const std::string& method, const std::string& target, const std::string& trust_pem,
                const std::string& body, const std::vector<std::pair<std::string, std::string>>& headers) {
  HttpReply reply;
  net::io_context io;
  ssl::context ctx(ssl::context::tls_client);
  trust(ctx, trust_pem);
  beast::ssl_stream<beast::tcp_stream> stream(io, ctx);
  stream.set_verify_callback(ssl::host_name_verification("localhost"));
  beast::error_code ec;
  beast::get_lowest_layer(stream).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
  if (!ec) stream.handshake(ssl::stream_base::client, ec);
  if (ec) {
    reply.error = ec.message();
    return reply;
  }
  http::request<http::string_body> req(http::string_to_verb(method), target, 11);
  req.set(http::field::host, "localhost:" + std::to_string(port));
  for (const auto& [k, v] : headers) req.set(k, v);
  req.body() = body;
  req.prepare_payload();
  http::response<http::string_body> res;
  beast::flat_buffer buf;
  bool done = false;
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
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    reply.headers[name] = std::string(f.value());
  }
  return reply;
}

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
  trust(impl_->ctx, trust_pem);
  impl_->ws = std::make_unique<websocket::stream<beast::ssl_stream<beast::tcp_stream>>>(impl_->io, impl_->ctx);
  auto& ws = *impl_->ws;
  ws.next_layer().set_verify_callback(ssl::host_name_verification("localhost"));
  beast::error_code ec;
  beast::get_lowest_layer(ws).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
  if (!ec) ws.next_layer().handshake(ssl::stream_base::client, ec);
  if (ec) {
    impl_->error = ec.message();
    return;
  }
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

WsClient::~WsClient() {
  if (impl_->ok && !impl_->dead) {
    beast::error_code ec;
    beast::get_lowest_layer(*impl_->ws).close();
  }
}

bool WsClient::connected() const { return impl_->ok; }
const std::string& WsClient::handshake_error() const { return impl_->error; }
int WsClient::handshake_status() const { return impl_->status; }
std::map<std::string, std::string> WsClient::handshake_headers() const { return impl_->headers; }

void WsClient::send(const std::string& text) {
  beast::error_code ec;
  impl_->ws->text(true);
  impl_->ws->write(net::buffer(text), ec);
}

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
  impl_->buf.consume(impl_->buf.size());
  return f;
}

std::optional<std::string> WsClient::last_pong() const { return impl_->pong; }
int WsClient::pings_seen() const { return impl_->pings; }

}  // namespace zr::sim::testing
