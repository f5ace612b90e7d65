/*
 * Checks the functions that turn monitor records and window geometry into answers for a page, and
 * a page's positions and sizes into logical units. Two helpers build the inputs, and the tests
 * compare the results as parsed JSON, monitor names or number pairs.
 */
#include "shell/plugins/window_answers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zr::plugins {
namespace {

using platform::MonitorRecord;

// Only the horizontal place, width, scale, name and primary flag vary; the height is 1080, and the
// work area leaves out the top 30 rows, so 30 + 1050 = 1080. A null name leaves the record's name
// unset, which the JSON test expects as null.
MonitorRecord monitor(const char* name, int x, unsigned width, double scale = 1, bool primary = false) {
  MonitorRecord m;
  if (name) m.name = name;
  m.x = x;
  m.width = width;
  m.height = 1080;
  m.work_x = x;
  m.work_y = 30;
  m.work_width = width;
  m.work_height = 1050;
  m.scale = scale;
  m.primary = primary;
  return m;
}

shell::WindowGeometry window_at(int x, int y, unsigned width, unsigned height) {
  shell::WindowGeometry g;
  g.x = x;
  g.y = y;
  g.width = width;
  g.height = height;
  return g;
}

TEST(MonitorAnswers, KeepTheServersNamesRectanglesAndScaleInThePagesShape) {
  const std::vector<MonitorRecord> monitors = {monitor("DP-1", 0, 3840, 2), monitor(nullptr, 3840, 1920)};
  EXPECT_EQ(monitors_json(monitors), json::Value::parse(R"([
    {"name": "DP-1", "position": {"x": 0, "y": 0}, "size": {"width": 3840, "height": 1080},
     "workArea": {"position": {"x": 0, "y": 30}, "size": {"width": 3840, "height": 1050}}, "scaleFactor": 2.0},
    {"name": null, "position": {"x": 3840, "y": 0}, "size": {"width": 1920, "height": 1080},
     "workArea": {"position": {"x": 3840, "y": 30}, "size": {"width": 1920, "height": 1050}}, "scaleFactor": 1.0}
  ])"));
  EXPECT_EQ(monitors_json({}), json::Value::array());
}

TEST(MonitorAnswers, AWindowIsOnTheMonitorOfItsCentreElseTheNearest) {
  const std::vector<MonitorRecord> monitors = {monitor("DP-1", 0, 1920), monitor("HDMI-1", 1920, 1920)};
  struct Case {
    const char* what;
    shell::WindowGeometry window;
    std::optional<std::string> want;
  };
  // The centre decides: 1500 + 900 / 2 = 1950 is past the seam at 1920, and 1520 + 800 / 2 = 1920
  // is the first column of the right monitor. The last two centres lie on neither monitor, so the
  // nearer one is chosen, such as DP-1 for a centre at x = -2600.
  const Case cases[] = {
      {"mostly on the left, centre on the right", window_at(1500, 100, 900, 600), "HDMI-1"},
      {"centre on the seam belongs to the right", window_at(1520, 100, 800, 600), "HDMI-1"},
      {"wholly on the left", window_at(100, 100, 800, 600), "DP-1"},
      {"below both, nearer the right", window_at(2500, 2000, 800, 600), "HDMI-1"},
      {"left of both", window_at(-3000, 100, 800, 600), "DP-1"},
  };
  for (const auto& c : cases) {
    const auto* m = monitor_of_window(monitors, c.window);
    ASSERT_TRUE(m) << c.what;
    EXPECT_EQ(m->name, c.want) << c.what;
  }
  EXPECT_EQ(monitor_of_window({}, window_at(0, 0, 10, 10)), nullptr);
}

TEST(MonitorAnswers, PrimaryIsTheServersElseTheFirst) {
  const std::vector<MonitorRecord> flagged = {monitor("DP-1", 0, 1920), monitor("HDMI-1", 1920, 1920, 1, true)};
  EXPECT_EQ(primary_monitor(flagged)->name, "HDMI-1");
  const std::vector<MonitorRecord> none = {monitor("DP-1", 0, 1920), monitor("HDMI-1", 1920, 1920)};
  EXPECT_EQ(primary_monitor(none)->name, "DP-1");
  EXPECT_EQ(primary_monitor({}), nullptr);
  // A point lookup has no nearest fallback: x = 1920 is on the second monitor, and x = 5000 finds
  // none.
  EXPECT_EQ(monitor_at(none, 1920, 5)->name, "HDMI-1");
  EXPECT_EQ(monitor_at(none, 5000, 5), nullptr);
}

TEST(WindowUnits, PhysicalIsDividedByTheScaleAndRoundedLogicalIsKept) {
  struct Case {
    const char* args;
    int scale;
    std::pair<int, int> want;
  };
  // Physical values are divided by the scale and then rounded: 301 / 2 = 150.5 becomes 151 and -3
  // / 2 = -1.5 becomes -2. Logical values are rounded but not divided, a missing unit counts as
  // physical, and a scale of 0 acts as 1.
  const Case cases[] = {
      {R"({"value": {"x": 2120, "y": 120}, "unit": "physical"})", 2, {1060, 60}},
      {R"({"value": {"x": 301, "y": -3}, "unit": "physical"})", 2, {151, -2}},  // halves away from zero
      {R"({"value": {"x": 2120, "y": 120}})", 2, {1060, 60}},                   // the shell's reading
      {R"({"value": {"x": 1060, "y": 60}, "unit": "logical"})", 2, {1060, 60}},
      {R"({"value": {"x": 10.4, "y": 10.6}, "unit": "logical"})", 2, {10, 11}},
      {R"({"value": {"x": 300, "y": 200}, "unit": "physical"})", 0, {300, 200}},  // an unusable scale is 1
  };
  for (const auto& c : cases) {
    const auto got = logical_pair_arg(json::Value::parse(c.args), "x", "y", c.scale, "set_position");
    ASSERT_TRUE(got) << c.args << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.args;
  }
  const auto sized =
      logical_pair_arg(json::Value::parse(R"({"value": {"width": 1601, "height": 1200}, "unit": "physical"})"), "width",
                       "height", 2, "set_size");
  ASSERT_TRUE(sized);
  EXPECT_EQ(*sized, std::pair(801, 600));
}

TEST(WindowUnits, RefuseAnUnknownUnitOrAMissingNumber) {
  // In turn: an unknown unit, a missing number, a number given as text, and a list in place of an
  // object. The error has to name the command that was passed in.
  for (const char* args : {R"({"value": {"x": 1, "y": 2}, "unit": "device"})", R"({"value": {"x": 1}})",
                           R"({"value": {"x": "1", "y": 2}})", R"({"value": [1, 2]})"}) {
    const auto got = logical_pair_arg(json::Value::parse(args), "x", "y", 1, "set_position");
    ASSERT_FALSE(got) << args;
    EXPECT_NE(got.error().find("set_position"), std::string::npos) << got.error();
  }
}

}  // namespace
}  // namespace zr::plugins
