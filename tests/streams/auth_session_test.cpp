/*
 * Tests storing, replacing and clearing the stream credentials in a GuardedRegistry. stored()
 * copies the session out under the registry's lock for comparison, and a test hook shows the bytes
 * of a retired session at the point of its release.
 */
#include "streams/auth_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace zr::streams;

// A plain copy of the three texts, with a defaulted comparison so that a whole session can be
// checked in one expectation.
struct Stored {
  std::string key, secret, passphrase;
  bool operator==(const Stored&) const = default;
};

std::optional<Stored> stored(GuardedRegistry& registry) {
  return registry.with([](const StreamRegistry& r) -> std::optional<Stored> {
    if (!r.auth_session) return std::nullopt;
    return Stored{std::string(r.auth_session->api_key.view()), std::string(r.auth_session->secret.view()),
                  std::string(r.auth_session->passphrase.view())};
  });
}

class AuthSession : public ::testing::Test {
 protected:
  // A hook may refer to a test's local variables, so it is removed here, before the registry
  // member is destroyed and could retire a session.
  void TearDown() override { test_access::set_retired_session_hook({}); }
  GuardedRegistry registry;
};

using stream_auth_session = AuthSession;

TEST_F(stream_auth_session, SetTrimsUnicodeWhiteSpaceAndRefusesBlankKeepingTheOldSession) {
  // No-break, em and ideographic spaces and the newline are trimmed at the ends, while the space
  // inside the secret stays.
  auto set = set_ridivedaza_auth_session(registry, "\u00a0key", "sec ret\n", "\u2003pass\u3000");
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(*set, "Ridivedaza auth session stored.");
  EXPECT_EQ(stored(registry), (Stored{"key", "sec ret", "pass"}));

  // Each round leaves one field blank: spaces, an empty text, then a tab with U+0085, which also
  // counts as white space.
  for (auto [k, s, p] : {std::array<const char*, 3>{"   ", "s", "p"}, {"k", "", "p"}, {"k", "s", "\t\u0085"}}) {
    auto refused = set_ridivedaza_auth_session(registry, k, s, p);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Ridivedaza auth session requires api key, secret, and passphrase.");
  }
  EXPECT_EQ(stored(registry), (Stored{"key", "sec ret", "pass"}));
}

TEST_F(stream_auth_session, ReplacedAndClearedTextsAreWipedBeforeRelease) {
  std::vector<std::vector<char>> retired;
  test_access::set_retired_session_hook([&](auto key, auto secret, auto passphrase) {
    // The bytes are copied because the storage behind them is released after the hook returns.
    for (auto bytes : {key, secret, passphrase}) retired.emplace_back(bytes.begin(), bytes.end());
  });
  ASSERT_TRUE(set_ridivedaza_auth_session(registry, "key-one", "secret-one", "pass-one").ok());
  // The first set replaces nothing, so nothing is retired.
  EXPECT_TRUE(retired.empty());
  ASSERT_TRUE(set_ridivedaza_auth_session(registry, "key-two", "secret-two", "pass-two").ok());
  EXPECT_EQ(stored(registry), (Stored{"key-two", "secret-two", "pass-two"}));
  ASSERT_TRUE(clear_ridivedaza_auth_session(registry).ok());

  // Two sessions were retired, one replaced and one cleared, with three texts each.
  ASSERT_EQ(retired.size(), 6u);
  const std::size_t lengths[] = {7, 10, 8, 7, 10, 8};
  for (std::size_t i = 0; i < retired.size(); ++i) {
    // The full lengths, such as 7 for key-one, show that the bytes were zeroed in place and not
    // just cut off before the hook ran.
    EXPECT_EQ(retired[i].size(), lengths[i]);
    EXPECT_TRUE(std::all_of(retired[i].begin(), retired[i].end(), [](char c) { return c == 0; })) << i;
  }
}

}  // namespace
