#pragma once
// The simulator scenario of the channel task's tests: one market and one
// resting order of the credentials given, which the control port's crowd
// fill turns into user-channel events.

#include <nlohmann/json.hpp>

#include <string>

namespace zr::streams::testing {

struct SimCredentials {
  std::string api_key, secret, passphrase;
};

inline constexpr const char* kSeedOrder = "o1";

// One market (tokens t1 and t2) that moves every `walk_ms` (0: never), and
// the order `kSeedOrder` of `c`'s key resting on it: a BUY of 10 yes at 0.40.
inline nlohmann::json channel_scenario(nlohmann::json knobs, int walk_ms, const SimCredentials& c) {
  using nlohmann::json;
  return {{"seed", 3},
          {"clock_start_ms", 1765800000000},
          {"step_ms", 1000},
          {"walk_interval_ms", walk_ms},
          {"credentials", {{{"apiKey", c.api_key}, {"secret", c.secret}, {"passphrase", c.passphrase}}}},
          {"events",
           {{{"id", "e1"},
             {"title", "Alder vs. Birch"},
             {"slug", "alder-birch"},
             {"markets",
              {{{"conditionId", "0xc1"},
                {"question", "Will Alder win?"},
                {"outcomes", {"Yes", "No"}},
                {"tokens", {"t1", "t2"}},
                {"mid", 0.45}}}}}}},
          {"orders",
           {{{"id", kSeedOrder},
             {"owner", c.api_key},
             {"market", "0xc1"},
             {"asset_id", "t1"},
             {"side", "BUY"},
             {"price", 0.4},
             {"size", 10}}}},
          {"knobs", std::move(knobs)}};
}

}  // namespace zr::streams::testing
