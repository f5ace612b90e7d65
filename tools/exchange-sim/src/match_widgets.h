#pragma once
// The maker's live-score feed (its mapping page from exchange events to the
// sports-widget service's matches) and a stand-in for that service's widget
// loader, the script the stats window's frames load.

#include <string>

#include "rest.h"
#include "scenario.h"

namespace zr::sim {

// GET /<segment>/ridivedaza/live: the scenario's `radar_mappings` rows as given.
bool is_mapping_path(const std::string& path);
HttpAnswer live_feed_answer(const Scenario& s, const HttpRequest& r);

// GET /loader.js: a script defining the loader's global function, which draws
// each widget's name, match id, options and language at a height per widget
// and the frame's bridge and storage probes.
inline constexpr const char* kWidgetLoaderPath = "/loader.js";
HttpAnswer widget_loader_answer(const HttpRequest& r);

}  // namespace zr::sim
