#pragma once

// Where a page download is saved: the suggested name made safe (a page
// chooses it, so it must never reach outside the download folder), and
// " (2)", " (3)" … added before the extension while a file of that name exists.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zr::shell {

/** The suggested name as a plain file name: no folders, no control characters, never "." or "..". */
std::string safe_download_name(std::string_view suggested);

/** A path in `folder` for the suggested name that `exists` reports free. */
std::filesystem::path unique_download_path(const std::filesystem::path& folder, std::string_view suggested,
                                           const std::function<bool(const std::filesystem::path&)>& exists);

}  // namespace zr::shell
