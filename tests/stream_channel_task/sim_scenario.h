#pragma once
// The simulator scenario of the channel task's tests: one market and one user
// order message, for the credentials given.

#include <nlohmann/json.hpp>

#include <string>

namespace zr::streams::testing {

struct SimCredentials {
  std::string api_key, secret, passphrase;
};

// One market (tokens t1 and t2) that moves every `walk_ms` (0: never), and
// one user order message of `owner` right after the user channel's auth.
inline nlohmann::json channel_scenario(nlohmann::json knobs, int walk_ms, const SimCredentials& c,
                                       const std::string& owner) {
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
          {"user_messages",
           {{{"at_ms", 0},
             {"message",
              {{"event_type", "order"}, {"id", "o1"}, {"market", "0xc1"}, {"asset_id", "t1"}, {"owner", owner}}}}}},
          {"knobs", std::move(knobs)}};
}

}  // namespace zr::streams::testing
