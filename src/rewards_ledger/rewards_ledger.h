#pragma once
// The rewards ledger: one JSON file per wallet of recent reward and rebate
// payments, read and merged under one process-wide lock. Nothing is kept in
// memory between calls.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zr::ledger {

inline constexpr std::int64_t kWindowBackSeconds = 2'592'000;  // 30 days
inline constexpr std::int64_t kWindowAheadSeconds = 86'400;    // one day
inline constexpr std::size_t kMaxEntries = 5000;
inline constexpr std::size_t kMaxIncoming = 1000;
inline constexpr std::uintmax_t kMaxFileBytes = 4'194'304;
inline constexpr double kMaxUsdcSize = 1e12;

inline constexpr std::string_view kWriteFailed = "write_failed";
inline constexpr std::string_view kReadFailed = "read_failed";
inline constexpr std::string_view kInvalidWallet = "invalid_wallet";
inline constexpr std::string_view kNoStorageDir = "no_storage_dir";

struct RewardEntry {
  std::string type;  // "REWARD", "MAKER_REBATE", "TAKER_REBATE" or "REFERRAL_REWARD"
  double usdcSize = 0;
  std::int64_t timestamp = 0;   // Unix seconds
  std::string transactionHash;  // "0x" and lower-case hex digits, or empty
};

// "0x" and 40 hex digits, lower case, after trimming Unicode white space.
std::optional<std::string> normalize_wallet(std::string_view text);

// A JSON number, or a string holding a decimal number (or inf, infinity,
// nan) as a whole once trimmed.
std::optional<double> value_as_number(const nlohmann::json& value);

// Nothing unless type, usdcSize and timestamp are valid; a bad hash becomes
// the empty hash.
std::optional<RewardEntry> parse_reward_entry(const nlohmann::json& value);

// hash|TYPE|usdcSize with six decimals|timestamp
std::string reward_entry_key(const RewardEntry& entry);

// Stored then incoming, inside the window around `now`, first of each key,
// newest first, at most 5000.
std::vector<RewardEntry> merge_reward_entries(const std::vector<RewardEntry>& stored,
                                              const std::vector<RewardEntry>& incoming, std::int64_t now);

// The shortest text that reads back as `v`: fixed notation with a fraction
// (12.0), below 0.00001 in magnitude the exponent form (1e-7).
std::string format_usdc_size(double v);

// Appends one entry object, keys in field order, with a comma before it when
// it is not the first element of its array.
void write_reward_entry(std::string& out, const RewardEntry& entry);
// The JSON array of the entries, as the commands answer.
std::string reward_entries_json(const std::vector<RewardEntry>& entries);
// The whole file: {"version":1,"entries":[…]}.
std::string rewards_ledger_text(const std::vector<RewardEntry>& entries);

// The entries of a ledger file in file order; empty for a missing,
// oversized or malformed file. Never fails.
std::vector<RewardEntry> read_rewards_ledger(const std::filesystem::path& file);

std::filesystem::path rewards_ledger_path(const std::filesystem::path& folder, std::string_view wallet);

// One lock for every wallet, held for the whole of each task.
std::mutex& REWARDS_LEDGER_LOCK();

// Where a merge write stands; a test hook may stop or fail it there.
enum class WriteStep { MakeFolder, TempHalfWritten, TempWritten, Renamed };

struct LedgerTaskOptions {
  std::function<std::int64_t()> now;       // Unix seconds; the system clock when empty
  std::function<bool(WriteStep)> at_step;  // false fails the write at that step
};

std::vector<RewardEntry> rewards_ledger_read_task(const std::filesystem::path& folder, const std::string& wallet,
                                                  const LedgerTaskOptions& options = {});
Result<std::vector<RewardEntry>> rewards_ledger_merge_task(const std::filesystem::path& folder,
                                                           const std::string& wallet, const nlohmann::json& incoming,
                                                           const LedgerTaskOptions& options = {});

std::int64_t unix_seconds_now() noexcept;

}  // namespace zr::ledger
