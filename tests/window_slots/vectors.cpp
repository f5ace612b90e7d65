#include "vectors.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

#include "common/json.h"

namespace zr::window_slots::testing {

const nlohmann::json& vectors() {
  static const nlohmann::json file = [] {
    std::ifstream in(SLOT_KEY_VECTORS, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = zr::json::parse_strict(text.str());
    if (!parsed) {
      ADD_FAILURE() << SLOT_KEY_VECTORS << ": " << parsed.error();
      return nlohmann::json::object();
    }
    return std::move(*parsed);
  }();
  return file;
}

double number(const nlohmann::json& j) {
  if (j.is_string()) {
    const auto text = j.get<std::string>();
    if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (text == "Infinity") return std::numeric_limits<double>::infinity();
    if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
    ADD_FAILURE() << "not a number: " << text;
  }
  return j.get<double>();
}

std::optional<std::string> name(const nlohmann::json& j) {
  if (!j.contains("name") || j["name"].is_null()) return std::nullopt;
  return j["name"].get<std::string>();
}

ScreenDesc screen_desc(const nlohmann::json& j) {
  return {name(j),
          number(j["x"]),
          number(j["y"]),
          number(j["width"]),
          number(j["height"]),
          j.contains("scale") ? number(j["scale"]) : 1.0};
}

ScreenInfo screen_info(const nlohmann::json& j) {
  const ScreenDesc d = screen_desc(j);
  ScreenInfo s{d.name, d.x, d.y, d.width, d.height, d.scale, d.x, d.y, d.width, d.height};
  if (j.contains("work")) {
    const Rect w = rect(j["work"]);
    s.work_x = w.x;
    s.work_y = w.y;
    s.work_width = w.width;
    s.work_height = w.height;
  }
  return s;
}

std::vector<ScreenInfo> screen_infos(const nlohmann::json& j) {
  std::vector<ScreenInfo> out;
  for (const auto& s : j) out.push_back(screen_info(s));
  return out;
}

SlotPlace place(const nlohmann::json& j) {
  const auto num = [&](const char* key, double fallback) { return j.contains(key) ? number(j[key]) : fallback; };
  SlotPlace p;
  p.x = num("x", 0);
  p.y = num("y", 0);
  p.width = num("width", 800);
  p.height = num("height", 600);
  p.scale = num("scale", 1);
  p.maximized = j.value("maximized", false);
  if (j.contains("screen")) p.screen = screen_desc(j["screen"]);
  if (j.contains("dx")) p.dx = number(j["dx"]);
  if (j.contains("dy")) p.dy = number(j["dy"]);
  p.layout = j.value("layout", std::string());
  if (j.contains("arrangement")) {
    p.arrangement.emplace();
    for (const auto& s : j["arrangement"]) p.arrangement->push_back(screen_desc(s));
  }
  p.at = num("at", 0);
  return p;
}

std::vector<SlotPlace> places(const nlohmann::json& j) {
  std::vector<SlotPlace> out;
  for (const auto& p : j) out.push_back(place(p));
  return out;
}

Rect rect(const nlohmann::json& j) { return {number(j[0]), number(j[1]), number(j[2]), number(j[3])}; }

}  // namespace zr::window_slots::testing
