/*
 * Pairs the names that capability scopes may refer to with the host and path constants of the
 * build, so a scope can name a setting instead of spelling out its value.
 */
#include "shell/plugins/settings.h"

#include "plugin_settings.h"
#include "service_hosts.h"

namespace zr::plugins {

// Each call builds a new map with its own strings. The std::less<> comparator lets a lookup use a
// string_view without making a std::string.
std::map<std::string, std::string, std::less<>> scope_settings() {
  return {
      {"RIDI_GAMMA", std::string(hosts::ridi_gamma)},
      {"RIDI_CLOB", std::string(hosts::ridi_clob)},
      {"RIDI_DATA", std::string(hosts::ridi_data)},
      {"RIDI_LEADERBOARD", std::string(hosts::ridi_leaderboard)},
      {"RIDI_SITE", std::string(hosts::ridi_site)},
      {"RIDI_RELAYER", std::string(hosts::ridi_relayer)},
      {"GIST", std::string(hosts::gist)},
      {"GIST_ACCOUNT", std::string(settings::kGistAccount)},
      {"MAKER_DOMAIN", std::string(hosts::maker_domain)},
      {"MAKER_GATEWAY", std::string(hosts::maker_gateway)},
      {"LIVE_SCORE", std::string(hosts::live_score)},
      {"LIVE_SCORE_SEGMENT", std::string(settings::kLiveScoreSegment)},
  };
}

}  // namespace zr::plugins
