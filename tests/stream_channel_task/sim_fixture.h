#pragma once
// The channel task against a run of the exchange simulator, started on free
// ports with the knobs of each case and stopped after it.

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "exchange_sim/sim_client.h"
#include "fixture.h"
#include "launcher.h"
#include "sim_scenario.h"

namespace zr::streams::testing {

inline constexpr const char* kMarketSubscribe =
    R"({"assets_ids":["t1","t2"],"custom_feature_enabled":false,"type":"market"})";
inline const std::string kApiKey = "sim-key-0001";
inline const std::string kSecret = "Sec9zq1W88LpMx0e";
inline const std::string kPassphrase = "Pq7r-Ww2x-Kk5y";

inline std::string user_subscribe() {
  return R"({"auth":{"apiKey":")" + kApiKey + R"(","passphrase":")" + kPassphrase + R"(","secret":")" + kSecret +
         R"("},"markets":["0xc1"],"type":"user"})";
}

class SimChannelTest : public ChannelTaskTest {
 protected:
  // A list, not a JSON value: clang reads a braced single knob as that knob
  // itself where GCC makes a one-element array of it.
  void start_sim(const std::vector<nlohmann::json>& knobs, int walk_ms = 0) {
    std::string error;
    sim = sim::SimProcess::start(
        ZR_SIM_BINARY, channel_scenario(nlohmann::json(knobs), walk_ms, {kApiKey, kSecret, kPassphrase}), &error);
    ASSERT_TRUE(sim) << error;
    ASSERT_TRUE(ws_connect::add_trusted_ca(sim->ca_pem()).ok());
  }
  std::string sim_url(const std::string& path = "/ws/market") const {
    return "wss://127.0.0.1:" + std::to_string(sim->ports().ws) + path;
  }
  // A call on the simulator's control port; its JSON answer.
  nlohmann::json control(const std::string& method, const std::string& target, const std::string& body = {}) const {
    return sim::testing::https(sim->ports().control, method, target, sim->ca_pem(), body).json();
  }

  // Once the simulator has accepted `auths` user subscribes in all, the
  // crowd takes one share of the resting order: a trade and an order update
  // for its owner on the user channel.
  void crowd_fill_once_heard(long auths) const {
    for (int i = 0; i < 500 && control("GET", "/stats").value("user_auths", 0L) < auths; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(control("GET", "/stats").value("user_auths", 0L), auths);
    const nlohmann::json fill = {{"order", kSeedOrder}, {"shares", 1}};
    ASSERT_EQ(control("POST", "/crowd-fill", fill.dump()).value("status", ""), "LIVE") << "still resting";
  }

  ~SimChannelTest() override {
    stop();
    wait_done();
  }

  std::unique_ptr<sim::SimProcess> sim;
};

}  // namespace zr::streams::testing
