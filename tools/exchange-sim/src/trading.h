#pragma once
// The private side of the CLOB port: API keys, the scenario's wallets and
// their funds, the matching engine behind the order, cancel and read calls,
// and the user-channel events those calls cause. Pure state, no I/O: the
// server calls it on its one event-loop thread, tests call it directly.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "auth/levels.h"
#include "engine/engine.h"
#include "exchange.h"
#include "ledger/ledger.h"
#include "rest.h"

namespace zr::sim {

// One user-channel message for the connections authenticated with `owner`.
struct UserEvent {
  std::string owner;
  std::string market;
  Json message;
};

struct PrivateOutcome {
  HttpAnswer answer;
  std::vector<Outgoing> market;  // book changes for the market channel
  std::vector<UserEvent> user;
};

inline constexpr std::int64_t kUnlimited = INT64_MAX;
inline constexpr int kMaxBatch = 15;
inline constexpr int kPrivatePage = 100;
inline constexpr const char* kBeingMatched = "order is being matched";
// Where a trade's status goes on the scenario clock, by its outcome.
enum class TradeOutcome { settles, retries, fails };

class Trading {
 public:
  Trading(const Scenario& s, Exchange& x);
  Trading(const Trading&) = delete;
  Trading& operator=(const Trading&) = delete;

  // Answers the paths of keys, orders, private reads and builder fees; none
  // for any other path (the public reads answer those).
  std::optional<PrivateOutcome> answer(const HttpRequest& r);

  // Scenario time moved: GTD orders expire, trades move on to MINED and
  // CONFIRMED.
  PrivateOutcome advance();

  // The next `count` trades retry once before they are mined, or fail (and
  // their fills are undone in the ledger).
  void set_trade_outcome(TradeOutcome outcome, int count) {
    next_outcome_ = outcome;
    outcome_count_ = count;
  }

  // The crowd fills `size` units of a resting order (0: all that is left);
  // none when the order is not live.
  std::optional<PrivateOutcome> crowd_fill(const std::string& order_id, std::int64_t size);
  // The next cancel that would take the order refuses it with
  // kBeingMatched while the crowd fills `size` units of it (0: all).
  void arm_being_matched(const std::string& order_id, std::int64_t size) { being_matched_[order_id] = size; }
  // The signer an order object (either form, its `signature` beside it)
  // recovers to under any of the scenario's exchanges, with its `metadata`
  // as lower-case hex ("" when it has none); none for a bad shape or signature.
  struct SignedOrder {
    std::string signer;
    std::string metadata;
  };
  std::optional<SignedOrder> recover_order(const Json& order, const std::string& signature) const;

  // The wallet that holds the funds of a signer for a signature type.
  std::string funder(const std::string& signer, int signature_type) const;
  const std::vector<auth::ApiKey>& keys() const { return keys_; }
  bool known_key(const std::string& api_key, const std::string& secret, const std::string& passphrase) const;
  Ledger& ledger() { return ledger_; }

  // A wallet's figures beside the ledger (by funder): USDC.e, a fixed
  // portfolio value, its own approvals answer.
  struct WalletExtras {
    std::int64_t usdce = 0;
    std::optional<std::int64_t> value;
    std::string approvals;
  };
  const WalletExtras* extras(const std::string& funder) const {
    auto it = extras_.find(funder);
    return it == extras_.end() ? nullptr : &it->second;
  }
  // The control port's ledger change: pUSD and/or USDC.e of a funder, now.
  void set_funds(const std::string& funder, std::optional<std::int64_t> pusd, std::optional<std::int64_t> usdce);

  // Accepted and refused level-1 (key derive/create) and level-2 calls.
  struct AuthCounts {
    int l1_ok = 0, l1_refused = 0, l2_ok = 0, l2_refused = 0;
  };
  const AuthCounts& auth_counts() const { return auth_counts_; }
  Engine& engine() { return engine_; }
  // The live orders of one market, every owner's, for the control port: id,
  // side, price, remaining size and status (tests look for what the app placed).
  Json live_orders_json(const std::string& condition) const;

 private:
  struct TradeState {
    std::int64_t match_s = 0;
    TradeOutcome outcome = TradeOutcome::settles;
    std::size_t stage = 0;  // index into the outcome's steps
  };
  void undo(const Trade& t);
  // Cancels `ids` of `owner`; armed ones are filled and refused instead.
  CancelResult cancel_ids(const std::vector<std::string>& ids, const std::string& owner);

  std::int64_t now_s() const { return x_.now_ms() / 1000; }
  PrivateOutcome level1(const HttpRequest& r, bool create);
  HttpAnswer place(const Json& body, const auth::ApiKey& caller, PrivateOutcome& out, bool batch);
  void deliver(const EngineEvents& ev, PrivateOutcome& out);
  Json order_json(const Order& o) const;
  Json trade_json(const Trade& t, const std::string& viewer, const char* status) const;
  const char* trade_status(const Trade& t) const;
  HttpAnswer balance_allowance(const HttpRequest& r, const auth::ApiKey& caller) const;
  // A collateral update indexes the caller's raised allowance, if it has one.
  void index_raised_allowance(const HttpRequest& r, const auth::ApiKey& caller);
  std::string spender(const Market& m) const;

  const Scenario& s_;
  Exchange& x_;
  Ledger ledger_;
  // Funder -> the collateral allowance its next collateral update indexes.
  std::map<std::string, std::int64_t> allowance_on_update_;
  std::map<std::string, WalletExtras> extras_;
  AuthCounts auth_counts_;
  Engine engine_;
  std::vector<auth::ApiKey> keys_;
  std::map<std::string, TradeState> trade_states_;
  std::map<std::string, std::int64_t> being_matched_;  // order id -> units the crowd fills at its cancel
  TradeOutcome next_outcome_ = TradeOutcome::settles;
  int outcome_count_ = 0;
};

}  // namespace zr::sim
