/*
 * Builds the JSON answers about monitors, finds the monitor that belongs to a window or a point,
 * and turns a pair of numbers sent by the page into whole logical pixels. The lookups share one
 * containment test and work in doubles. They return pointers into the caller's span, so a result
 * lives only as long as those records. Nothing here keeps state or calls the toolkit.
 */
#include "shell/plugins/window_answers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace zr::plugins {

namespace {

json::Value xy(std::int64_t x, std::int64_t y) { return {{"x", x}, {"y", y}}; }
json::Value wh(std::int64_t w, std::int64_t h) { return {{"width", w}, {"height", h}}; }

// The right and bottom edges are exclusive, so of two monitors meeting at x = 1920 only the right
// one holds that column.
bool holds(const platform::MonitorRecord& m, double x, double y) {
  return x >= m.x && y >= m.y && x < double(m.x) + m.width && y < double(m.y) + m.height;
}

// From the point to the nearest point of the monitor; 0 inside.
double distance(const platform::MonitorRecord& m, double x, double y) {
  // At most one outer term is positive: for a monitor spanning 0 to 1920, x = 2000 gives
  // max(-2000, 0, 80) = 80.
  const double dx = std::max({double(m.x) - x, 0.0, x - (double(m.x) + m.width)});
  const double dy = std::max({double(m.y) - y, 0.0, y - (double(m.y) + m.height)});
  return std::hypot(dx, dy);
}

}  // namespace

json::Value monitor_json(const platform::MonitorRecord& m) {
  // A monitor without a name still gets the key, with an explicit null.
  return {{"name", m.name ? json::Value(*m.name) : json::Value(nullptr)},
          {"position", xy(m.x, m.y)},
          {"size", wh(m.width, m.height)},
          {"workArea", {{"position", xy(m.work_x, m.work_y)}, {"size", wh(m.work_width, m.work_height)}}},
          {"scaleFactor", m.scale}};
}

json::Value monitors_json(std::span<const platform::MonitorRecord> monitors) {
  json::Value out = json::Value::array();
  for (const auto& m : monitors) out.push_back(monitor_json(m));
  return out;
}

const platform::MonitorRecord* monitor_of_window(std::span<const platform::MonitorRecord> monitors,
                                                 const shell::WindowGeometry& window) {
  const double cx = double(window.x) + window.width / 2.0;
  const double cy = double(window.y) + window.height / 2.0;
  const platform::MonitorRecord* best = nullptr;
  double best_distance = std::numeric_limits<double>::infinity();
  for (const auto& m : monitors) {
    if (holds(m, cx, cy)) return &m;
    // Reached only while no monitor has held the centre, for instance when the window is dragged
    // mostly off screen. The strict comparison keeps the earlier of two equally near monitors.
    if (const double d = distance(m, cx, cy); d < best_distance) {
      best = &m;
      best_distance = d;
    }
  }
  return best;
}

const platform::MonitorRecord* primary_monitor(std::span<const platform::MonitorRecord> monitors) {
  for (const auto& m : monitors)
    if (m.primary) return &m;
  return monitors.empty() ? nullptr : &monitors.front();
}

const platform::MonitorRecord* monitor_at(std::span<const platform::MonitorRecord> monitors, double x, double y) {
  for (const auto& m : monitors)
    if (holds(m, x, y)) return &m;
  return nullptr;
}

Result<std::pair<int, int>> logical_pair_arg(const json::Value& args, const char* a, const char* b, int scale,
                                             std::string_view command) {
  // Only the pair may be nested under `value`; `unit` is read from the outer arguments in both
  // forms.
  const json::Value& v = args.contains("value") ? args["value"] : args;
  // NaN has to be refused here, because the clamp below would let it through to the rounding.
  if (!v.is_object() || !v.contains(a) || !v.contains(b) || !v[a].is_number() || !v[b].is_number() ||
      !std::isfinite(v[a].get<double>()) || !std::isfinite(v[b].get<double>()))
    return fail("invalid args `value` for command `" + std::string(command) + "`: expected {" + a + ", " + b + "}");
  bool physical = true;
  if (const auto unit = args.find("unit"); unit != args.end() && !unit->is_null()) {
    if (*unit == "logical")
      physical = false;
    else if (*unit != "physical")
      return fail("invalid args `unit` for command `" + std::string(command) +
                  "`: expected \"physical\" or \"logical\"");
  }
  // A scale below 1 counts as 1, which also rules out a division by zero.
  const double divisor = physical ? std::max(scale, 1) : 1;
  // Halves away from zero, as the window slots read places back.
  const auto convert = [&](double value) {
    // The clamp keeps the result within a 32-bit int, so the cast can't overflow. At scale 2, 301
    // becomes 150.5 and then 151, and -301 becomes -151.
    return static_cast<int>(std::lround(std::clamp(value / divisor, -1e9, 1e9)));
  };
  return std::pair{convert(v[a].get<double>()), convert(v[b].get<double>())};
}

}  // namespace zr::plugins
