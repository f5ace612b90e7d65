#pragma once
// Wallet addresses as the wallet factories derive them, from the scenario's
// factory settings (lower-case "0x" addresses; "" for a bad signer):
// - proxy wallet: CREATE2(proxy factory, keccak256(owner's 20 bytes), proxy init-code hash);
// - Safe: CREATE2(Safe factory, keccak256(abi.encode(owner)), Safe init-code hash);
// - deposit wallet: CREATE2(deposit factory, keccak256(abi.encode(owner)),
//   keccak256(its proxy code with the beacon)).

#include <string>

#include "chain/abi.h"
#include "scenario.h"

namespace zr::sim {

std::string proxy_wallet_of(const Contracts& c, const std::string& signer);
std::string safe_of(const Contracts& c, const std::string& signer);
std::string deposit_wallet_of(const Contracts& c, const std::string& signer);
// The code a deposit wallet carries: the beacon proxy, the implementation's
// word and the beacon's word.
abi::Bytes deposit_wallet_code(const Contracts& c);

}  // namespace zr::sim
