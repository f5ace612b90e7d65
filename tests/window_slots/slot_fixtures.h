#pragma once
// A hand-moved clock for the slot store and a temporary folder per test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "window_slots/slot_store.h"

namespace zr::window_slots::fixtures {

// A live monitor whose work area is its whole rectangle; "" for no name.
inline ScreenInfo live(const std::string& name, double x, double y, double w = 1920, double h = 1080,
                       double scale = 1) {
  ScreenInfo s;
  if (!name.empty()) s.name = name;
  s.x = x;
  s.y = y;
  s.width = w;
  s.height = h;
  s.scale = scale;
  s.work_x = x;
  s.work_y = y;
  s.work_width = w;
  s.work_height = h;
  return s;
}

// A remembered monitor; "" for no name.
inline ScreenDesc saved(const std::string& name, double x, double y, double w = 1920, double h = 1080,
                        double scale = 1) {
  ScreenDesc s;
  if (!name.empty()) s.name = name;
  s.x = x;
  s.y = y;
  s.width = w;
  s.height = h;
  s.scale = scale;
  return s;
}

// Time moves only when told, by a sleep, or by a timed wait (which returns
// as if it had timed out). An untimed wait returns at once: the caller's
// loop sees nothing changed.
class ManualSlotsClock final : public SlotsClock {
 public:
  std::chrono::steady_clock::time_point now() const override { return t_; }
  void sleep(std::chrono::milliseconds d) override {
    sleeps.push_back(d);
    if (on_sleep) on_sleep(d);
    t_ += d;
  }
  void wait(std::condition_variable&, std::unique_lock<std::mutex>&,
            std::optional<std::chrono::milliseconds> d) override {
    if (d) t_ += *d;
  }
  double wall_ms() const override { return wall; }
  std::uint64_t slot_ms() const override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(t_ - start_).count());
  }
  void advance(std::chrono::milliseconds d) { t_ += d; }
  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t_ - start_);
  }

  std::vector<std::chrono::milliseconds> sleeps;
  std::function<void(std::chrono::milliseconds)> on_sleep;
  double wall = 1.7e12;

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  std::chrono::steady_clock::time_point t_ = start_;
};

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("zr-ws-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::optional<std::string> read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // A store saving into this folder on a manual clock, with the saver
  // thread marked started so that requests only book (the test runs the
  // saver's rounds itself).
  std::shared_ptr<WindowSlots> store() {
    auto s = std::make_shared<WindowSlots>();
    s->path = dir_ / "window-slots.json";
    s->clock = clock_;
    s->save.saver_started = true;
    return s;
  }

  std::filesystem::path dir_;
  std::shared_ptr<ManualSlotsClock> clock_ = std::make_shared<ManualSlotsClock>();
};

}  // namespace zr::window_slots::fixtures
