#pragma once
// The content security policy of the application's pages. Each entry page has
// its own: the main page may sign, so it trusts no remote script host; only
// the stats pages allow the sports-widget service.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/embedded.h"

namespace zr::shell {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};
using Policy = std::vector<Directive>;

enum class PolicyPage { App, Radar, RadarFrame };

// Which policy a served HTML path gets: "/radar.html" and "/radar-frame.html"
// their own, every other page the main one.
PolicyPage policy_page_for(std::string_view path);

// The policy from the build's host settings, before any hash is added.
Policy base_policy(PolicyPage page);

// Adds sources to a directive (created at the end when missing).
void add_sources(Policy& policy, std::string_view directive, const std::vector<std::string>& sources);

// "name source source; name source" in the policy's order.
std::string format_policy(const Policy& policy);

// The policy sent with a served HTML page: the base policy with the hashes of
// the table's script files and of the page's inline scripts added to
// `script-src` (the widget frame page keeps its own narrow policy).
std::string served_policy(const EmbeddedTable& table, std::string_view path);

}  // namespace zr::shell
