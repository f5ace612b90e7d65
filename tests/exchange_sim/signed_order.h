#pragma once
// A signed order of an EOA wallet on the legacy exchange domain, as the body
// of its POST /order: for the live tests, the matching bench and the capture
// program.

#include <cstdint>
#include <string>

#include "auth/eip712.h"
#include "scenario.h"
#include "signer/signer.h"

namespace zr::sim::testing {

struct OrderTerms {
  std::string token = "101";
  bool buy = true;
  // Base units: a buy's maker amount is collateral and its taker amount
  // shares, a sell's the other way round. The default: 10 shares at 0.10.
  std::int64_t maker_amount = 1'000'000;
  std::int64_t taker_amount = 10'000'000;
  std::string order_type = "GTC";
  std::string exchange = "0x00000000000000000000000000000000000000e1";
};

inline std::string signed_order_body(const zr::signer::ParsedKey& k, const std::string& api_key, int salt,
                                     const OrderTerms& t = {}) {
  auth::OrderStruct o;
  o.salt = auth::uint256(static_cast<std::uint64_t>(salt));
  o.maker = o.signer = k.address;
  o.token_id = *auth::parse_uint256(t.token);
  o.side = t.buy ? 0 : 1;
  o.maker_amount = auth::uint256(static_cast<std::uint64_t>(t.maker_amount));
  o.taker_amount = auth::uint256(static_cast<std::uint64_t>(t.taker_amount));
  const auto sig = *zr::signer::sign_digest(*k.key, auth::order_digest(o, *auth::parse_address(t.exchange)));
  return Json{{"order",
               {{"salt", salt},
                {"maker", auth::checksum_address(o.maker)},
                {"signer", auth::checksum_address(o.signer)},
                {"taker", "0x0000000000000000000000000000000000000000"},
                {"tokenId", t.token},
                {"makerAmount", std::to_string(t.maker_amount)},
                {"takerAmount", std::to_string(t.taker_amount)},
                {"expiration", "0"},
                {"nonce", "0"},
                {"feeRateBps", "0"},
                {"side", t.buy ? "BUY" : "SELL"},
                {"signatureType", 0},
                {"signature", zr::signer::format_signature(sig)}}},
              {"owner", api_key},
              {"orderType", t.order_type},
              {"postOnly", false}}
      .dump();
}

}  // namespace zr::sim::testing
