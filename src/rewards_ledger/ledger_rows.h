#pragma once
// rewards_ledger_read and rewards_ledger_merge as task rows of the command
// table, for the main window only.

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "rewards_ledger/rewards_ledger.h"

namespace zr::ledger {

struct LedgerRowsDeps {
  // The application's data folder, looked up on every call.
  std::function<std::optional<std::filesystem::path>()> app_data_dir;
  // The file work of each command; the ledger's own tasks unless replaced.
  std::function<std::vector<RewardEntry>(const std::filesystem::path&, const std::string&)> read_job;
  std::function<Result<std::vector<RewardEntry>>(const std::filesystem::path&, const std::string&,
                                                 const nlohmann::json&)>
      merge_job;
};

cmd::RowList rewards_ledger_rows(LedgerRowsDeps deps);

}  // namespace zr::ledger
