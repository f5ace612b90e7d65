#pragma once
// A capture port over plain data, shared by the capture, record and monitor
// watch tests.

#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "slot_fixtures.h"
#include "window_slots/place_capture.h"

namespace zr::window_slots::fixtures {

// Windows and monitors as plain data. Every query checks, from another
// thread, that the data lock is free: a query under it fails the test.
class FakeWindows final : public CapturePort {
 public:
  explicit FakeWindows(WindowSlots& slots) : slots_(slots) {}

  std::optional<shell::WindowGeometry> window_geometry(std::string_view label) override {
    check_unlocked();
    ++asked[std::string(label)];
    auto it = windows.find(std::string(label));
    if (it == windows.end()) return std::nullopt;
    return it->second;
  }
  std::vector<ScreenInfo> window_monitors(std::string_view) override {
    check_unlocked();
    return monitors;
  }
  bool is_window_closing(std::string_view label) override { return closing.contains(std::string(label)); }
  std::vector<std::string> window_labels() override {
    check_unlocked();
    std::vector<std::string> out;
    for (const auto& w : windows) out.push_back(w.first);
    return out;
  }

  std::map<std::string, std::optional<shell::WindowGeometry>> windows;
  std::vector<ScreenInfo> monitors{live("DP", 0, 0), live("HDMI", 1920, 0)};
  std::set<std::string> closing;
  std::map<std::string, int> asked;
  bool queried_under_lock = false;

 private:
  void check_unlocked() {
    const bool free = std::async(std::launch::async, [this] {
                        if (!slots_.data_lock.try_lock()) return false;
                        slots_.data_lock.unlock();
                        return true;
                      }).get();
    if (!free) queried_under_lock = true;
  }
  WindowSlots& slots_;
};

inline shell::WindowGeometry at(std::int32_t x, std::int32_t y, std::uint32_t w = 800, std::uint32_t h = 600,
                                double scale = 1) {
  shell::WindowGeometry g;
  g.visible = true;
  g.x = x;
  g.y = y;
  g.width = w;
  g.height = h;
  g.scale = scale;
  return g;
}

}  // namespace zr::window_slots::fixtures
