#pragma once
// The relayer, in its two doors: the exchange's own (the caller's relayer
// API key) and the maker's shared one behind the gateway (the gateway
// session). Both take the same relay requests, keep one list of
// transactions and move them on the scenario clock; a transaction's call
// acts on the chain stand-in when it is mined.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chain/chain.h"
#include "maker.h"

namespace zr::sim {

// The digest a /submit body's signature covers, rebuilt from the body as the
// relay client builds it (docs/services.md, "What is signed"): for PROXY the
// personal-message hash of the relay hash, for SAFE and WALLET the EIP-712
// digest. Fails with the reason for a body that names too little.
Result<auth::Bytes32> relay_digest(const Json& body, const Contracts& c);

inline constexpr std::int64_t kTxMineMs = 2000;     // STATE_NEW -> STATE_MINED
inline constexpr std::int64_t kTxConfirmMs = 5000;  // STATE_MINED -> STATE_CONFIRMED

class Relayer {
 public:
  Relayer(const Scenario& s, Chain& chain, MakerState& maker, const Exchange& x);

  // The exchange's relayer port.
  HttpAnswer own_answer(const HttpRequest& r);
  // Gateway paths under /relayer (given without that prefix).
  HttpAnswer shared_answer(const HttpRequest& r);
  // Scenario time moved: transactions are mined and confirmed.
  void advance();

  struct Tx {
    std::string id, hash, state = "STATE_NEW";
    std::string type, from, wallet, to, data, nonce;
    std::string owner;  // the relayer key's address or the gateway session's signer
    std::int64_t created_ms = 0, mined_ms = 0;
    std::string ends_as;  // "", STATE_FAILED or STATE_INVALID
    int held_polls = 0;   // /transaction reads still answered STATE_NEW
    // When the effect lands on the wall clock (steady ms; 0: on the scenario
    // clock, kTxMineMs after /submit).
    std::int64_t effect_due_ms = 0;
  };
  // Every /submit the relayer took in, refused ones included, for the control port.
  struct Submit {
    std::string type, executor, selector, nonce;
    int status = 0;
    std::string code;  // the refusal's code, "" when relayed
  };
  const std::vector<Tx>& transactions() const { return txs_; }
  const std::vector<Json>& preflight_reports() const { return reports_; }
  Json submits_json() const;

 private:
  std::optional<HttpAnswer> knob_answer() const;
  HttpAnswer common(const HttpRequest& r, const std::string& owner, bool shared);
  HttpAnswer submit(const HttpRequest& r, const std::string& owner, bool shared);
  Json tx_json(const Tx& t) const;
  std::string executor(const std::string& signer, const std::string& type) const;

  const Scenario& s_;
  Chain& chain_;
  MakerState& maker_;
  const Exchange& x_;
  std::vector<Tx> txs_;
  std::map<std::string, std::int64_t> nonces_;  // wallet|type -> next nonce
  std::vector<Json> reports_;
  std::vector<Submit> submits_;
};

}  // namespace zr::sim
