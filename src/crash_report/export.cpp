/*
 * Finds a folder for the exported journal, copies the journal there under locks and offers both
 * steps as one command. The folder comes from the environment and the desktop's user-dirs.dirs
 * file, with fixed names below $HOME as the fallback. Failures come back as short fixed codes,
 * checked in order, so a missing destination is reported before a missing journal.
 */
#include "crash_report/export.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "crash_report/journal.h"

namespace zr::journal {

namespace fs = std::filesystem;

namespace {

// The value of `key` in user-dirs.dirs: KEY="$HOME/sub" or KEY="/absolute".
std::optional<fs::path> user_dir_entry(const fs::path& file, std::string_view key, const fs::path& home) {
  // A missing or unreadable file simply yields no lines, and so no entry.
  std::ifstream in(file);
  std::optional<fs::path> found;
  for (std::string line; std::getline(in, line);) {
    // The shortest line let through is the key, "=" and two quotes, hence the 3. Lines that start
    // with "#" or a space fail the key test.
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 3 || line[key.size()] != '=') continue;
    std::string value = line.substr(key.size() + 1);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) {
      const std::string rest = value.substr(5);
      // Refuses names that merely begin alike, such as "$HOMER/x".
      if (!rest.empty() && rest.front() != '/') continue;
      // The leading slash has to go, because joining an absolute path would discard `home`.
      // "$HOME/Dl" gives home/"Dl"; "$HOME" and "$HOME/" give home itself. A later valid line
      // replaces an earlier one.
      found = rest.size() <= 1 ? home : home / rest.substr(1);
    } else if (!value.empty() && value.front() == '/') {
      found = fs::path(value);
    }
  }
  return found;
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

std::optional<std::string> process_env(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace

std::optional<fs::path> export_destination(const EnvLookup& env) {
  const auto home_text = env("HOME");
  if (!home_text || home_text->empty()) return std::nullopt;
  const fs::path home(*home_text);
  const auto config = env("XDG_CONFIG_HOME");
  const fs::path dirs_file = (config && !config->empty() ? fs::path(*config) : home / ".config") / "user-dirs.dirs";
  for (auto [key, fallback] : {std::pair{"XDG_DOWNLOAD_DIR", "Downloads"}, std::pair{"XDG_DESKTOP_DIR", "Desktop"}}) {
    // The fixed name steps in when the entry is missing, not when its folder is. An
    // XDG_DOWNLOAD_DIR naming an absent folder moves the search on to the desktop without trying
    // $HOME/Downloads.
    const fs::path dir = user_dir_entry(dirs_file, key, home).value_or(home / fallback);
    if (is_folder(dir)) return dir;
  }
  if (is_folder(home)) return home;
  return std::nullopt;
}

std::string export_file_name() {
  // An empty record is stamped just to read the session id, so the name carries the same id as the
  // journal's own records.
  Record stamped = Record::object();
  stamp_journal_record(stamped);
  return "pm-crash-" + stamped["sid"].get<std::string>() + ".jsonl";
}

Result<std::string> export_crash_report(const std::optional<fs::path>& destination,
                                        const std::optional<fs::path>& journal) {
  if (!destination) return fail(std::string(kNoDestination));
  if (!journal) return fail(std::string(kUnavailable));
  std::error_code ec;
  (void)fs::status(*journal, ec);
  // A journal whose status cannot be read gets the same answer as one that does not exist.
  if (ec || !fs::exists(*journal, ec)) return fail(std::string(kEmpty));
  const fs::path target = *destination / export_file_name();
  {
    // Appends and trims wait for the copy, so its last line is whole.
    const auto writes = lock_journal_writes();
    const auto file_lock = lock_journal_file(*journal, kAppendLockAttempts);
    fs::copy_file(*journal, target, fs::copy_options::overwrite_existing, ec);
  }
  if (ec) return fail(std::string(kCopyFailed));
  return target.string();
}

cmd::RowList export_rows(ExportRowsDeps deps) {
  if (!deps.env) deps.env = process_env;
  cmd::RowList rows;
  rows.push_back(cmd::RowDef{
      .id = cmd::CommandId::export_crash_report,
      .args = {},
      .rule = cmd::RuleKind::NotStats,
      .run = cmd::RunMode::Task,
      .body = [env = deps.env](const cmd::Call&) -> cmd::Answer {
        // The folder is looked up on each call, so a changed user-dirs.dirs takes effect without
        // rebuilding the rows.
        auto copied = export_crash_report(export_destination(env), journal_path());
        if (!copied) return fail(copied.error());
        return json::Value(*copied);
      },
  });
  return rows;
}

}  // namespace zr::journal
