#pragma once
// A local stand-in for the chat client: a Unix-socket server at
// <folder>/<name> that answers the handshake with one JSON frame and records
// every frame it is sent.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zr::testing {

class PresenceStandIn {
 public:
  enum class Mode {
    Answer,               // answers the handshake, then records until the peer closes
    SilentAfterAccept,    // accepts and never answers
    CloseAfterHandshake,  // reads the handshake, answers, and hangs up
  };
  struct Frame {
    std::uint32_t opcode = 0;
    std::string payload;
  };

  PresenceStandIn(std::filesystem::path socket_path, Mode mode);
  ~PresenceStandIn();
  PresenceStandIn(const PresenceStandIn&) = delete;
  PresenceStandIn& operator=(const PresenceStandIn&) = delete;

  std::vector<Frame> frames() const;
  int accepted() const { return accepted_.load(); }

 private:
  void serve();
  bool serve_one(int fd);

  std::filesystem::path path_;
  Mode mode_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<int> accepted_{0};
  mutable std::mutex mu_;
  std::vector<Frame> frames_;
  std::thread thread_;
};

}  // namespace zr::testing
