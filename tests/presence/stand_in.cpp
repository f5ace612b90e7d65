/*
 * Runs one background thread that accepts a connection at a time, reads frames made of an 8-byte
 * header and a payload, stores them under a mutex and answers the first one. Each wait also polls
 * a pipe, so the single byte written by the destructor wakes the thread wherever it is blocked.
 * That byte is never read out, so a stop seen inside a connection is seen again by the accept
 * loop.
 */
#include "presence/stand_in.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <stdexcept>

namespace zr::testing {
namespace {

// Reads exactly `count` bytes, or gives up when the peer closes or `wake`
// says the stand-in is stopping.
std::optional<std::string> read_exact(int fd, int wake, std::size_t count) {
  // With a count of zero the loop is skipped and an empty string comes back, so an empty payload
  // is still a frame and not a hang-up.
  std::string out(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN)) return std::nullopt;
    const ssize_t n = ::recv(fd, out.data() + got, count - got, 0);
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  return out;
}

std::uint32_t u32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  // Goes from the highest byte down: 2, 1, 0, 0 gives 0x0102, or 258. The unsigned cast stops
  // bytes from 0x80 up from being sign-extended.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace

PresenceStandIn::PresenceStandIn(std::filesystem::path socket_path, Mode mode)
    : path_(std::move(socket_path)), mode_(mode) {
  // bind refuses a path that already exists, even a leftover socket file.
  std::filesystem::remove(path_);
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(listener_, 4) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
    throw std::runtime_error("stand-in: cannot listen at " + path_.string());
  // Started last, because serve() uses the listener and the pipe at once.
  thread_ = std::thread([this] { serve(); });
}

PresenceStandIn::~PresenceStandIn() {
  const char byte = 1;
  (void)!::write(wake_[1], &byte, 1);
  // The thread polls these descriptors until it returns, so the join has to come before they are
  // closed.
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  std::filesystem::remove(path_);
}

std::vector<PresenceStandIn::Frame> PresenceStandIn::frames() const {
  std::lock_guard lock(mu_);
  return frames_;
}

void PresenceStandIn::serve() {
  for (;;) {
    pollfd p[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN)) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++accepted_;
    const bool go_on = serve_one(fd);
    ::close(fd);
    if (!go_on) return;
  }
}

// False when the stand-in is stopping.
bool PresenceStandIn::serve_one(int fd) {
  bool answered = false;
  for (;;) {
    if (mode_ == Mode::SilentAfterAccept) {
      // Holds the connection open, reading nothing, until stopped.
      pollfd p{wake_[0], POLLIN, 0};
      (void)::poll(&p, 1, -1);
      return false;
    }
    const auto header = read_exact(fd, wake_[0], 8);
    // A closed peer and a stop both end up here; serve() tells them apart at its next poll.
    if (!header) return true;
    const auto payload = read_exact(fd, wake_[0], u32(*header, 4));
    if (!payload) return true;
    {
      std::lock_guard lock(mu_);
      frames_.push_back({u32(*header, 0), *payload});
    }
    if (!answered) {
      answered = true;
      const std::string reply_body = R"({"cmd":"DISPATCH","evt":"READY"})";
      // The body is 32 bytes, so one length byte holds it. MSG_NOSIGNAL keeps a peer that has
      // already left from ending the test process with SIGPIPE.
      std::string reply = {1, 0, 0, 0, static_cast<char>(reply_body.size()), 0, 0, 0};
      reply += reply_body;
      (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      if (mode_ == Mode::CloseAfterHandshake) return true;
    }
  }
}

}  // namespace zr::testing
