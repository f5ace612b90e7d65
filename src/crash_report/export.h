#pragma once
// Copies the crash journal into one of the user's folders under the name
// "pm-crash-<sid>.jsonl" (one name per run: a second export replaces the
// first) and answers the copy's path.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_table.h"
#include "common/result.h"

namespace zr::journal {

inline constexpr std::string_view kNoDestination = "no-destination";
inline constexpr std::string_view kUnavailable = "unavailable";
inline constexpr std::string_view kEmpty = "empty";
inline constexpr std::string_view kCopyFailed = "copy-failed";

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The user's Downloads folder (its entry in user-dirs.dirs, else
// $HOME/Downloads), else the desktop (likewise), else $HOME: the first that
// is an existing folder.
std::optional<std::filesystem::path> export_destination(const EnvLookup& env);

// "pm-crash-" + the session id + ".jsonl".
std::string export_file_name();

// The steps after the window rule, in order: destination, journal path,
// journal present, copy. The copy holds the journal's locks, so no line is
// half in it.
Result<std::string> export_crash_report(const std::optional<std::filesystem::path>& destination,
                                        const std::optional<std::filesystem::path>& journal);

struct ExportRowsDeps {
  EnvLookup env;  // the process environment unless a test says otherwise
};
// export_crash_report, an asynchronous command refused to stats windows.
cmd::RowList export_rows(ExportRowsDeps deps = {});

}  // namespace zr::journal
