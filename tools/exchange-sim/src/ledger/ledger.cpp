/*
 * Holds every wallet's funds as plain maps of signed base units. The writers index the maps
 * directly, so the first mention of a wallet or asset creates it at zero; the readers go through
 * find and get, so an unknown name reads as 0 and leaves no entry behind. A reserve is a separate
 * figure beside the balance: reserve and release never move the balance, and add never moves the
 * reserve. A debit is an add of negative units, and no writer compares it with available().
 */
#include "ledger/ledger.h"

#include <algorithm>

namespace zr::sim {
namespace {

std::int64_t get(const std::map<std::string, std::int64_t>& m, const std::string& k) {
  auto it = m.find(k);
  return it == m.end() ? 0 : it->second;
}

}  // namespace

const Ledger::Wallet* Ledger::find(const std::string& wallet) const {
  auto it = wallets_.find(wallet);
  return it == wallets_.end() ? nullptr : &it->second;
}

std::int64_t Ledger::balance(const std::string& wallet, const std::string& asset) const {
  const Wallet* w = find(wallet);
  return w ? get(w->balance, asset) : 0;
}

std::int64_t Ledger::reserved(const std::string& wallet, const std::string& asset) const {
  const Wallet* w = find(wallet);
  return w ? get(w->reserved, asset) : 0;
}

std::int64_t Ledger::allowance(const std::string& wallet, bool collateral, const std::string& spender) const {
  const Wallet* w = find(wallet);
  return w ? get(collateral ? w->collateral_allowance : w->token_allowance, spender) : 0;
}

std::map<std::string, std::int64_t> Ledger::allowances(const std::string& wallet, bool collateral) const {
  const Wallet* w = find(wallet);
  if (!w) return {};
  return collateral ? w->collateral_allowance : w->token_allowance;
}

void Ledger::set_balance(const std::string& wallet, const std::string& asset, std::int64_t units) {
  wallets_[wallet].balance[asset] = units;
}

void Ledger::set_allowance(const std::string& wallet, bool collateral, const std::string& spender, std::int64_t units) {
  Wallet& w = wallets_[wallet];
  (collateral ? w.collateral_allowance : w.token_allowance)[spender] = units;
}

void Ledger::add(const std::string& wallet, const std::string& asset, std::int64_t units) {
  wallets_[wallet].balance[asset] += units;
}

void Ledger::reserve(const std::string& wallet, const std::string& asset, std::int64_t units) {
  wallets_[wallet].reserved[asset] += units;
}

// Never below zero: a release larger than the reserve is a bookkeeping slip
// of the caller, and a negative reserve would let the wallet overspend.
void Ledger::release(const std::string& wallet, const std::string& asset, std::int64_t units) {
  auto& r = wallets_[wallet].reserved[asset];
  // With 500 reserved, a release of 700 leaves 0 rather than -200.
  r = std::max<std::int64_t>(0, r - units);
}

// Reserved units still count as held here, since only the balance is read. The entry under the
// empty asset key is left out, and so is one that has gone back to zero.
std::map<std::string, std::int64_t> Ledger::holdings(const std::string& wallet) const {
  std::map<std::string, std::int64_t> out;
  if (const Wallet* w = find(wallet))
    for (const auto& [asset, units] : w->balance)
      if (!asset.empty() && units != 0) out[asset] = units;
  return out;
}

}  // namespace zr::sim
