/*
 * Checks the step from a raw rectangle or monitor record to the screen and place it yields. Two
 * tests run tables from shared vectors, so their expected numbers live outside this code; the
 * others use literal lists for odd input such as NaN, missing names and empty work areas. The
 * snapshot of an arrangement and the lookup of a screen name through an index mapping are covered
 * as well.
 */
#include "window_slots/screen_choice.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "vectors.h"
#include "window_slots/slot_order.h"

namespace zr::window_slots {
namespace {

using testing::vectors;

// Each case must carry the key, with null for no preference: operator[] on a const json cannot add
// a missing key, and reading one is undefined.
std::optional<std::size_t> preferred_of(const nlohmann::json& c) {
  if (c["preferred"].is_null()) return std::nullopt;
  return c["preferred"].get<std::size_t>();
}

TEST(ScreenChoice, ScreenForRectFromVectorFile) {
  for (const auto& c : vectors().at("screen_for_rect")) {
    const auto screens = testing::screen_infos(c["screens"]);
    const auto hit = screen_for_rect(testing::rect(c["rect"]), screens, testing::number(c["scale"]), preferred_of(c));
    const std::string name = c["case"].get<std::string>();
    if (c["hit"].is_null()) {
      EXPECT_FALSE(hit.has_value()) << name;
      continue;
    }
    // Stops before hit is dereferenced, which also ends the remaining cases of the table.
    ASSERT_TRUE(hit.has_value()) << name;
    EXPECT_EQ(hit->index, c["hit"][0].get<std::size_t>()) << name;
    // Compared without tolerance, so even a reordered floating-point sum can show up here.
    EXPECT_EQ(hit->overlap, c["hit"][1].get<double>()) << name;
  }
}

TEST(ScreenChoice, PlaceFromRectFromVectorFile) {
  for (const auto& c : vectors().at("place_from_rect")) {
    const auto screens = testing::screen_infos(c["screens"]);
    const SlotPlace got =
        place_from_rect(testing::rect(c["rect"]), testing::number(c["scale"]), screens, preferred_of(c));
    EXPECT_TRUE(places_equal(got, testing::place(c["place"]))) << c["case"].get<std::string>();
  }
}

TEST(ScreenChoice, NonFiniteRectangleStillPicksAScreen) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<ScreenInfo> two{{"A", 0, 0, 100, 100, 1, 0, 0, 100, 100},
                                    {"B", 100, 0, 100, 100, 1, 100, 0, 100, 100}};
  const auto hit = screen_for_rect({nan, 0, 100, 100}, two, 1, std::nullopt);
  ASSERT_TRUE(hit.has_value());
  // Which of the two screens wins is left open; the index must be usable and the overlap 0 rather
  // than NaN.
  EXPECT_LT(hit->index, two.size());
  EXPECT_EQ(hit->overlap, 0);
}

TEST(MonitorRecords, BecomeScreenInfos) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A work area with no width or no height gives way to the whole monitor, and a scale of 0 or NaN
  // becomes 1. BIG holds 32-bit extremes, which a double represents exactly, so they must arrive
  // without wrapping.
  const MonitorRecord monitors[] = {
      {"DISPLAY1", 1920, 1080, -1920, 0, -1920, 0, 1920, 1040, 1.25},
      {"", 2560, 1440, 0, 0, 5, 5, 0, 1400, 0},      // empty name, empty work area, scale 0
      {std::nullopt, 0, 1080, 0, 0, 0, 0, 0, 0, 1},  // no width: dropped
      {"DISPLAY3", 800, 600, 2560, 0, 2560, 0, 800, 0, nan},
      {"DISPLAY4", 800, 0, 0, 0, 0, 0, 800, 600, 1},  // no height: dropped
      {"BIG", 4294967295u, 4294967295u, -2147483647 - 1, 2147483647, 0, 0, 1, 1, 2},
  };
  const std::vector<ScreenInfo> want{
      {"DISPLAY1", -1920, 0, 1920, 1080, 1.25, -1920, 0, 1920, 1040},
      {std::nullopt, 0, 0, 2560, 1440, 1, 0, 0, 2560, 1440},
      {"DISPLAY3", 2560, 0, 800, 600, 1, 2560, 0, 800, 600},
      {"BIG", -2147483648.0, 2147483647.0, 4294967295.0, 4294967295.0, 2, 0, 0, 1, 1},
  };
  // NaN never equals itself, so a NaN scale that slipped through would fail the comparison.
  const auto fields = [](const ScreenInfo& s) {
    return std::tuple(s.name, s.x, s.y, s.width, s.height, s.scale, s.work_x, s.work_y, s.work_width, s.work_height);
  };
  const auto got = screen_infos_from_monitors(monitors);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(fields(got[i]), fields(want[i])) << i;
}

TEST(MonitorRecords, ArrangementNeedsTwoScreensAndDropsTheWorkArea) {
  const std::vector<ScreenInfo> screens{{"B", 1920, 0, 2560, 1440, 1.5, 1920, 0, 2560, 1400},
                                        {std::nullopt, 0, 0, 1920, 1080, 1, 0, 40, 1920, 1040}};
  EXPECT_FALSE(snapshot_arrangement({}).has_value());
  EXPECT_FALSE(snapshot_arrangement(std::span(screens).first(1)).has_value());
  // The screens keep their order, B first although it stands to the right, and the unnamed one
  // stays in the list.
  const auto arrangement = snapshot_arrangement(screens);
  ASSERT_TRUE(arrangement.has_value());
  EXPECT_TRUE(screen_lists_equal(
      *arrangement, std::vector<ScreenDesc>{{"B", 1920, 0, 2560, 1440, 1.5}, {std::nullopt, 0, 0, 1920, 1080, 1}}));
}

TEST(MappedScreenName, NamesOnlyAMappedNamedScreen) {
  const std::vector<ScreenInfo> screens{
      {"A", 0, 0, 1, 1, 1, 0, 0, 1, 1}, {std::nullopt, 1, 0, 1, 1, 1, 1, 0, 1, 1}, {"", 2, 0, 1, 1, 1, 2, 0, 1, 1}};
  // Each entry leads from an index to a live screen. Index 2 reaches A; 0 and 3 reach screens with
  // an empty or missing name, 1 is unmapped, 4 points past the screens, and 5 lies past the
  // mapping itself.
  const std::vector<std::optional<std::size_t>> mapping{2, std::nullopt, 0, 1, 7};
  const std::optional<std::string> want[] = {std::nullopt, std::nullopt, "A", std::nullopt, std::nullopt, std::nullopt};
  for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(mapped_screen_name(mapping, screens, i), want[i]) << i;
}

}  // namespace
}  // namespace zr::window_slots
