/*
 * Drives the chat presence code against a local Unix-socket server that records the frames it is
 * sent. Each fixture test works in its own temporary folder and mostly calls `presence_cycle` by
 * hand, so one call is one connect-or-resend step whose outcome shows in `slot_.connection`.
 * Frames are recorded on the server's thread, so a test that counts them first resets the
 * connection, then polls for a bounded time. The last test runs the whole loop and leaves it
 * through a sleeper that throws.
 */
#include "main/presence.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include "presence/stand_in.h"

namespace zr::app::presence {
namespace {

using testing::PresenceStandIn;
namespace fs = std::filesystem;

class PresenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char tmpl[] = "/tmp/zr-presence-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    config_.socket_name = "chat-ipc-";
    config_.application_id = "1234567890123456789";
    config_.site_url = "https://site.example";
    config_.community_label = "Visit Chat";
    config_.community_url = "https://chat.example/invite";
    // The first folder does not exist, so a cycle has to get past it before it reaches the one
    // that holds the sockets.
    config_.folders = {dir_ / "missing", dir_};
    config_.pid = 4242;
    config_.io_deadline = std::chrono::milliseconds(2000);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path socket(int n) const { return dir_ / (config_.socket_name + std::to_string(n)); }

  fs::path dir_;
  PresenceConfig config_;
  PresenceSlot slot_;
};

TEST(PresenceFrame, HandshakeBytesAreOpcodeLengthAndCompactJson) {
  const std::string body = R"({"client_id":"1234567890123456789","v":1})";
  // The explicit lengths matter: built from the literal alone, the string would end at its first
  // zero byte and come out empty. The body is 41 bytes, so its length fits the lowest byte and the
  // other three are zero.
  const std::string expected =
      std::string("\0\0\0\0", 4) + static_cast<char>(body.size()) + std::string("\0\0\0", 3) + body;
  EXPECT_EQ(encode_frame(Opcode::Handshake, handshake_payload("1234567890123456789")), expected);
  // A length past one byte is little-endian.
  const std::string big(0x0102, 'x');
  // 0x0102 is 258 bytes, so the length field reads 2, 1, 0, 0 after the four opcode bytes.
  EXPECT_EQ(encode_frame(Opcode::Close, big).substr(0, 8), std::string("\2\0\0\0\2\1\0\0", 8));
}

TEST_F(PresenceTest, OnlySocketThreeListeningIsTheOneUsedAndGetsHandshakeThenActivity) {
  // Sockets 0 to 2 are absent, so the cycle must try further indexes until it finds 3.
  PresenceStandIn chat(socket(3), PresenceStandIn::Mode::Answer);
  presence_cycle(slot_, config_);
  ASSERT_TRUE(slot_.connection.has_value());
  presence_cycle(slot_, config_);  // connected: the activity again
  slot_.connection.reset();        // lets the stand-in see the end

  // Waits at most 200 times 5 ms, about a second, and stops early once the handshake and both
  // activities are in.
  for (int i = 0; i < 200 && chat.frames().size() < 3; ++i) ::usleep(5000);
  const auto frames = chat.frames();
  ASSERT_EQ(frames.size(), 3U);
  EXPECT_EQ(frames[0].opcode, 0U);
  EXPECT_EQ(frames[0].payload, handshake_payload(config_.application_id));
  EXPECT_EQ(frames[1].opcode, 1U);
  EXPECT_EQ(frames[2].opcode, 1U);

  auto first = nlohmann::json::parse(frames[1].payload);
  auto second = nlohmann::json::parse(frames[2].payload);
  const std::regex uuid4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  for (const auto* a : {&first, &second})
    EXPECT_TRUE(std::regex_match((*a)["nonce"].get<std::string>(), uuid4)) << (*a)["nonce"];
  // The nonce must be new for each send. It is erased afterwards so that the rest of the two
  // messages can be compared whole.
  EXPECT_NE(first["nonce"], second["nonce"]);
  first.erase("nonce");
  second.erase("nonce");
  EXPECT_EQ(first, second);
  // Field for field, keys in byte order at every level.
  EXPECT_EQ(frames[1].payload.substr(0, frames[1].payload.find("\"nonce\"")),
            R"({"args":{"activity":{"assets":{"large_image":"zentavrill_logo","large_text":"Zentavrill"},)"
            R"("buttons":[{"label":"Visit Zentavrill","url":"https://site.example"},)"
            R"({"label":"Visit Chat","url":"https://chat.example/invite"}],"type":3},"pid":4242},)"
            R"("cmd":"SET_ACTIVITY",)");
}

TEST_F(PresenceTest, NoListenerEndsTheCycleEmpty) {
  presence_cycle(slot_, config_);
  EXPECT_FALSE(slot_.connection.has_value());
}

TEST_F(PresenceTest, AChatClientThatQuitsIsDroppedAndReconnectedWhenBack) {
  {
    PresenceStandIn chat(socket(0), PresenceStandIn::Mode::Answer);
    presence_cycle(slot_, config_);
    ASSERT_TRUE(slot_.connection.has_value());
  }
  presence_cycle(slot_, config_);  // the send fails: close attempted, slot emptied
  EXPECT_FALSE(slot_.connection.has_value());

  PresenceStandIn back(socket(0), PresenceStandIn::Mode::Answer);
  presence_cycle(slot_, config_);
  EXPECT_TRUE(slot_.connection.has_value());
  slot_.connection.reset();
  for (int i = 0; i < 200 && back.frames().size() < 2; ++i) ::usleep(5000);
  // A fresh connection starts over with a handshake, followed by one activity from the same cycle.
  ASSERT_EQ(back.frames().size(), 2U);
  EXPECT_EQ(back.frames()[0].opcode, 0U);
}

TEST_F(PresenceTest, ASilentPeerEndsTheCycleAtTheDeadlineAndTheNextCycleTriesAgain) {
  config_.io_deadline = std::chrono::milliseconds(100);
  PresenceStandIn chat(socket(0), PresenceStandIn::Mode::SilentAfterAccept);
  presence_cycle(slot_, config_);
  EXPECT_FALSE(slot_.connection.has_value());
  presence_cycle(slot_, config_);
  EXPECT_FALSE(slot_.connection.has_value());
  // The stand-in serves one connection at a time; the second waits queued.
  EXPECT_EQ(chat.accepted(), 1);
}

TEST_F(PresenceTest, APeerThatHangsUpAfterTheHandshakeIsDroppedAndTriedAgain) {
  PresenceStandIn chat(socket(0), PresenceStandIn::Mode::CloseAfterHandshake);
  // Whether the first activity still reaches the closing peer is a race; the
  // hang-up is seen by the next send at the latest.
  presence_cycle(slot_, config_);
  // Does not run at all if the first cycle already noticed the hang-up and emptied the slot.
  for (int i = 0; i < 100 && slot_.connection; ++i) {
    ::usleep(10000);
    presence_cycle(slot_, config_);
  }
  EXPECT_FALSE(slot_.connection.has_value());
  presence_cycle(slot_, config_);
  for (int i = 0; i < 200 && chat.accepted() < 2; ++i) ::usleep(5000);
  EXPECT_GE(chat.accepted(), 2);
}

TEST_F(PresenceTest, TheLoopWaitsItsCycleTimeThroughTheSleeper) {
  PresenceStandIn chat(socket(0), PresenceStandIn::Mode::Answer);
  int sleeps = 0;
  // The loop has no other exit here, so the second sleep throws. By then two cycles have run,
  // which gives one handshake and two activities.
  config_.sleep = [&](std::chrono::milliseconds d) {
    EXPECT_EQ(d, std::chrono::milliseconds(30000));
    if (++sleeps == 2) throw std::runtime_error("stop");
  };
  EXPECT_THROW(run_chat_presence(config_), std::runtime_error);
  EXPECT_EQ(sleeps, 2);
  PRESENCE_CONNECTION().connection.reset();
  for (int i = 0; i < 200 && chat.frames().size() < 3; ++i) ::usleep(5000);
  EXPECT_EQ(chat.frames().size(), 3U);
}

}  // namespace
}  // namespace zr::app::presence
