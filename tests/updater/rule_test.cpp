/*
 * Checks how a release is judged new enough to offer: version texts are read as three numbers,
 * with 0 for a piece that cannot be used, and two such texts are then compared.
 */
#include <gtest/gtest.h>

#include <string>

#include "main/updater_rule.h"

namespace zr::updater {
namespace {

struct ParseCase {
  std::string text;
  VersionTriple want;
};

// A piece ends at "-" or "+", so "52-beta" gives 52, and pieces after the third are ignored.
// 18446744073709551615 is the largest value 64 bits hold; one more no longer fits and reads as 0.
TEST(UpdaterRule, ReadsVersionTextsAsTriples) {
  const ParseCase cases[] = {
      {"2.0.51", {2, 0, 51}},
      {"2.0", {2, 0, 0}},
      {"v2.0.51", {0, 0, 51}},  // the first piece is not a number
      {" 2 . 0 . 51 ", {2, 0, 51}},
      {"2.0.51.9", {2, 0, 51}},
      {"2.0.52-beta.1", {2, 0, 52}},
      {"2.0.52+build.7", {2, 0, 52}},
      {"2.0.52+build-7", {2, 0, 52}},
      {"2.123456789012345678901.3", {2, 0, 3}},  // 21 digits do not fit
      {"2.18446744073709551615.1", {2, 18446744073709551615ULL, 1}},
      {"2.18446744073709551616.1", {2, 0, 1}},
      {"", {0, 0, 0}},
      {"2..5", {2, 0, 5}},
      {"2.x.5", {2, 0, 5}},
  };
  for (const auto& c : cases) {
    const auto got = parse_version_triple(c.text);
    EXPECT_EQ(got, c.want) << '"' << c.text << "\" gave " << got.major << '.' << got.minor << '.' << got.patch;
  }
}

struct CompareCase {
  std::string running, release;
  bool offered;
};

// Numbers are compared and not text, so 2.0.9 is older than 2.0.51. "v2.0.60" reads as 0.0.60 and
// is never newer. 1.9.9 shows the floor: 2.0.50 is newer but not offered, 2.0.51 is.
TEST(UpdaterRule, OffersOnlyStrictlyNewerReleasesAboveTheFloor) {
  const CompareCase cases[] = {
      {"2.0.51", "2.0.51", false},        {"2.0.51", "2.0.52", true},         {"2.0.51", "2.1.0", true},
      {"2.0.51", "3.0.0", true},          {"2.0.51", "2.0.50", false},        {"2.0.51", "2.0.52-beta.1", true},
      {"2.0.51", "2.0.52+build.7", true}, {"2.0.51", "2.0.51-hotfix", false}, {"2.0.51", "v2.0.60", false},
      {"1.9.9", "2.0.50", false},         {"1.9.9", "2.0.51", true},          {"2.0.51", "2.0.9", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compare_update_version(c.running, c.release), c.offered) << c.running << " -> " << c.release;
}

}  // namespace
}  // namespace zr::updater
