#pragma once
// The chain stand-in: the scenario's wallets as contracts (their addresses
// derived as the wallet factories derive them, their code by kind), the
// token and approval reads the interface makes over JSON-RPC, and the calls a
// relayed transaction executes. Balances are the trading ledger's, so the
// CLOB's balance reads and the chain always agree.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "chain/abi.h"
#include "chain/wallets.h"
#include "maker.h"
#include "rest.h"
#include "trading.h"

namespace zr::sim {

// The proxy wallets' code, exactly as the sign-in page recognises it.
extern const char* const kProxyWalletCode;

// One chain-side activity of a wallet for the data API (merges, splits,
// redemptions), in base units.
struct ChainActivity {
  std::string wallet;
  std::string type;  // "MERGE", "SPLIT", "REDEEM"
  std::string condition;
  std::int64_t size = 0;  // shares of each outcome
  std::int64_t usdc = 0;  // collateral paid or received
  std::int64_t timestamp_s = 0;
  std::string tx_hash;
};

class Chain {
 public:
  Chain(const Scenario& s, Trading& t, const Exchange& x);

  // Every scenario wallet's addresses (signer, proxy, Safe, deposit wallet).
  struct WalletKinds {
    std::string signer, proxy, safe, deposit;
    int signature_type = 0;
  };
  const std::vector<WalletKinds>& wallets() const { return wallets_; }
  // The funder wallets the ledger knows, for holder lists.
  std::vector<std::string> funders() const;

  std::string code_of(const std::string& address) const;  // "0x" hex
  bool approved(const std::string& wallet, const std::string& contract, const std::string& op) const;

  // One JSON-RPC request (object) to its answer object, as `node` answers it
  // (its own call answer of `rpc_node_calls`, if any).
  Json rpc(const Json& request, const Modes& m, const std::string& node = "main");
  // The node's HTTP side: status modes, batches, malformed bodies.
  HttpAnswer rpc_answer(const HttpRequest& r, const Modes& m, const std::string& mode,
                        const std::string& node = "main");

  // A call `wallet` makes: its effect on the ledger and approvals. Fails
  // with the revert reason; `apply` false only checks.
  Result<void> execute(const std::string& wallet, const std::string& to, const abi::Bytes& data, bool apply,
                       const std::string& tx_hash);
  // What kind of call it is for the shared relayer: "merge", "approval", or
  // the refusal reason "not-a-merge" / "not-a-merge-contract".
  std::string classify(const std::string& to, const abi::Bytes& data) const;
  // The condition of a mergePositions call, "" for any other call.
  std::string merge_condition(const abi::Bytes& data) const;

  const std::vector<ChainActivity>& activity() const { return activity_; }

 private:
  Result<abi::Bytes> call(const std::string& to, const abi::Bytes& data) const;
  const Market* market_of_condition(const abi::Bytes32& condition) const;
  std::int64_t token_balance(const std::string& wallet, const abi::Bytes32& id) const;

  const Scenario& s_;
  Trading& t_;
  const Exchange& x_;
  std::vector<WalletKinds> wallets_;
  std::map<std::string, std::string> code_;                         // address -> code hex
  std::set<std::string> approvals_;                                 // wallet|contract|operator
  std::map<std::string, std::pair<std::string, int>> collections_;  // collection id hex -> (condition, index set)
  std::vector<ChainActivity> activity_;
};

}  // namespace zr::sim
