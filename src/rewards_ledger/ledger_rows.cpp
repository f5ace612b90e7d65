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

std::optional<cmd::Answer> main_only(const cmd::Call& call) {
  if (auto st = call.rules.require_main_window(call.caller); !st) return cmd::Answer(fail(st.error()));
  return std::nullopt;
}

// The table's argument types have no "any JSON array": `entries` is read as
// any value and its form is checked here, before the window rule, with the
// argument error's own wording.
std::optional<cmd::Answer> entries_then_main(const cmd::Call& call) {
  const json::Value& entries = call.args.value("entries");
  if (!entries.is_array()) {
    const std::string found = entries.is_null()      ? "null"
                              : entries.is_object()  ? "an object"
                              : entries.is_string()  ? "a string"
                              : entries.is_boolean() ? "a boolean"
                                                     : "the number " + json::compact(entries);
    return cmd::Answer(
        fail("invalid args `entries` for command `" + std::string(call.name()) + "`: expected a list, found " + found));
  }
  return main_only(call);
}

}  // namespace

void register_rewards_ledger_rows(cmd::CommandTable& table, LedgerRowsDeps deps) {
  if (!deps.read_job)
    deps.read_job = [](const std::filesystem::path& folder, const std::string& wallet) {
      return rewards_ledger_read_task(folder, wallet);
    };
  if (!deps.merge_job)
    deps.merge_job = [](const std::filesystem::path& folder, const std::string& wallet, const nlohmann::json& in) {
      return rewards_ledger_merge_task(folder, wallet, in);
    };
  auto shared = std::make_shared<LedgerRowsDeps>(std::move(deps));

  cmd::Row read;
  read.args = {{"wallet", cmd::ArgType::Text}};
  read.rule = main_only;
  read.run = cmd::RunMode::Task;
  read.body = [shared](const cmd::Call& call) -> cmd::Answer {
    const auto ledger = ledger_of(*shared, call);
    if (!ledger) return fail(ledger.error());
    try {
      return entries_answer(shared->read_job(ledger->folder, ledger->wallet));
    } catch (...) {
      return fail(std::string(kReadFailed));
    }
  };
  (void)table.set(cmd::CommandId::rewards_ledger_read, std::move(read));

  cmd::Row merge;
  merge.args = {{"wallet", cmd::ArgType::Text}, {"entries", cmd::ArgType::Value}};
  merge.rule = entries_then_main;
  merge.run = cmd::RunMode::Task;
  merge.body = [shared](const cmd::Call& call) -> cmd::Answer {
    const auto ledger = ledger_of(*shared, call);
    if (!ledger) return fail(ledger.error());
    try {
      auto merged = shared->merge_job(ledger->folder, ledger->wallet, call.args.value("entries"));
      if (!merged) return fail(merged.error());
      return entries_answer(*merged);
    } catch (...) {
      return fail(std::string(kWriteFailed));
    }
  };
  (void)table.set(cmd::CommandId::rewards_ledger_merge, std::move(merge));
}

}  // namespace zr::ledger
