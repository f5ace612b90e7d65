#pragma once
// The product shown as an activity in the user's chat profile, kept by one
// background thread over the chat client's local sockets. Nothing depends on
// it: without a chat client the thread tries again every 30 seconds, and it
// never logs, journals or shows anything.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::app::presence {

enum class Opcode : std::uint32_t { Handshake = 0, Command = 1, Close = 2 };

// opcode and payload length as u32 little-endian, then the payload.
std::string encode_frame(Opcode op, std::string_view payload);

struct PresenceConfig {
  std::string socket_name;
  std::string application_id;
  std::string site_url;
  std::string community_label;
  std::string community_url;
  // Folders tried in order for <name>0 to <name>9.
  std::vector<std::filesystem::path> folders;
  long pid = 0;
  // Each read and write of a cycle; a peer that stops answering ends the
  // cycle instead of stopping presence for good.
  std::chrono::milliseconds io_deadline{5000};
  std::chrono::milliseconds cycle_wait{30000};
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The build's settings, this process's id, the folders from the environment
// ($XDG_RUNTIME_DIR, $TMPDIR, then the system's temporary folder) and a
// real sleeper.
PresenceConfig default_presence_config();

std::string handshake_payload(std::string_view application_id);
// A fresh random UUID (version 4), lower-case and hyphenated.
std::string random_uuid_v4();
std::string activity_payload(const PresenceConfig& config, std::string_view nonce);

// One open connection to the chat client.
class PresenceConnection {
 public:
  PresenceConnection(int fd, std::chrono::milliseconds deadline) : fd_(fd), deadline_(deadline) {}
  ~PresenceConnection();
  PresenceConnection(PresenceConnection&& other) noexcept;
  PresenceConnection& operator=(PresenceConnection&& other) noexcept;
  PresenceConnection(const PresenceConnection&) = delete;
  PresenceConnection& operator=(const PresenceConnection&) = delete;

  bool send_frame(Opcode op, std::string_view payload);
  // One frame's payload (header, then exactly its length), or nothing.
  std::optional<std::string> read_frame();

 private:
  bool wait(short events);
  int fd_ = -1;
  std::chrono::milliseconds deadline_;
};

// Sends the activity (with a new nonce) as one command frame.
bool build_presence_activity(PresenceConnection& connection, const PresenceConfig& config);

// The process-wide slot: nothing, or the open connection.
struct PresenceSlot {
  std::mutex mu;
  std::optional<PresenceConnection> connection;
};
PresenceSlot& PRESENCE_CONNECTION();

// One cycle's socket work on `slot`, under its lock: connect, handshake and
// set the activity when empty; set it again when connected.
void presence_cycle(PresenceSlot& slot, const PresenceConfig& config);

// The presence thread's body: a cycle, then the wait, for ever.
[[noreturn]] void run_chat_presence(const PresenceConfig& config);

}  // namespace zr::app::presence
