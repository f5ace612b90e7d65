/*
 * Keeps an activity shown in a chat client by speaking a small framed protocol over a Unix socket.
 * Each cycle works on one process-wide slot: an empty slot is filled by connecting, shaking hands
 * and sending the activity, and a filled one gets the activity again. Any failure leaves the slot
 * empty, so the next cycle starts from the connection step. Socket calls do not block by
 * themselves; each is preceded by a poll with a deadline.
 */
#include "main/presence.h"

#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "common/json.h"
#include "main/presence_settings.h"

namespace zr::app::presence {
namespace {

constexpr std::size_t kHeaderSize = 8;
// A reply larger than this is not a handshake answer.
constexpr std::uint32_t kMaxReply = 64 * 1024;

// Lowest byte first whatever the machine's own order: 258 is written as 02 01 00 00.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads from the highest byte down, undoing put_u32; the input must hold at least four bytes.
std::uint32_t get_u32(std::string_view in) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
  return v;
}

std::optional<PresenceConnection> connect_socket(const std::filesystem::path& path,
                                                 std::chrono::milliseconds deadline) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The path needs room for its closing NUL, so one that fills sun_path exactly is refused rather
  // than cut short.
  if (text.size() >= sizeof(addr.sun_path)) return std::nullopt;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  // From here the connection owns the descriptor and closes it.
  return PresenceConnection(fd, deadline);
}

// The first socket that accepts is used, even if its handshake fails later; the remaining ones are
// not tried in that cycle.
std::optional<PresenceConnection> connect_first(const PresenceConfig& config) {
  for (const auto& folder : config.folders)
    for (int n = 0; n <= 9; ++n)
      if (auto c = connect_socket(folder / (config.socket_name + std::to_string(n)), config.io_deadline)) return c;
  return std::nullopt;
}

// The handshake, its one reply (UTF-8 JSON, not looked at) and the activity.
std::optional<PresenceConnection> open_connection(const PresenceConfig& config) {
  // Each early return below destroys the connection, which closes its socket.
  auto c = connect_first(config);
  if (!c) return std::nullopt;
  if (!c->send_frame(Opcode::Handshake, handshake_payload(config.application_id))) return std::nullopt;
  const auto reply = c->read_frame();
  if (!reply || !json::parse_strict(*reply)) return std::nullopt;
  if (!build_presence_activity(*c, config)) return std::nullopt;
  return c;
}

}  // namespace

// The length counts the payload alone, not the header: Close with "{}" is 02 00 00 00, 02 00 00 00
// and the two payload bytes, ten in all.
std::string encode_frame(Opcode op, std::string_view payload) {
  std::string out;
  out.reserve(kHeaderSize + payload.size());
  put_u32(out, static_cast<std::uint32_t>(op));
  put_u32(out, static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

PresenceConfig default_presence_config() {
  PresenceConfig c;
  c.socket_name = settings::kSocketName;
  c.application_id = settings::kApplicationId;
  c.site_url = settings::kSiteUrl;
  c.community_label = settings::kCommunityLabel;
  c.community_url = settings::kCommunityUrl;
  // A variable that is unset or empty adds no folder, which keeps the search from using relative
  // paths made from an empty one.
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"})
    if (const char* v = std::getenv(name); v && *v) c.folders.emplace_back(v);
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  c.folders.push_back(ec ? std::filesystem::path("/tmp") : tmp);
  c.pid = static_cast<long>(::getpid());
  c.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  return c;
}

std::string handshake_payload(std::string_view application_id) {
  return json::canonical(json::Value{{"client_id", std::string(application_id)}, {"v", 1}});
}

std::string random_uuid_v4() {
  std::array<unsigned char, 16> b{};
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes on
  // from what it already has.
  while (got < b.size()) {
    const ssize_t n = ::getrandom(b.data() + got, b.size() - got, 0);
    if (n > 0)
      got += static_cast<std::size_t>(n);
    else if (errno != EINTR)
      std::abort();  // the kernel's generator is always there on a supported system
  }
  // The top four bits of byte 6 hold the version and the top two of byte 8 the variant: AB becomes
  // 4B, and FF becomes BF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits, 36 characters in total.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0F]);
  }
  return out;
}

std::string activity_payload(const PresenceConfig& config, std::string_view nonce) {
  json::Value activity = {
      {"assets", {{"large_image", "zentavrill_logo"}, {"large_text", "Zentavrill"}}},
      {"buttons", json::Value::array({{{"label", "Visit Zentavrill"}, {"url", config.site_url}},
                                      {{"label", config.community_label}, {"url", config.community_url}}})},
      {"type", 3},
  };
  return json::canonical(json::Value{{"args", {{"activity", std::move(activity)}, {"pid", config.pid}}},
                                     {"cmd", "SET_ACTIVITY"},
                                     {"nonce", std::string(nonce)}});
}

PresenceConnection::~PresenceConnection() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor does not close the descriptor that moved here.
PresenceConnection::PresenceConnection(PresenceConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), deadline_(other.deadline_) {}

PresenceConnection& PresenceConnection::operator=(PresenceConnection&& other) noexcept {
  // Without this check a self-move would close the socket and then keep using its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    deadline_ = other.deadline_;
  }
  return *this;
}

