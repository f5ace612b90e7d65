#include "rewards_ledger/ledger_rows.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace zr::ledger {

namespace {

struct Ledger {
  std::filesystem::path folder;
  std::string wallet;  // normalised
};

// The wallet checked before the folder is looked up; the folder is looked up
// anew on every call and neither made nor tested here.
Result<Ledger> ledger_of(const LedgerRowsDeps& deps, const cmd::Call& call) {
  auto wallet = normalize_wallet(call.args.text("wallet"));
  if (!wallet) return fail(std::string(kInvalidWallet));
  auto base = deps.app_data_dir ? deps.app_data_dir() : std::nullopt;
  if (!base) return fail(std::string(kNoStorageDir));
  return Ledger{*base / "rewards", std::move(*wallet)};
}

// The ledger's own text, so the page sees the key order and number forms the
// file keeps (1e-7, 12.0).
cmd::Answer entries_answer(const std::vector<RewardEntry>& entries) {
  return cmd::json_text_answer(reward_entries_json(entries));
}

}  // namespace

cmd::RowList rewards_ledger_rows(LedgerRowsDeps deps) {
  if (!deps.read_job)
    deps.read_job = [](const std::filesystem::path& folder, const std::string& wallet) {
      return rewards_ledger_read_task(folder, wallet);
    };
  if (!deps.merge_job)
    deps.merge_job = [](const std::filesystem::path& folder, const std::string& wallet, const nlohmann::json& in) {
      return rewards_ledger_merge_task(folder, wallet, in);
    };
  auto shared = std::make_shared<LedgerRowsDeps>(std::move(deps));

  // Both run as tasks, for the main window only, over the caller's ledger;
  // an exception from the file work answers `failed`.
  using Work = std::function<cmd::Answer(const Ledger&, const cmd::Call&)>;
  const auto row = [shared](cmd::CommandId id, std::vector<cmd::ArgSpec> args, std::string_view failed, Work work) {
    return cmd::RowDef{
        .id = id,
        .args = std::move(args),
        .rule = cmd::RuleKind::Main,
        .run = cmd::RunMode::Task,
        .body = [shared, failed, work = std::move(work)](const cmd::Call& call) -> cmd::Answer {
          const auto ledger = ledger_of(*shared, call);
          if (!ledger) return fail(ledger.error());
          try {
            return work(*ledger, call);
          } catch (...) {
            return fail(std::string(failed));
          }
        },
    };
  };
  cmd::RowList rows;
  rows.push_back(row(cmd::CommandId::rewards_ledger_read, {{"wallet", cmd::ArgType::Text}}, kReadFailed,
                     [shared](const Ledger& ledger, const cmd::Call&) {
                       return entries_answer(shared->read_job(ledger.folder, ledger.wallet));
                     }));
  rows.push_back(row(cmd::CommandId::rewards_ledger_merge,
                     {{"wallet", cmd::ArgType::Text}, {"entries", cmd::ArgType::List}}, kWriteFailed,
                     [shared](const Ledger& ledger, const cmd::Call& call) -> cmd::Answer {
                       auto merged = shared->merge_job(ledger.folder, ledger.wallet, call.args.value("entries"));
                       if (!merged) return fail(merged.error());
                       return entries_answer(*merged);
                     }));
  return rows;
}

}  // namespace zr::ledger
