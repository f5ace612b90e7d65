/*
 * Answers the private half of the exchange's HTTP API: keys, orders, cancels, balances and trade
 * history. answer() authenticates and routes a request; a posted order goes through parse_order,
 * the checks in place() and the engine, and deliver() turns the engine's events into market
 * messages and one user message per owner. The ledger is shared with the engine, so funds checked
 * here are those that fills move. Trades settle by the clock: deliver() records each one in
 * trade_states_, and advance() has to be called repeatedly to expire orders and move trades
 * through their statuses.
 */
#include "trading.h"

#include <algorithm>
#include <cmath>

#include "chain/wallets.h"
#include "common/json.h"

namespace zr::sim {
namespace {

using auth::Address;
using auth::Bytes32;

std::string allowance_text(std::int64_t units) {
  // Unlimited approvals read as the largest uint256, as a chain would show them.
  return units == kUnlimited ? "115792089237316195423570985008687907853269984665640564039457584007913129639935"
                             : std::to_string(units);
}

// A uint256 text that fits the ledger's 64-bit units.
std::optional<std::int64_t> small_units(const std::string& text) {
  // Fifteen digits stay below 10^15, so stoll cannot overflow, and a price under 1000 mills times
  // such a size stays below 10^18, within 64 bits. Leading zeros count towards the limit.
  if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoll(text);
}

// Names the first field that failed, as a path in the body such as "order.salt"; place() puts it
// into the refusal text.
struct BodyError {
  std::string field;
};

// The order object of a post, checked for shape; the field names in the
// refusal are those of the body.
struct ParsedOrder {
  // The amounts are held twice: here as the 256-bit values that go into the signed digest, and
  // below as 64-bit integers for arithmetic. The token id also stays as text, because markets and
  // the ledger are looked up by it.
  auth::OrderStruct fields;
  std::string token;
  std::int64_t maker_amount = 0, taker_amount = 0, expiration = 0;
  Side side = Side::buy;
  auth::Signature signature{};
  std::string owner;
  OrderType type = OrderType::gtc;
  bool post_only = false;
};

// Null means a missing required field or a value that is not a string. An absent optional field
// gives empty text instead, so callers can tell "left out" from "wrong type".
std::optional<std::string> text_field(const Json& o, const char* key, bool required = true) {
  auto it = o.find(key);
  if (it == o.end()) return required ? std::nullopt : std::optional<std::string>("");
  if (!it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Checks form only and stops at the first bad field. Whether the signature, the owner, the price
// and the funds hold up is for the caller to decide.
Result<ParsedOrder, BodyError> parse_order(const Json& body) {
  auto bad = [](const char* f) { return fail(BodyError{f}); };
  if (!body.is_object()) return bad("body");
  auto oit = body.find("order");
  if (oit == body.end() || !oit->is_object()) return bad("order");
  const Json& o = *oit;
  ParsedOrder p;
  // A provisional value: both callers set the version that fits the exchange contract before they
  // compute a digest.
  p.fields.version = 2;
  auto salt = o.find("salt");
  // Accepts an unsigned JSON number or uint256 text. Negative and fractional numbers are not
  // unsigned and are refused. The unchecked dereference below relies on the string having parsed
  // here.
  if (salt == o.end() ||
      !(salt->is_number_unsigned() || (salt->is_string() && auth::parse_uint256(salt->get<std::string>()))))
    return bad("order.salt");
  p.fields.salt =
      *auth::parse_uint256(salt->is_string() ? salt->get<std::string>() : std::to_string(salt->get<std::uint64_t>()));
  for (auto [key, slot] : {std::pair{"maker", &p.fields.maker}, std::pair{"signer", &p.fields.signer}}) {
    auto t = text_field(o, key);
    auto a = t ? auth::parse_address(*t) : std::nullopt;
    if (!a) return bad(key == std::string("maker") ? "order.maker" : "order.signer");
    *slot = *a;
  }
  // An absent or empty taker is allowed and leaves the field at its initial value; text that is
  // present must be an address.
  if (auto t = text_field(o, "taker", false); !t) {
    return bad("order.taker");
  } else if (!t->empty()) {
    auto a = auth::parse_address(*t);
    if (!a) return bad("order.taker");
    p.fields.taker = *a;
  }
  // One row per numeric field: its key, the name used in a refusal, where the 256-bit value goes,
  // and, for fields used in arithmetic, where the 64-bit copy goes.
  struct Num {
    const char* key;
    const char* name;
    Bytes32* slot;
    std::int64_t* small;
    bool required;
  };
  for (const Num& n : {Num{"tokenId", "order.tokenId", &p.fields.token_id, nullptr, true},
                       Num{"makerAmount", "order.makerAmount", &p.fields.maker_amount, &p.maker_amount, true},
                       Num{"takerAmount", "order.takerAmount", &p.fields.taker_amount, &p.taker_amount, true},
                       Num{"expiration", "order.expiration", &p.fields.expiration, &p.expiration, true},
                       Num{"nonce", "order.nonce", &p.fields.nonce, nullptr, false},
                       Num{"feeRateBps", "order.feeRateBps", &p.fields.fee_rate_bps, nullptr, false}}) {
    auto t = text_field(o, n.key, n.required);
    if (!t) return bad(n.name);
    if (t->empty() && !n.required) continue;
    auto v = auth::parse_uint256(*t);
    if (!v) return bad(n.name);
    *n.slot = *v;
    // Fields with a 64-bit copy have a tighter limit: a valid uint256 of 16 digits or more is
    // still refused here.
    if (n.small) {
      auto u = small_units(*t);
      if (!u) return bad(n.name);
      *n.small = *u;
    }
    if (n.slot == &p.fields.token_id) p.token = *t;
  }
  auto side = text_field(o, "side");
  if (!side || (*side != "BUY" && *side != "SELL")) return bad("order.side");
  p.side = *side == "BUY" ? Side::buy : Side::sell;
  // The body carries the side as text, while the signed struct carries it as 0 for a buy and 1 for
  // a sell.
  p.fields.side = p.side == Side::buy ? 0 : 1;
  auto st = o.find("signatureType");
  // The four types, 0 to 3, are those funder() maps to a wallet; a type given as text is refused.
  if (st == o.end() || !st->is_number_unsigned() || st->get<unsigned>() > 3) return bad("order.signatureType");
  p.fields.signature_type = st->get<int>();
  if (auto md = o.find("metadata"); md != o.end()) {
    auto b = md->is_string() ? auth::parse_bytes32(md->get<std::string>()) : std::nullopt;
    if (!b) return bad("order.metadata");
    p.fields.metadata = *b;
  }
  auto sig = text_field(o, "signature");
  auto parsed_sig = sig ? auth::parse_signature(*sig) : std::nullopt;
  if (!parsed_sig) return bad("order.signature");
  p.signature = *parsed_sig;
  // The owner and the order type come from the outer body, not from the order object, and are not
  // copied into the struct that is signed.
  auto owner = text_field(body, "owner");
  if (!owner || owner->empty()) return bad("owner");
  p.owner = *owner;
  // A missing or empty type means GTC; an unknown name is refused rather than defaulted.
  auto type = text_field(body, "orderType", false);
  if (!type) return bad("orderType");
  if (type->empty() || *type == "GTC")
    p.type = OrderType::gtc;
  else if (*type == "GTD")
    p.type = OrderType::gtd;
  else if (*type == "FOK")
    p.type = OrderType::fok;
  else if (*type == "FAK")
    p.type = OrderType::fak;
  else
    return bad("orderType");
  if (auto po = body.find("postOnly"); po != body.end()) {
    if (!po->is_boolean()) return bad("postOnly");
    p.post_only = po->get<bool>();
  }
  // small_units admits no minus sign, so this catches zeros. place() divides by one of these
  // amounts to get the price, so a zero must not get past this point.
  if (p.maker_amount <= 0 || p.taker_amount <= 0)
    return bad(p.maker_amount <= 0 ? "order.makerAmount" : "order.takerAmount");
  return p;
}

// The delay counts from the match, not from the step before.
struct StatusStep {
  std::int64_t after_s;
  const char* status;
};

// Each list starts with MATCHED at 0 s, so stage 0 exists for every outcome. A retried trade
// matched at second 100 turns RETRYING at 102, MINED at 104 and CONFIRMED at 109. An outcome that
// is neither retries nor fails settles.
const std::vector<StatusStep>& steps_of(TradeOutcome o) {
  static const std::vector<StatusStep> settles = {{0, "MATCHED"}, {2, "MINED"}, {7, "CONFIRMED"}};
  static const std::vector<StatusStep> retries = {{0, "MATCHED"}, {2, "RETRYING"}, {4, "MINED"}, {9, "CONFIRMED"}};
  static const std::vector<StatusStep> fails = {{0, "MATCHED"}, {2, "RETRYING"}, {4, "FAILED"}};
  return o == TradeOutcome::retries ? retries : o == TradeOutcome::fails ? fails : settles;
}

// Every API key with a part in a trade, the taker's first; the house has none.
std::vector<std::string> owners_of(const Trade& t) {
  std::vector<std::string> out;
  // The crowd, when it took a resting order, has no key.
  if (!t.taker_owner.empty()) out.push_back(t.taker_owner);
  // An owner who filled several of the trade's maker orders, or traded with itself, is listed once
  // and so gets one message per status.
  for (const MakerFill& f : t.makers)
    if (!f.owner.empty() && std::find(out.begin(), out.end(), f.owner) == out.end()) out.push_back(f.owner);
  return out;
}

Json order_answer(bool success, const std::string& error, const std::string& id, const std::string& status,
                  std::int64_t taking, std::int64_t making) {
  return {{"success", success},
          {"errorMsg", error},
          {"orderID", id},
          {"status", status},
          {"takingAmount", units_text(taking)},
          {"makingAmount", units_text(making)},
          {"transactionsHashes", Json::array()}};
}

}  // namespace

// The house and the engine are linked first, then keys and wallets are loaded, and the seed orders
// come last, since placing them needs the link and may move balances.
Trading::Trading(const Scenario& s, Exchange& x) : s_(s), x_(x), engine_(ledger_) {
  engine_.set_house(&x_);
  x_.attach(&engine_);
  for (const Credential& c : s.credentials) {
    // The nonce must parse, as it is dereferenced unchecked. A credential without an address gets
    // no owner: it can authenticate, but place() refuses its orders because no signer can match.
    auth::ApiKey k{c.api_key, c.secret, c.passphrase, std::nullopt, *auth::parse_uint256(c.nonce)};
    if (!c.address.empty()) k.owner = auth::parse_address(c.address);
    keys_.push_back(std::move(k));
  }
  const std::string spenders[] = {s.contracts.exchange, s.contracts.neg_risk_exchange, s.contracts.neg_risk_adapter,
                                  s.contracts.v2_exchange};
  for (const WalletSpec& w : s.wallets) {
    // Balances, allowances and extras are keyed by the wallet that holds the funds, which is the
    // signer itself only for signature type 0.
    const std::string f = funder(w.signer, w.signature_type);
    ledger_.set_balance(f, kCollateral, w.collateral);
    for (const auto& [token, units] : w.holdings) ledger_.set_balance(f, token, units);
    // Each contract gets an allowance for collateral (true) and for outcome tokens (false),
    // unlimited unless the scenario gives a figure.
    for (const std::string& sp : spenders) {
      ledger_.set_allowance(f, true, sp, w.allowance.value_or(kUnlimited));
      ledger_.set_allowance(f, false, sp, w.allowance.value_or(kUnlimited));
    }
    // Held back until the client asks for a balance update; index_raised_allowance applies it.
    if (w.allowance_on_update) allowance_on_update_[f] = *w.allowance_on_update;
    if (w.usdce || w.value || !w.approvals.empty()) extras_[f] = {w.usdce, w.value, w.approvals};
    // Every scenario wallet has its first key already, so a sign-in's derive finds it.
    const Address signer = *auth::parse_address(w.signer);
    const auth::ApiKey k = auth::make_api_key(signer, {});
    // An id that is already listed is left alone, so a credential given by the scenario is not
    // duplicated.
    if (std::none_of(keys_.begin(), keys_.end(), [&](const auth::ApiKey& e) { return e.api_key == k.api_key; }))
      keys_.push_back(k);
  }
  // The scenario's own orders, placed before anyone listens: only the book
  // (and any fill against its depth) keeps a trace of them.
  for (const SeedOrder& so : s.orders) {
    const Market* m = x_.market(so.market);
    if (!m) continue;  // the scenario's check names only markets the exchange serves
    // Seed orders skip place(), so no signature, tick, minimum size or balance is checked on this
    // path; price and size are already in mills and units.
    OrderEntry e;
    e.id = so.id;
    e.owner = so.owner;
    e.maker_address = so.maker_address;
    e.condition = so.market;
    e.asset = so.asset_id;
    e.yes = so.asset_id == m->yes_token;
    e.side = so.buy ? Side::buy : Side::sell;
    e.price = so.price_mills;
    e.size = so.size_units;
    e.fee_rate_bps = m->fee_rate_bps;
    // The user messages are dropped, but deliver() still has to run: it passes the changes to the
    // exchange and records the state of any trade.
    PrivateOutcome unheard;
    deliver(engine_.place(e, now_s()).events, unheard);
  }
}

// Maps a signer to the wallet that holds its funds: type 0 is the signer, 1 its proxy wallet, 3
// its deposit wallet, and what remains is its safe. A signer that is not an address comes back in
// lower case whatever the type.
std::string Trading::funder(const std::string& signer, int signature_type) const {
  if (!auth::parse_address(signer) || signature_type == 0) return lower(signer);
  if (signature_type == 3) return deposit_wallet_of(s_.contracts, signer);
  return signature_type == 1 ? proxy_wallet_of(s_.contracts, signer) : safe_of(s_.contracts, signer);
}

// All three parts must match the same key. Empty key text is rejected first, so it cannot match an
// entry with an empty id.
bool Trading::known_key(const std::string& api_key, const std::string& secret, const std::string& passphrase) const {
  return !api_key.empty() && std::any_of(keys_.begin(), keys_.end(), [&](const auth::ApiKey& k) {
    return k.api_key == api_key && k.secret == secret && k.passphrase == passphrase;
  });
}

// The contract that an order in this market is signed for and that must be approved to move the
// funds. The version is tested first, so a v2 market uses the v2 exchange even when it is
// neg-risk.
std::string Trading::spender(const Market& m) const {
  if (m.version == "v2") return s_.contracts.v2_exchange;
  return m.neg_risk ? s_.contracts.neg_risk_exchange : s_.contracts.exchange;
}

// A trade with no recorded state reads as freshly matched; otherwise the stage indexes the step
// list of the trade's outcome.
const char* Trading::trade_status(const Trade& t) const {
  auto it = trade_states_.find(t.id);
  if (it == trade_states_.end()) return "MATCHED";
  return steps_of(it->second.outcome)[it->second.stage].status;
}

// A failed trade never happened on chain: every side's fill is reversed.
void Trading::undo(const Trade& t) {
  // Gives a buyer the money back and takes the tokens, and the reverse for a seller. A buy of
  // 5,000,000 units at 400 mills returns 400 * 5,000,000 / 1000 = 2,000,000 units of collateral
  // and removes 5,000,000 of the token.
  auto reverse = [&](const std::string& wallet, const std::string& asset, Side side, int own_price, std::int64_t size) {
    const std::int64_t money = own_price * size / 1000;
    const int sign = side == Side::buy ? 1 : -1;
    ledger_.add(wallet, kCollateral, sign * money);
    ledger_.add(wallet, asset, -sign * size);
  };
  const Market* m = x_.market(t.condition);
  const bool taker_yes = m && t.asset == m->yes_token;
  for (const MakerFill& f : t.makers) {
    // A maker on the taker's token traded at the same price; one on the other token at 1 - p.
    const int taker_price = f.yes == taker_yes ? f.price : kPriceScale - f.price;
    // The taker is reversed once per maker fill, at that fill's price, as one trade can span
    // several prices. If a maker bought the other token at 400 mills, the taker's price was 600. A
    // side with an empty address has no wallet to correct.
    if (!t.taker_address.empty()) reverse(t.taker_address, t.asset, t.side, taker_price, f.size);
    if (!f.maker_address.empty()) reverse(f.maker_address, f.asset, f.side, f.price, f.size);
  }
}

// Null when the engine does not fill the order; otherwise the fill is delivered like any other,
// with messages for the market and the order's owner.
std::optional<PrivateOutcome> Trading::crowd_fill(const std::string& order_id, std::int64_t size) {
  auto ev = engine_.crowd_fill(order_id, size, now_s());
  if (!ev) return std::nullopt;
  PrivateOutcome out;
  deliver(*ev, out);
  return out;
}

// Cancels orders, except that one marked in being_matched_ is filled by its set size and reported
// as not cancelled. The events are only returned: the caller has to pass them to deliver().
CancelResult Trading::cancel_ids(const std::vector<std::string>& ids, const std::string& owner) {
  std::vector<std::string> rest;
  EngineEvents filled;
  std::map<std::string, std::string> refused;
  for (const std::string& id : ids) {
    auto armed = being_matched_.find(id);
    const Order* o = engine_.order(id);
    // Only the caller's own live order can trigger the fill. Anything else goes to the engine,
    // which decides how to answer for ids that are unknown, finished or owned by someone else.
    if (armed == being_matched_.end() || !o || o->owner != owner || o->state != OrderState::live) {
      rest.push_back(id);
      continue;
    }
    auto ev = engine_.crowd_fill(id, armed->second, now_s());
    // The mark works once. A later cancel of the same order, even a repeat of its id in this list,
    // takes the ordinary path.
    being_matched_.erase(armed);
    auto append = [](auto& to, auto& from) { to.insert(to.end(), from.begin(), from.end()); };
    append(filled.orders, ev->orders);
    append(filled.trades, ev->trades);
    append(filled.levels, ev->levels);
    refused[id] = kBeingMatched;
  }
  // Runs after the fills, so the engine judges the remaining ids against the state those fills
  // left.
  CancelResult r = engine_.cancel(rest, owner);
  r.not_canceled.insert(refused.begin(), refused.end());
  // The fills happened first, the cancels after them.
  r.events.orders.insert(r.events.orders.begin(), filled.orders.begin(), filled.orders.end());
  r.events.trades.insert(r.events.trades.begin(), filled.trades.begin(), filled.trades.end());
  r.events.levels.insert(r.events.levels.begin(), filled.levels.begin(), filled.levels.end());
  return r;
}

// Amounts and prices go out as decimal text, as does the expiration, while the creation time stays
// a number. The first outcome name belongs to the yes token; without a market the name is empty.
Json Trading::order_json(const Order& o) const {
  const Market* m = x_.market(o.condition);
  Json trades = Json::array();
  for (const std::string& t : o.trades) trades.push_back(t);
  return {{"id", o.id},
          {"status", order_state_text(o.state)},
          {"owner", o.owner},
          {"maker_address", o.maker_address},
          {"market", o.condition},
          {"asset_id", o.asset},
          {"side", side_text(o.side)},
          {"original_size", units_text(o.size)},
          {"size_matched", units_text(o.size_matched)},
          {"price", price_text(o.price)},
          {"outcome", m ? m->outcomes[o.yes ? 0 : 1] : ""},
          {"order_type", order_type_text(o.type)},
          {"expiration", std::to_string(o.expiration_s)},
          {"created_at", o.created_at_s},
          {"associate_trades", trades}};
}

// Lists live orders of every owner in the market, unlike the private order list. Here "size" is
// what is still open, with the full amount under "original_size".
Json Trading::live_orders_json(const std::string& condition) const {
  Json list = Json::array();
  for (const Order* o : engine_.orders()) {
    if (o->state != OrderState::live || o->condition != condition) continue;
    list.push_back({{"id", o->id},
                    {"side", side_text(o->side)},
                    {"price", price_text(o->price)},
                    {"size", units_text(o->remaining())},
                    {"original_size", units_text(o->size)},
                    {"asset_id", o->asset},
                    {"status", order_state_text(o->state)}});
  }
  return list;
}

// A trade as one of its parties sees it: the taker's fields, with
// `trader_side` and `owner` naming the viewer's part.
Json Trading::trade_json(const Trade& t, const std::string& viewer, const char* status) const {
  const Market* m = x_.market(t.condition);
  Json makers = Json::array();
  std::string maker_address = t.taker_address;
  // A viewer on both sides of a trade is shown as the taker. For a pure maker the address below is
  // replaced by its own; with several fills, the last one's address stands.
  bool viewer_is_maker = viewer != t.taker_owner;
  for (const MakerFill& f : t.makers) {
    if (f.owner == viewer && viewer_is_maker) maker_address = f.maker_address;
    makers.push_back({{"order_id", f.order_id},
                      {"owner", f.owner},
                      {"maker_address", f.maker_address},
                      {"matched_amount", units_text(f.size)},
                      {"price", price_text(f.price)},
                      {"fee_rate_bps", std::to_string(t.fee_rate_bps)},
                      {"asset_id", f.asset},
                      {"outcome", m ? m->outcomes[f.yes ? 0 : 1] : ""},
                      {"side", side_text(f.side)}});
  }
  const bool taker_yes = m && t.asset == m->yes_token;
  // The hash is derived from the trade id alone, so it stays the same through each status message
  // and query, whereas last_update takes the time of the call.
  return {{"id", t.id},
          {"taker_order_id", t.taker_order_id},
          {"market", t.condition},
          {"asset_id", t.asset},
          {"side", side_text(t.side)},
          {"size", units_text(t.size)},
          {"price", price_text(t.price)},
          {"fee_rate_bps", std::to_string(t.fee_rate_bps)},
          {"status", status},
          {"match_time", std::to_string(t.match_time_s)},
          {"last_update", std::to_string(now_s())},
          {"outcome", m ? m->outcomes[taker_yes ? 0 : 1] : ""},
          {"owner", viewer},
          {"maker_address", maker_address},
          {"trader_side", viewer_is_maker ? "MAKER" : "TAKER"},
          {"maker_orders", makers},
          {"transaction_hash", auth::hex32(auth::keccak(std::string_view(t.id)))}};
}

// Turns engine events into messages and appends them to the outcome. It is also where a new trade
// gets its state, so events that skip it leave the trade without a match time for advance() to
// count from.
void Trading::deliver(const EngineEvents& ev, PrivateOutcome& out) {
  auto more = x_.engine_changes(ev);
  for (auto& o : more) out.market.push_back(std::move(o));
  const std::string ts = std::to_string(x_.now_ms());
  // The resting order first, then each trade to both sides, then the makers' updates.
  for (const OrderEvent& oe : ev.orders) {
    if (oe.type != OrderEventType::placement) continue;
    Json m = order_json(oe.order);
    m["event_type"] = "order";
    m["type"] = "PLACEMENT";
    m["timestamp"] = ts;
    out.user.push_back({oe.order.owner, oe.order.condition, std::move(m)});
  }
  for (const Trade& t : ev.trades) {
    TradeState st{t.match_time_s, TradeOutcome::settles, 0};
    // A chosen outcome applies to the next outcome_count_ trades. With a count of 2, the next two
    // trades take it and the third settles normally.
    if (outcome_count_ > 0) {
      st.outcome = next_outcome_;
      --outcome_count_;
    }
    trade_states_[t.id] = st;
    // Each party gets its own copy, since the side, the owner and the maker address depend on who
    // is looking.
    for (const std::string& v : owners_of(t)) {
      Json m = trade_json(t, v, "MATCHED");
      m["event_type"] = "trade";
      m["timestamp"] = ts;
      out.user.push_back({v, t.condition, std::move(m)});
    }
  }
  for (const OrderEvent& oe : ev.orders) {
    if (oe.type == OrderEventType::placement) continue;
    Json m = order_json(oe.order);
    m["event_type"] = "order";
    m["type"] = oe.type == OrderEventType::update ? "UPDATE" : "CANCELLATION";
    m["timestamp"] = ts;
    out.user.push_back({oe.order.owner, oe.order.condition, std::move(m)});
  }
}

// Moves time-driven state forward: first it expires orders, then it walks every trade through the
// steps that have fallen due. Calling it again within the same second repeats nothing, because
// stages only go up.
PrivateOutcome Trading::advance() {
  PrivateOutcome out;
  deliver(engine_.expire(now_s()), out);
  const std::string ts = std::to_string(x_.now_ms());
  for (const Trade* t : engine_.trades()) {
    TradeState& st = trade_states_[t->id];
    const auto& steps = steps_of(st.outcome);
    // A loop, not a single test, so a late call skips no status. For a settling trade matched at
    // 100 and first looked at in second 108, both MINED (102) and CONFIRMED (107) are sent, in
    // that order.
    while (st.stage + 1 < steps.size() && now_s() >= st.match_s + steps[st.stage + 1].after_s) {
      ++st.stage;
      // The stage has just moved up and cannot come back, so a trade is reversed once at most.
      if (std::string_view(steps[st.stage].status) == "FAILED") undo(*t);
      for (const std::string& v : owners_of(*t)) {
        Json m = trade_json(*t, v, steps[st.stage].status);
        m["event_type"] = "trade";
        m["timestamp"] = ts;
        out.user.push_back({v, t->condition, std::move(m)});
      }
    }
  }
  return out;
}

// A value left out stays as it was. The wallet should be written as funder() returns it, because
// that is the text the constructor uses as the key.
void Trading::set_funds(const std::string& funder, std::optional<std::int64_t> pusd,
                        std::optional<std::int64_t> usdce) {
  if (pusd) ledger_.set_balance(funder, kCollateral, *pusd);
  if (usdce) extras_[funder].usdce = *usdce;
}

// Signs a client in by wallet signature. With create unset it only looks up an existing key and
// answers 404 if there is none; with create set it adds one, but a repeat with the same signer and
// nonce returns the key already there.
PrivateOutcome Trading::level1(const HttpRequest& r, bool create) {
  PrivateOutcome out;
  auto l1 = auth::check_level1(r.headers, s_.header_prefix, now_s());
  if (!l1) {
    ++auth_counts_.l1_refused;
    out.answer = error_answer(401, l1.error());
    return out;
  }
  ++auth_counts_.l1_ok;
  const auth::ApiKey* found = nullptr;
  // There is no early exit, so the key added last wins if several share the signer and nonce.
  for (const auth::ApiKey& k : keys_)
    if (k.owner == l1->signer && k.nonce == l1->nonce) found = &k;
  if (!found && !create) {
    out.answer = error_answer(404, "api key not found");
    return out;
  }
  if (!found) {
    keys_.push_back(auth::make_api_key(l1->signer, l1->nonce));
    // The pointer is taken after the insertion, since growing the vector may move its elements.
    found = &keys_.back();
  }
  out.answer =
      json_answer(200, {{"apiKey", found->api_key}, {"secret", found->secret}, {"passphrase", found->passphrase}});
  return out;
}

// Finds who signed an order that arrives apart from its post body. It tries the known contracts in
// turn and returns the signer with the order's metadata, or null if the order is malformed or no
// contract fits.
std::optional<Trading::SignedOrder> Trading::recover_order(const Json& order, const std::string& signature) const {
  if (!order.is_object()) return std::nullopt;
  Json o = order;
  o["signature"] = signature;
  // The signed message carries the side as its uint8; the post body as text.
  if (auto side = o.find("side"); side != o.end() && side->is_number_unsigned() && side->get<unsigned>() <= 1)
    *side = side->get<unsigned>() == 0 ? "BUY" : "SELL";
  // The owner is a filler, needed because parse_order refuses a body without one; it is not read
  // afterwards.
  auto parsed = parse_order(Json{{"order", o}, {"owner", "-"}});
  if (!parsed) return std::nullopt;
  ParsedOrder& p = *parsed;
  const Contracts& c = s_.contracts;
  struct Form {
    int version;
    const std::string* exchange;
  };
  // The version and the contract address both enter the digest, so the recovered address equals
  // the named signer only under the pair that was actually signed for.
  for (const Form& f : {Form{3, &c.v2_exchange}, Form{2, &c.exchange}, Form{2, &c.neg_risk_exchange}}) {
    p.fields.version = f.version;
    const auto exchange = auth::parse_address(*f.exchange);
    if (exchange && auth::recover_signer(auth::order_digest(p.fields, *exchange), p.signature) == p.fields.signer) {
      // Metadata of all zero bytes is reported as empty text, so callers can test for "none
      // given".
      const bool none = std::all_of(p.fields.metadata.begin(), p.fields.metadata.end(), [](auto b) { return b == 0; });
      return SignedOrder{auth::lower_address(p.fields.signer), none ? "" : auth::hex32(p.fields.metadata)};
    }
  }
  return std::nullopt;
}

// Runs one order through the checks, then the engine, and appends the resulting messages to out.
// The first failing check supplies the answer, so the order of the checks decides which error a
// client sees.
HttpAnswer Trading::place(const Json& body, const auth::ApiKey& caller, PrivateOutcome& out, bool batch) {
  // A refusal inside a batch is a 200 with success false, as it becomes one entry of a list; a
  // single order gets a 400.
  auto refuse = [&](const std::string& text) {
    return batch ? json_answer(200, order_answer(false, text, "", "", 0, 0)) : error_answer(400, text);
  };
  auto parsed = parse_order(body);
  if (!parsed) return error_answer(400, "Invalid order payload: " + parsed.error().field);
  ParsedOrder& p = *parsed;
  const Market* m = x_.market_of_asset(p.token);
  if (!m) return refuse("Invalid order payload: order.tokenId is not a known token");
  // The body's owner must be the calling key and the signer must be that key's wallet, so one
  // client cannot post in another's name.
  if (p.owner != caller.api_key) return refuse("the order owner has to be the owner of the API KEY");
  if (!caller.owner || *caller.owner != p.fields.signer)
    return refuse("the order signer address has to be the address of the API KEY");
  // Has to be set before the digest is taken. These are the same version and contract pairs that
  // recover_order tries.
  p.fields.version = m->version == "v2" ? 3 : 2;
  const auto exchange = auth::parse_address(spender(*m));
  // An order signed for the plain exchange but sent for a neg-risk token fails here, because the
  // contract address is part of what was signed.
  if (auth::recover_signer(auth::order_digest(p.fields, *exchange), p.signature) != p.fields.signer)
    return refuse("invalid signature");
  const std::string signer = auth::lower_address(p.fields.signer);
  // The wallet is worked out from the signer and the signature type, and the maker named in the
  // order must equal it, so an order cannot spend from a wallet the signer does not control.
  const std::string maker = funder(signer, p.fields.signature_type);
  if (auth::lower_address(p.fields.maker) != maker)
    return refuse("the order maker has to be the funder wallet of the signer");
  if (x_.closed(*m)) return refuse("market is closed, not accepting orders");

  // Price from the amounts, on the tick and inside (0, 1).
  const std::int64_t size = p.side == Side::buy ? p.taker_amount : p.maker_amount;
  // A buyer gives money and takes shares; a seller does the opposite. From here on, size is always
  // shares and money always collateral.
  const std::int64_t money = p.side == Side::buy ? p.maker_amount : p.taker_amount;
  const int tick = x_.tick_mills(*m);
  // Mills per share, rounded to the nearest tick. A buy of 5,000,000 units for 2,600,000 gives
  // exactly 520, which fits a tick of 10. For 2,625,000 it gives 525, which rounds to 530.
  const double exact = static_cast<double>(money) * 1000.0 / static_cast<double>(size);
  const int price = static_cast<int>(std::lround(exact / tick)) * tick;
  const auto tick_text = price_text(tick);
  // The distance to the tick may be at most 0.01 mills, which absorbs amounts rounded to whole
  // units; 525 against 530 is refused. The outer bounds keep the price at least one tick away from
  // 0 and from 1.
  if (std::fabs(exact - price) * 100.0 > 1.0 || price < tick || price > kPriceScale - tick)
    return refuse("invalid price (" + price_text(static_cast<int>(std::lround(exact))) + "), the tick size is " +
                  tick_text + ", min: " + tick_text + " - max: " + price_text(kPriceScale - tick));
  if (size < static_cast<std::int64_t>(m->min_order_size) * kUnits)
    return refuse("Size (" + units_text(size) + ") lower than the minimum: " + std::to_string(m->min_order_size));
  // A resting order's amounts follow the rounding rule exactly; a market
  // order's are held only to the price above, which amounts by the rule meet exactly.
  const bool market_order = p.type == OrderType::fok || p.type == OrderType::fak;
  // The product uses integer division, so the money must be the rounded-down value: 520 *
  // 5,000,000 / 1000 = 2,600,000 passes, and one unit more or less is refused.
  if (!market_order && (size % (kUnits / 100) != 0 || money != static_cast<std::int64_t>(price) * size / 1000))
    return refuse(
        "invalid amounts, the maker and taker amounts must be price x size with size in hundredths of a share");
  // Only GTD orders use the expiration; for the other types any value passes and the engine is
  // given 0.
  if (p.type == OrderType::gtd && p.expiration <= now_s())
    return refuse("invalid expiration, it has to be in the future");

  const std::string asset = p.side == Side::buy ? kCollateral : p.token;
  const std::int64_t need = p.side == Side::buy ? money : size;
  const std::int64_t have = ledger_.balance(maker, asset), held = ledger_.reserved(maker, asset);
  // Funds tied up in open orders cannot be spent twice. With a balance of 10,000,000 and 8,000,000
  // reserved, an order that needs 2,600,000 is refused because only 2,000,000 is free.
  if (have - held < need)
    return refuse("not enough balance: the balance is not enough -> balance: " + std::to_string(have) +
                  ", order amount: " + std::to_string(need) + ", sum of active orders: " + std::to_string(held) +
                  ", sum of matched orders: 0");
  std::vector<std::string> spenders = {spender(*m)};
  // Selling in a neg-risk market that is not v2 needs two approvals, the exchange's and the
  // adapter's.
  if (p.side == Side::sell && m->neg_risk && m->version != "v2") spenders.push_back(s_.contracts.neg_risk_adapter);
  for (const std::string& sp : spenders) {
    // The allowance is compared with this order's need alone; unlike the balance, it is not
    // reduced by what other orders reserve.
    const std::int64_t allowed = ledger_.allowance(maker, p.side == Side::buy, sp);
    if (allowed < need)
      return refuse("not enough allowance: the allowance is not enough -> spender: " + sp +
                    ", allowance: " + std::to_string(allowed) + ", order amount: " + std::to_string(need));
  }

  OrderEntry e;
  // The id is the signed digest, so posting identical fields again yields the same id; a different
  // salt gives a new one.
  e.id = auth::hex32(auth::order_digest(p.fields, *exchange));
  e.owner = caller.api_key;
  e.maker_address = maker;
  e.condition = m->condition_id;
  e.asset = p.token;
  e.yes = p.token == m->yes_token;
  e.side = p.side;
  e.price = price;
  e.size = size;
  e.type = p.type;
  e.expiration_s = p.type == OrderType::gtd ? p.expiration : 0;
  e.post_only = p.post_only;
  e.fee_rate_bps = m->fee_rate_bps;
  PlaceResult res = engine_.place(e, now_s());
  // Being unfilled is not treated as a refusal: its events are still delivered and the answer is a
  // 200 with status "unmatched" and the order's id. Other engine errors end here with nothing
  // delivered.
  if (!res.success && res.error != kNotFilled) return refuse(res.error);
  deliver(res.events, out);
  if (!res.success) return json_answer(200, order_answer(false, res.error, e.id, "unmatched", 0, 0));
  return json_answer(200, order_answer(true, "", e.id, res.status, res.taking, res.making));
}

// Reports the whole balance, without subtracting reservations, and the allowance of each spender.
// The wallet follows from the key's address and the signature type; a key with no address is
// looked up under an empty wallet name.
HttpAnswer Trading::balance_allowance(const HttpRequest& r, const auth::ApiKey& caller) const {
  const std::string* type = r.first("asset_type");
  if (!type || (*type != "COLLATERAL" && *type != "CONDITIONAL" && *type != "CONDITIONAL-V2"))
    return error_answer(400, "Invalid asset_type");
  int sig_type = 0;
  if (const std::string* st = r.first("signature_type"); st && !st->empty()) {
    if (*st != "0" && *st != "1" && *st != "2" && *st != "3") return error_answer(400, "Invalid signature_type");
    sig_type = std::stoi(*st);
  }
  const std::string wallet = caller.owner ? funder(auth::lower_address(*caller.owner), sig_type) : "";
  const bool collateral = *type == "COLLATERAL";
  std::string asset = kCollateral;
  if (!collateral) {
    const std::string* t = r.first("token_id");
    if (!t || t->empty() || !x_.knows_asset(*t)) return error_answer(400, "Invalid token_id");
    asset = *t;
  }
  Json allowances = Json::object();
  for (const auto& [sp, units] : ledger_.allowances(wallet, collateral)) allowances[sp] = allowance_text(units);
  return json_answer(200, {{"balance", std::to_string(ledger_.balance(wallet, asset))}, {"allowances", allowances}});
}

// Puts a wallet's held-back collateral allowance into effect for the four contracts. The signature
// type is converted without a check, so balance_allowance must have accepted the request first.
void Trading::index_raised_allowance(const HttpRequest& r, const auth::ApiKey& caller) {
  const std::string* st = r.first("signature_type");
  const int sig_type = st && !st->empty() ? std::stoi(*st) : 0;
  const auto it = caller.owner ? allowance_on_update_.find(funder(auth::lower_address(*caller.owner), sig_type))
                               : allowance_on_update_.end();
  if (it == allowance_on_update_.end()) return;
  for (const std::string& sp :
       {s_.contracts.exchange, s_.contracts.neg_risk_exchange, s_.contracts.neg_risk_adapter, s_.contracts.v2_exchange})
    ledger_.set_allowance(it->first, true, sp, it->second);
  // Erased only after the loop, which still reads the wallet and the amount through the iterator;
  // later updates then change nothing.
  allowance_on_update_.erase(it);
}

// Null means the path does not belong to this class, so the caller can try elsewhere; any other
// result carries an answer. Builder fees need no credentials, and the two sign-in routes are
// checked by wallet signature instead of by API key.
std::optional<PrivateOutcome> Trading::answer(const HttpRequest& r) {
  const bool get = r.method == "GET", post = r.method == "POST", del = r.method == "DELETE";
  if (get && r.path.rfind("/builder-fees/", 0) == 0) {
    PrivateOutcome out;
    const std::string code = r.path.substr(14);
    out.answer = s_.builder_fees.contains(code) ? json_answer(200, s_.builder_fees[code])
                                                : error_answer(404, "builder not found");
    return out;
  }
  if (get && r.path == "/auth/derive-api-key") return level1(r, false);
  if (post && r.path == "/auth/api-key") return level1(r, true);

  // "/auth/api-key" is listed for its DELETE form; the POST form has already returned above,
  // before a key is demanded.
  static const char* const kPrivate[] = {
      "/order",         "/orders",      "/cancel-all",        "/cancel-market-orders",
      "/data/orders",   "/data/trades", "/balance-allowance", "/balance-allowance/update",
      "/auth/api-keys", "/auth/api-key"};
  const bool private_path =
      std::any_of(std::begin(kPrivate), std::end(kPrivate), [&](const char* p) { return r.path == p; }) ||
      r.path.rfind("/data/order/", 0) == 0;
  if (!private_path) return std::nullopt;

  PrivateOutcome out;
  // The check covers the method, path and body as well as the headers, against the keys held at
  // this moment, so a deleted key stops working at once.
  auto caller_r = auth::check_level2(r.headers, s_.header_prefix, now_s(), r.method, r.path, r.body, keys_);
  if (!caller_r) {
    ++auth_counts_.l2_refused;
    out.answer = error_answer(401, caller_r.error());
    return out;
  }
  ++auth_counts_.l2_ok;
  // A copy, not a reference: the delete route below removes this very key from keys_ while still
  // comparing against it.
  const auth::ApiKey caller = **caller_r;
  auto body = [&]() { return zr::json::parse_strict(r.body); };
  // Shared ending of the cancel routes. Delivery has to happen here because cancel_ids only
  // returns its events, which may include fills.
  auto cancel_answer = [&](const CancelResult& c) {
    deliver(c.events, out);
    Json nc = Json::object();
    for (const auto& [id, why] : c.not_canceled) nc[id] = why;
    out.answer = json_answer(200, {{"canceled", c.canceled}, {"not_canceled", nc}});
  };

  if (post && r.path == "/order") {
    auto j = body();
    out.answer = j ? place(*j, caller, out, false) : error_answer(400, "Invalid order payload: body");
  } else if (post && r.path == "/orders") {
    auto j = body();
    if (!j || !j->is_array()) {
      out.answer = error_answer(400, "Invalid order payload: body");
    } else if (j->size() > static_cast<std::size_t>(kMaxBatch)) {
      out.answer = error_answer(400, "Too many orders in payload: " + std::to_string(j->size()) + ", max allowed: 15");
    } else {
      Json list = Json::array();
      // Orders run one after the other, so each is checked against the ledger as the earlier ones
      // left it, and a refusal does not stop or undo the rest.
      for (const Json& one : *j) {
        HttpAnswer a = place(one, caller, out, true);
        Json parsed = *zr::json::parse_strict(a.body);
        // A malformed order still comes back from place() as a 400; it is rewritten as an
        // unsuccessful entry so that the list keeps one answer per order, in the order sent.
        list.push_back(a.status == 200 ? parsed : order_answer(false, parsed.value("error", ""), "", "", 0, 0));
      }
      out.answer = json_answer(200, list);
    }
  } else if (del && r.path == "/order") {
    auto j = body();
    if (!j || !j->is_object() || !j->contains("orderID") || !(*j)["orderID"].is_string())
      out.answer = error_answer(400, "Invalid payload: orderID");
    else
      cancel_answer(cancel_ids({(*j)["orderID"].get<std::string>()}, caller.api_key));
  } else if (del && r.path == "/orders") {
    auto j = body();
    std::vector<std::string> ids;
    // One entry that is not a string refuses the whole list, before anything is cancelled.
    bool ok = j && j->is_array();
    if (ok)
      for (const Json& id : *j) {
        if (!id.is_string())
          ok = false;
        else
          ids.push_back(id.get<std::string>());
      }
    if (!ok)
      out.answer = error_answer(400, "Invalid payload: a list of order ids");
    else
      cancel_answer(cancel_ids(ids, caller.api_key));
  } else if (del && r.path == "/cancel-all") {
    cancel_answer(cancel_ids(engine_.live_ids(caller.api_key), caller.api_key));
  } else if (del && r.path == "/cancel-market-orders") {
    // An empty body counts as an empty object, so both filters are passed on as empty text; a body
    // that is present must be a JSON object.
    auto j = r.body.empty() ? Result<Json>(Json::object()) : body();
    if (!j || !j->is_object())
      out.answer = error_answer(400, "Invalid payload: market or asset_id");
    else
      cancel_answer(cancel_ids(engine_.live_ids(caller.api_key, j->value("market", ""), j->value("asset_id", "")),
                               caller.api_key));
  } else if (get && r.path.rfind("/data/order/", 0) == 0) {
    // Someone else's order gets the same 404 as an unknown id, so its existence is not revealed.
    // Orders that are no longer live can still be read here, unlike in the list.
    const Order* o = engine_.order(r.path.substr(12));
    out.answer = o && o->owner == caller.api_key ? json_answer(200, order_json(*o)) : error_answer(404, "not found");
  } else if (get && (r.path == "/data/orders" || r.path == "/data/trades")) {
    long offset = 0;
    if (const std::string* c = r.first("next_cursor"); c && !c->empty()) {
      auto o = clob_offset(*c);
      if (!o) {
        out.answer = error_answer(400, o.error());
        return out;
      }
      offset = *o;
    }
    auto param = [&](const char* k) {
      const std::string* v = r.first(k);
      return v ? *v : std::string();
    };
    const std::string id = param("id"), market = param("market"), asset = param("asset_id");
    std::vector<Json> rows;
    if (r.path == "/data/orders") {
      for (const Order* o : engine_.orders()) {
        // Only the caller's live orders are listed; filters left empty match everything.
        if (o->owner != caller.api_key || o->state != OrderState::live) continue;
        if ((!id.empty() && o->id != id) || (!market.empty() && o->condition != market) ||
            (!asset.empty() && o->asset != asset))
          continue;
        rows.push_back(order_json(*o));
      }
    } else {
      const std::string before = param("before"), after = param("after");
      for (const Trade* t : engine_.trades()) {
        // A trade belongs to the caller if it was the taker or owned any of the maker orders.
        const bool mine = t->taker_owner == caller.api_key ||
                          std::any_of(t->makers.begin(), t->makers.end(),
                                      [&](const MakerFill& f) { return f.owner == caller.api_key; });
        if (!mine || (!market.empty() && t->condition != market) || (!asset.empty() && t->asset != asset)) continue;
        // Both time limits are exclusive: before=100 keeps a trade matched at 99 and drops one at
        // 100. A limit that is not a short decimal number is ignored, not refused.
        if (!before.empty() && small_units(before) && t->match_time_s >= *small_units(before)) continue;
        if (!after.empty() && small_units(after) && t->match_time_s <= *small_units(after)) continue;
        rows.push_back(trade_json(*t, caller.api_key, trade_status(*t)));
      }
    }
    Json data = Json::array();
    const long n = static_cast<long>(rows.size());
    // A negative offset gives an empty page.
    if (offset >= 0)
      for (long i = offset; i < n && i < offset + kPrivatePage; ++i) data.push_back(rows[static_cast<std::size_t>(i)]);
    // Passing -1 produces the closing cursor. With 5 rows and pages of 2, the offsets run 0, 2, 4,
    // and at 4 the sum 6 reaches past the end, so the last page closes the list.
    const std::string next = clob_cursor(offset < 0 || offset + kPrivatePage >= n ? -1 : offset + kPrivatePage);
    out.answer =
        json_answer(200, {{"data", data}, {"next_cursor", next}, {"limit", kPrivatePage}, {"count", data.size()}});
  } else if (get && r.path == "/balance-allowance") {
    out.answer = balance_allowance(r, caller);
  } else if (get && r.path == "/balance-allowance/update") {
    // Reuses the balance query purely as validation. Its 200 guarantees that asset_type is present
    // and the signature type is readable, which the next line depends on.
    HttpAnswer check = balance_allowance(r, caller);
    if (check.status == 200 && *r.first("asset_type") == "COLLATERAL") index_raised_allowance(r, caller);
    out.answer = check.status == 200 ? json_answer(200, Json::object()) : check;
  } else if (get && r.path == "/auth/api-keys") {
    Json list = Json::array();
    // Lists the keys of the caller's wallet; a key with no address sees only itself.
    for (const auth::ApiKey& k : keys_)
      if (k.api_key == caller.api_key || (caller.owner && k.owner == caller.owner)) list.push_back(k.api_key);
    out.answer = json_answer(200, {{"apiKeys", list}});
  } else if (del && r.path == "/auth/api-key") {
    std::erase_if(keys_, [&](const auth::ApiKey& k) { return k.api_key == caller.api_key; });
    out.answer = json_answer(200, Json::object());
  } else {
    // The path is known but no branch took this method; the credentials were already checked, so a
    // bad key gets 401 rather than this.
    out.answer = error_answer(405, "method not allowed");
  }
  return out;
}

}  // namespace zr::sim
