/*
 * Supplies the build's fixed strings and a compile-time switch that is false when ZR_RELEASE_BUILD
 * is defined and true in other builds.
 */
#pragma once
// The product's identity, fixed at build time.

#include <string_view>

namespace zr::app {

inline constexpr std::string_view kProductName = "Zentavrill Ridivedaza";
inline constexpr std::string_view kVersion = "2.0.51";
inline constexpr std::string_view kIdentifier = "com.zentavrill.ridivedaza";
inline constexpr std::string_view kMainLabel = "main";

#if defined(ZR_RELEASE_BUILD)
inline constexpr bool kAutomationAllowed = false;
#else
inline constexpr bool kAutomationAllowed = true;
#endif

}  // namespace zr::app
