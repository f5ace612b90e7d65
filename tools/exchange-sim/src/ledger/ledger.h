#pragma once
// Funds of the scenario's wallets, in base units (1,000,000 = $1 or one
// share): collateral and outcome-token balances, the allowance given to each
// spender, and what live orders hold back. One ledger per run; the engine
// moves it on every fill, the private reads show it.

#include <cstdint>
#include <map>
#include <string>

namespace zr::sim {

inline constexpr std::int64_t kUnits = 1'000'000;
// The asset key of collateral; outcome tokens go by their token id.
inline const std::string kCollateral;

class Ledger {
 public:
  // Wallets go by lower-case "0x" address.
  std::int64_t balance(const std::string& wallet, const std::string& asset) const;
  std::int64_t reserved(const std::string& wallet, const std::string& asset) const;
  std::int64_t available(const std::string& wallet, const std::string& asset) const {
    return balance(wallet, asset) - reserved(wallet, asset);
  }
  // asset kCollateral: the ERC-20 allowance; a token id: the approval of all
  // outcome tokens to that spender (one value per spender for every token).
  std::int64_t allowance(const std::string& wallet, bool collateral, const std::string& spender) const;
  std::map<std::string, std::int64_t> allowances(const std::string& wallet, bool collateral) const;

  void set_balance(const std::string& wallet, const std::string& asset, std::int64_t units);
  void set_allowance(const std::string& wallet, bool collateral, const std::string& spender, std::int64_t units);
  void add(const std::string& wallet, const std::string& asset, std::int64_t units);
  void reserve(const std::string& wallet, const std::string& asset, std::int64_t units);
  void release(const std::string& wallet, const std::string& asset, std::int64_t units);

  // Every holding of a wallet with a non-zero balance, token id -> units.
  std::map<std::string, std::int64_t> holdings(const std::string& wallet) const;

 private:
  struct Wallet {
    std::map<std::string, std::int64_t> balance, reserved;
    std::map<std::string, std::int64_t> collateral_allowance, token_allowance;
  };
  std::map<std::string, Wallet> wallets_;
  const Wallet* find(const std::string& wallet) const;
};

}  // namespace zr::sim
