#pragma once
// The shared vector file and readers for the records it describes. Fixture
// places default to a valid 800 x 600 place at (0, 0) so that each case names
// only what it is about.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "window_slots/slot_types.h"

namespace zr::window_slots::testing {

// The parsed file; a test fails with the reason when it cannot be read.
const nlohmann::json& vectors();

// A number, or one of the strings "NaN", "Infinity", "-Infinity".
double number(const nlohmann::json& j);
std::optional<std::string> name(const nlohmann::json& j);

ScreenInfo screen_info(const nlohmann::json& j);
ScreenDesc screen_desc(const nlohmann::json& j);
std::vector<ScreenInfo> screen_infos(const nlohmann::json& j);
SlotPlace place(const nlohmann::json& j);
std::vector<SlotPlace> places(const nlohmann::json& j);
Rect rect(const nlohmann::json& j);

}  // namespace zr::window_slots::testing