// The full deadline applies to each wait and starts again after a signal. A positive result can
// also mean a hang-up or an error, which the send or recv that follows then reports.
bool PresenceConnection::wait(short events) {
  pollfd p{fd_, events, 0};
  int r = 0;
  do {
    r = ::poll(&p, 1, static_cast<int>(deadline_.count()));
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

bool PresenceConnection::send_frame(Opcode op, std::string_view payload) {
  const std::string frame = encode_frame(op, payload);
  std::size_t sent = 0;
  while (sent < frame.size()) {
    if (!wait(POLLOUT)) return false;
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that could
    // end the process. MSG_DONTWAIT keeps the call from blocking past the deadline if the socket
    // is no longer ready after the poll.
    const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    // A send may take only part of the frame; the rest goes out in the next rounds.
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> PresenceConnection::read_frame() {
  const auto read_exact = [this](std::size_t count) -> std::optional<std::string> {
    // A count of zero returns an empty string without touching the socket, so a frame with no
    // payload is valid.
    std::string out(count, '\0');
    std::size_t got = 0;
    while (got < count) {
      if (!wait(POLLIN)) return std::nullopt;
      const ssize_t n = ::recv(fd_, out.data() + got, count - got, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return std::nullopt;  // closed mid-frame, or failed
      got += static_cast<std::size_t>(n);
    }
    return out;
  };
  const auto header = read_exact(kHeaderSize);
  if (!header) return std::nullopt;
  // The length sits after the four opcode bytes, which are not checked. It is compared with the
  // limit before the buffer is allocated: 65536 passes, 65537 does not.
  const std::uint32_t length = get_u32(std::string_view(*header).substr(4));
  if (length > kMaxReply) return std::nullopt;
  return read_exact(length);
}

bool build_presence_activity(PresenceConnection& connection, const PresenceConfig& config) {
  return connection.send_frame(Opcode::Command, activity_payload(config, random_uuid_v4()));
}

PresenceSlot& PRESENCE_CONNECTION() {
  static PresenceSlot slot;
  return slot;
}

// The lock is held through all the socket work, so another user of the slot may wait for several
// deadlines.
void presence_cycle(PresenceSlot& slot, const PresenceConfig& config) {
  std::lock_guard lock(slot.mu);
  if (!slot.connection) {
    slot.connection = open_connection(config);
    return;
  }
  // After a failed update the slot is only emptied; reconnecting is left to the next cycle, after
  // the usual wait.
  if (build_presence_activity(*slot.connection, config)) return;
  // Its outcome does not matter: the connection is dropped either way.
  (void)slot.connection->send_frame(Opcode::Close, "{}");
  slot.connection.reset();
}

void run_chat_presence(const PresenceConfig& config) {
  for (;;) {
    presence_cycle(PRESENCE_CONNECTION(), config);
    // The wait comes after presence_cycle has released the slot's lock, and goes through the
    // config's sleeper, which must be set.
    config.sleep(config.cycle_wait);
  }
}

}  // namespace zr::app::presence
