/*
 * Reads, merges and rewrites one JSON ledger per wallet. A read task loads the file and passes its
 * entries through merge_reward_entries with nothing incoming; a merge task parses the incoming
 * array too, merges both and writes only when the result differs from what was stored. Both tasks
 * take the process-wide lock before touching the file. The file helpers do not lock for
 * themselves, and the temporary file has a fixed name per ledger, so a new caller that writes must
 * hold that lock as well.
 */
#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/file_sync.h"
#include "common/json.h"
#include "rewards_ledger/rewards_ledger.h"

namespace zr::ledger {

namespace fs = std::filesystem;

namespace {

bool step(const LedgerTaskOptions& options, WriteStep s) { return !options.at_step || options.at_step(s); }

// Temporary file, flushed, renamed over the ledger, folder flushed: a crash
// at any point leaves the old ledger or the new one, never a mix.
Status write_ledger_file(const fs::path& folder, const fs::path& file, std::string_view text,
                         const LedgerTaskOptions& options) {
  std::error_code ec;
  if (!step(options, WriteStep::MakeFolder)) return fail(std::string(kWriteFailed));
  fs::create_directories(folder, ec);
  // The directory test decides, not the error code of the call before it: an existing folder
  // passes, a plain file of that name fails.
  if (!fs::is_directory(folder, ec)) return fail(std::string(kWriteFailed));
  // The suffix goes onto the whole path, so x.json becomes x.json.tmp in the same folder and the
  // rename stays within one file system.
  fs::path temp = file;
  temp += ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(std::string(kWriteFailed));
  const std::size_t half = text.size() / 2;
  // The chain stops at the first failure. The fsync has to succeed before the rename, or the
  // ledger's name could point at data that never reached the disk.
  bool ok = write_all(fd, text.substr(0, half)) && step(options, WriteStep::TempHalfWritten) &&
            write_all(fd, text.substr(half)) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = step(options, WriteStep::TempWritten) && ::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return fail(std::string(kWriteFailed));
  }
  (void)sync_folder(folder);  // the rename is done; a failed flush cannot undo it
  (void)step(options,
             WriteStep::Renamed);  // the new ledger is in place either way
  return {};
}

// Order counts: the same entries in another order are a difference and lead to a rewrite.
bool same_ledger(const std::vector<RewardEntry>& a, const std::vector<RewardEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].usdcSize != b[i].usdcSize || a[i].timestamp != b[i].timestamp || a[i].type != b[i].type ||
        a[i].transactionHash != b[i].transactionHash)
      return false;
  return true;
}

std::int64_t now_of(const LedgerTaskOptions& options) { return options.now ? options.now() : unix_seconds_now(); }

}  // namespace

std::int64_t unix_seconds_now() noexcept {
  const auto secs =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

void write_reward_entry(std::string& out, const RewardEntry& entry) {
  if (!out.empty() && out.back() != '[') out += ',';
  // type and transactionHash are validated words and hex: nothing to escape.
  out.append("{\"type\":\"").append(entry.type).append("\",\"usdcSize\":").append(format_usdc_size(entry.usdcSize));
  out.append(",\"timestamp\":").append(std::to_string(entry.timestamp));
  out.append(",\"transactionHash\":\"").append(entry.transactionHash).append("\"}");
}

std::string reward_entries_json(const std::vector<RewardEntry>& entries) {
  std::string out = "[";
  for (const auto& e : entries) write_reward_entry(out, e);
  return out + "]";
}

std::string rewards_ledger_text(const std::vector<RewardEntry>& entries) {
  return "{\"version\":1,\"entries\":" + reward_entries_json(entries) + "}";
}

std::vector<RewardEntry> read_rewards_ledger(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec || size > kMaxFileBytes) return {};
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  const auto doc = json::parse_strict(text);
  if (!doc || !doc->is_object()) return {};
  const auto it = doc->find("entries");
  if (it == doc->end() || !it->is_array()) return {};
  std::vector<RewardEntry> out;
  // Elements that do not parse are dropped singly and the rest kept. The merge compares against
  // this reduced list, so a dropped element alone causes no rewrite.
  for (const auto& element : *it)
    if (auto entry = parse_reward_entry(element)) out.push_back(std::move(*entry));
  return out;
}

fs::path rewards_ledger_path(const fs::path& folder, std::string_view wallet) {
  return folder / (std::string(wallet) + ".json");
}

std::mutex& REWARDS_LEDGER_LOCK() {
  static std::mutex lock;
  return lock;
}

std::vector<RewardEntry> rewards_ledger_read_task(const fs::path& folder, const std::string& wallet,
                                                  const LedgerTaskOptions& options) {
  const std::int64_t now = now_of(options);
  std::lock_guard lock(REWARDS_LEDGER_LOCK());
  // The trimmed list is only returned, not written back; expired entries stay in the file until a
  // merge writes it.
  return merge_reward_entries(read_rewards_ledger(rewards_ledger_path(folder, wallet)), {}, now);
}

Result<std::vector<RewardEntry>> rewards_ledger_merge_task(const fs::path& folder, const std::string& wallet,
                                                           const nlohmann::json& incoming,
                                                           const LedgerTaskOptions& options) {
  const std::int64_t now = now_of(options);
  std::lock_guard lock(REWARDS_LEDGER_LOCK());
  const fs::path file = rewards_ledger_path(folder, wallet);
  const auto stored = read_rewards_ledger(file);
  std::vector<RewardEntry> parsed;
  // Anything but an array counts as nothing incoming. The limit is on elements examined, not
  // accepted: of 1500, the last 500 are ignored however many of the first 1000 fail to parse.
  if (incoming.is_array()) {
    const std::size_t examined = std::min(incoming.size(), kMaxIncoming);
    for (std::size_t i = 0; i < examined; ++i)
      if (auto entry = parse_reward_entry(incoming[i])) parsed.push_back(std::move(*entry));
  }
  auto merged = merge_reward_entries(stored, parsed, now);
  // Entries that have aged out of the window are enough to make the lists differ, so a merge with
  // nothing incoming can still write.
  if (same_ledger(stored, merged)) return merged;
  if (auto st = write_ledger_file(folder, file, rewards_ledger_text(merged), options); !st) return fail(st.error());
  return merged;
}

}  // namespace zr::ledger
