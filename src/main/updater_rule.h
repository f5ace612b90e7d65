#pragma once
// Which release the updater offers: plain version triples compared, labels
// ignored, nothing below the floor. Start-up hands `compare_update_version`
// to the updater plugin as its rule.

#include <compare>
#include <cstdint>
#include <string_view>

namespace zr::updater {

struct VersionTriple {
  std::uint64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const VersionTriple&) const = default;
};

// No release below this is ever offered, whatever is running.
inline constexpr std::string_view kUpdateFloor = "2.0.51";

// Never fails: a piece that is missing, empty, not all digits or too large
// for 64 bits reads as 0; pre-release ("-") and build ("+") labels are cut.
VersionTriple parse_version_triple(std::string_view text) noexcept;

// True when `release` is strictly newer than `running` and not below the floor.
bool compare_update_version(std::string_view running, std::string_view release) noexcept;

}  // namespace zr::updater
