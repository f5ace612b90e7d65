#pragma once
// The build settings the plugins read: the allow-list hosts and paths.

#include <map>
#include <string>

namespace zr::plugins {

// Names usable as "${NAME}" in the capability scopes.
std::map<std::string, std::string, std::less<>> scope_settings();

}  // namespace zr::plugins
