/*
 * Turns a suggested download name into a plain file name, then tries numbered variants of it in
 * the folder while the caller's check reports the path as taken.
 */
#include "shell/downloads.h"

namespace zr::shell {

namespace {
constexpr std::string_view kFallbackName = "download";
constexpr int kMaxAttempts = 10000;
}  // namespace

std::string safe_download_name(std::string_view suggested) {
  // Both separators count on every platform: "../x\b.txt" leaves "b.txt".
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  name.reserve(suggested.size());
  for (const char c : suggested) {
    // The cast keeps UTF-8 bytes from 0x80 up, which are negative where char is signed.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name.push_back(c);
  }
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(name.begin());
  // A hidden name would be easy to miss in the folder.
  while (!name.empty() && name.front() == '.') name.erase(name.begin());
  // Names made only of dots and spaces, such as "..", end up empty and get the fallback.
  if (name.empty()) name = kFallbackName;
  return name;
}

std::filesystem::path unique_download_path(const std::filesystem::path& folder, std::string_view suggested,
                                           const std::function<bool(const std::filesystem::path&)>& exists) {
  const std::string name = safe_download_name(suggested);
  // The last dot splits the name: "a.tar.gz" becomes "a.tar (2).gz".
  const auto dot = name.find_last_of('.');
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : std::string();
  std::filesystem::path candidate = folder / name;
  for (int n = 2; exists(candidate) && n < kMaxAttempts; ++n) {
    candidate = folder / (stem + " (" + std::to_string(n) + ")" + extension);
  }
  return candidate;
}

}  // namespace zr::shell
