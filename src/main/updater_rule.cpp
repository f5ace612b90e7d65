/*
 * Turns two version texts into number triples and accepts the release only if it beats the running
 * version and reaches the floor. A text is trimmed, cut at its labels, split at the dots, and each
 * piece is read on its own. Nothing here reports an error: an unreadable piece simply counts as 0.
 */
#include "main/updater_rule.h"

#include <array>
#include <limits>

namespace zr::updater {

namespace {

bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) noexcept {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::uint64_t read_piece(std::string_view piece) noexcept {
  piece = trim(piece);
  if (piece.empty()) return 0;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (const char c : piece) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the next line cannot wrap: for digit 6 the bound is
    // 1844674407370955160, and a value of 1844674407370955161 gives 0.
    if (value > (kMax - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

VersionTriple parse_version_triple(std::string_view text) noexcept {
  text = trim(text);
  // "1.2.3-rc.1+b5" becomes "1.2.3"; left uncut, the third piece "3-rc" would read as 0.
  text = text.substr(0, text.find('+'));
  text = text.substr(0, text.find('-'));
  std::array<std::uint64_t, 3> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto dot = text.find('.');
    parts[i] = read_piece(text.substr(0, dot));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return {parts[0], parts[1], parts[2]};
}

bool compare_update_version(std::string_view running, std::string_view release) noexcept {
  const VersionTriple offered = parse_version_triple(release);
  if (!(offered > parse_version_triple(running))) return false;
  return offered >= parse_version_triple(kUpdateFloor);
}

}  // namespace zr::updater
