/*
 * Answers JSON-RPC requests of a chain from a scenario's markets and wallets and the trading
 * ledger. rpc_answer turns an HTTP body into one or more requests for rpc, which sends plain reads
 * to call and wallet actions to execute with apply off. Both report a revert as hex text of its
 * ABI data, which rpc decodes again for the message and the data field. The constructor seeds the
 * code and approval tables, and execute with apply on changes approvals, ledger and activity.
 * Incoming addresses are put in lower case and compared with the scenario's contract addresses as
 * they stand, so those must be in lower case too.
 */
#include "chain/chain.h"

#include <algorithm>

#include "common/json.h"

namespace zr::sim {
namespace {

using abi::Bytes;
using abi::Bytes32;

// The one CALL of a proxy factory's proxy((uint8,address,uint256,bytes)[])
// call data: its target and call data; none for anything else.
std::optional<std::pair<std::string, Bytes>> proxy_factory_call(const Bytes& data) {
  static const std::string kProxy = abi::selector("proxy((uint8,address,uint256,bytes)[])");
  abi::Reader r(data);
  if (!r.has_selector() || r.selector_hex() != kProxy) return std::nullopt;
  // The first head word leads to the array, whose first word is its count. Each later read depends
  // on the one before, so a short or malformed input ends as an empty optional instead of a bad
  // dereference.
  auto array = r.tail(0);
  auto count = array ? r.word(0, *array) : std::nullopt;
  if (!count || *count != abi::word_of(1)) return std::nullopt;
  // Offsets of array elements count from the word after the count, hence the 32 added to the
  // array's position.
  auto tuple = r.tail(0, *array + 32);
  auto type_code = tuple ? r.word(0, *tuple) : std::nullopt;
  auto target = tuple ? r.address(1, *tuple) : std::nullopt;
  auto value = tuple ? r.word(2, *tuple) : std::nullopt;
  auto bytes = tuple ? r.tail(3, *tuple) : std::nullopt;
  auto inner = bytes ? r.bytes_at(*bytes) : std::nullopt;
  // Accepts just type code 1 with a value of 0, because execute has no way to carry a native
  // amount or another kind of call.
  if (!type_code || *type_code != abi::word_of(1) || !target || !value || *value != abi::word_of(0) || !inner)
    return std::nullopt;
  return std::pair{auth::lower_address(*target), *inner};
}

Bytes32 hash_of(const Bytes& b) { return auth::keccak(std::span<const std::uint8_t>(b)); }

// Hashes a signature the first time it is asked for and answers from the map afterwards. The
// returned reference stays good while the map grows, since std::map does not move its nodes.
const std::string& sel(const char* signature) {
  static std::map<std::string, std::string> cache;
  auto it = cache.find(signature);
  if (it == cache.end()) it = cache.emplace(signature, abi::selector(signature)).first;
  return it->second;
}

// Any contract of the stand-in: enough code that a reader sees a contract.
constexpr const char* kContractCode = "0x6080604052348015600f57600080fd5b50";
constexpr const char* kSafeCode =
    "0x608060405273ffffffffffffffffffffffffffffffffffffffff600054167fa619486e0000000000000000000000000000000000000000"
    "000000000000000060003514156050578060005260206000f35b3660008037600080366000845af43d6000803e60008114156070573d60"
    "00fd5b3d6000f3";
// Not complete by itself: deposit_wallet_code appends two 32-byte address words to it.
constexpr const char* kDepositProxyPrefix =
    "0x363d3d373d3d363d7f360894a13ba1a3210667c828492db98dca3e2076cc3735a920a3ca505d382bbc545af43d6000803e6038573d6000"
    "fd5b3d6000f3";
constexpr const char* kDepositImplementation = "0x00000000000fb5c9adea0298d729a0cb3823cc07";

// Lays out an array of dynamic elements as count, one offset per element, then the elements in the
// same order. Each element must already be encoded in whole 32-byte words.
Bytes encode_array_of(const std::vector<Bytes>& elements) {
  Bytes out;
  const Bytes32 n = abi::word_of(elements.size());
  out.insert(out.end(), n.begin(), n.end());
  // Offsets count from just after the count word, so the first element starts past the offset
  // table. With two elements of 96 and 64 bytes the offsets are 64 and 160.
  std::size_t offset = 32 * elements.size();
  for (const Bytes& e : elements) {
    const Bytes32 w = abi::word_of(offset);
    out.insert(out.end(), w.begin(), w.end());
    offset += e.size();
  }
  for (const Bytes& e : elements) out.insert(out.end(), e.begin(), e.end());
  return out;
}

Bytes one_word(const Bytes32& w) { return Bytes(w.begin(), w.end()); }

// Without data the error object has no "data" member at all, so a reader sees a revert that
// carries no bytes.
Json rpc_error(const Json& id, int code, const std::string& message, const std::optional<Bytes>& data = std::nullopt) {
  Json e = {{"code", code}, {"message", message}};
  if (data) e["data"] = abi::hex(*data);
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", e}};
}

// The revert reason inside Error(string) data, for messages.
std::string reason_of(const Bytes& data) {
  // Error(string) needs at least 68 bytes: the selector, the offset word and the length word.
  // Panic data is 36 bytes long and so gets the general text.
  if (data.size() < 4 + 64) return "execution reverted";
  abi::Reader r(data);
  auto at = r.tail(0);
  auto text = at ? r.bytes_at(*at) : std::nullopt;
  return text ? std::string(text->begin(), text->end()) : "execution reverted";
}

}  // namespace

const char* const kProxyWalletCode =
    "0x363d3d373d3d3d363d7344e999d5c2f66ef0861317f9a4805ac2e90aeb4f5af43d82803e903d91602b57fd5bf3";

// Derives the CREATE2 address with a salt hashed from the signer's bare 20 bytes, unlike safe_of,
// which hashes the padded word. Swapping the two forms gives a different address. A signer that
// does not parse gives an empty string, while the factory and init code hash of the scenario must
// parse.
std::string proxy_wallet_of(const Contracts& c, const std::string& signer) {
  const auto a = auth::parse_address(signer);
  if (!a) return {};
  const Bytes32 salt = auth::keccak(std::span<const std::uint8_t>(*a));
  return auth::lower_address(
      auth::create2(*auth::parse_address(c.proxy_factory), salt, *auth::parse_bytes32(c.proxy_init_code_hash)));
}

// The salt here is the hash of the signer left-padded to 32 bytes. Otherwise it works as
// proxy_wallet_of does, with the same empty answer for a signer that does not parse.
std::string safe_of(const Contracts& c, const std::string& signer) {
  const auto a = auth::parse_address(signer);
  if (!a) return {};
  const Bytes32 salt = auth::keccak(std::span<const std::uint8_t>(abi::word_of(*a)));
  return auth::lower_address(
      auth::create2(*auth::parse_address(c.safe_factory), salt, *auth::parse_bytes32(c.safe_init_code_hash)));
}

// Joins the fixed prefix, the implementation and the scenario's beacon, both addresses as 32-byte
// words. The constructor serves these bytes as the wallet's code and deposit_wallet_of hashes them
// for the address, so a changed byte or beacon also moves the derived deposit addresses.
Bytes deposit_wallet_code(const Contracts& c) {
  Bytes code = *abi::parse_hex(kDepositProxyPrefix);
  const Bytes32 impl = abi::word_of(*auth::parse_address(kDepositImplementation));
  const Bytes32 beacon = abi::word_of(*auth::parse_address(c.deposit_beacon));
  code.insert(code.end(), impl.begin(), impl.end());
  code.insert(code.end(), beacon.begin(), beacon.end());
  return code;
}

// Takes the init code hash from the bytes of deposit_wallet_code instead of from a scenario
// setting, so it follows the configured beacon.
std::string deposit_wallet_of(const Contracts& c, const std::string& signer) {
  const auto a = auth::parse_address(signer);
  if (!a) return {};
  const Bytes32 salt = auth::keccak(std::span<const std::uint8_t>(abi::word_of(*a)));
  return auth::lower_address(
      auth::create2(*auth::parse_address(c.deposit_factory), salt, hash_of(deposit_wallet_code(c))));
}

// The order of filling matters: contracts first, then wallets, then planted code, so a planted
// entry replaces what was set for the same address.
Chain::Chain(const Scenario& s, Trading& t, const Exchange& x) : s_(s), t_(t), x_(x) {
  const Contracts& c = s.contracts;
  for (const std::string* k :
       {&c.ctf, &c.collateral_adapter, &c.neg_risk_collateral_adapter, &c.position_manager, &c.router, &c.pusd,
        &c.usdce, &c.usdc, &c.multicall, &c.deposit_factory, &c.deposit_beacon, &c.proxy_factory, &c.safe_factory,
        &c.exchange, &c.neg_risk_exchange, &c.v2_exchange})
    code_[*k] = kContractCode;
  for (const WalletSpec& w : s.wallets) {
    // All three derived addresses are kept for each signer, but just the one that fits the
    // signature type gets code below. The others read as "0x" unless something else sets them.
    WalletKinds k{w.signer, proxy_wallet_of(c, w.signer), safe_of(c, w.signer), deposit_wallet_of(c, w.signer),
                  w.signature_type};
    if (w.signature_type == 1) code_[k.proxy] = kProxyWalletCode;
    if (w.signature_type == 2) code_[k.safe] = kSafeCode;
    if (w.signature_type == 3) code_[k.deposit] = abi::hex(deposit_wallet_code(c));
    // A wallet that starts with allowances starts with every approval too.
    if (!w.allowance || *w.allowance > 0) {
      // Approvals belong to the address that holds the funds, not to the signer. Keys have the
      // form owner|contract|operator, the same that approved looks up and execute edits.
      const std::string f = t.funder(w.signer, w.signature_type);
      for (const std::string* op : {&c.collateral_adapter, &c.neg_risk_collateral_adapter, &c.exchange,
                                    &c.neg_risk_exchange, &c.neg_risk_adapter})
        approvals_.insert(f + "|" + c.ctf + "|" + *op);
      for (const std::string* op : {&c.router, &c.v2_exchange})
        approvals_.insert(f + "|" + c.position_manager + "|" + *op);
    }
    // Moves k away, so it has to come after the last use of its addresses.
    wallets_.push_back(std::move(k));
  }
  // Planted code (an EIP-7702 delegation, a contract of no known kind, ...).
  if (auto planted = s.maker.find("code"); planted != s.maker.end())
    for (const auto& [address, hex] : planted->items()) code_[lower(address)] = lower(hex.get<std::string>());
}

std::vector<std::string> Chain::funders() const {
  std::vector<std::string> out;
  for (const WalletKinds& k : wallets_) out.push_back(t_.funder(k.signer, k.signature_type));
  return out;
}

// An address without an entry gives "0x", which is how a node answers for an account with no code.
std::string Chain::code_of(const std::string& address) const {
  auto it = code_.find(lower(address));
  return it == code_.end() ? "0x" : it->second;
}

// Lowers all three parts before building the key, so callers may pass any letter case. The order
// wallet, contract, operator must match the insertions.
bool Chain::approved(const std::string& wallet, const std::string& contract, const std::string& op) const {
  return approvals_.count(lower(wallet) + "|" + lower(contract) + "|" + lower(op)) != 0;
}

// Pads the scenario's condition id before comparing, so one written shorter still matches its
// 32-byte form. An id that cannot be padded matches nothing. The pointer refers to the scenario's
// own market entry, and the first match wins.
const Market* Chain::market_of_condition(const Bytes32& condition) const {
  for (const Market& m : s_.markets)
    if (abi::padded_bytes32(m.condition_id) == condition) return &m;
  return nullptr;
}

// The ledger is keyed by the token's text while a call carries a 32-byte word, so the markets are
// searched for the token whose parsed value equals the word. An id of no market counts as a
// balance of 0.
std::int64_t Chain::token_balance(const std::string& wallet, const Bytes32& id) const {
  for (const Market& m : s_.markets)
    for (const std::string* tok : {&m.yes_token, &m.no_token})
      if (auth::parse_uint256(*tok) == id) return t_.ledger().balance(wallet, *tok);
  return 0;
}

// Answers a read by target and selector without changing state. Failure carries revert data as hex
// text, which rpc and the multicall branch parse back, so an error returned from here must stay
// valid hex.
Result<Bytes> Chain::call(const std::string& to_in, const Bytes& data) const {
  const std::string to = lower(to_in);
  const Contracts& c = s_.contracts;
  abi::Reader r(data);
  const std::string s = r.selector_hex();
  auto revert = [](const std::string& why) -> Result<Bytes> { return fail(abi::hex(abi::error_data(why))); };
  // Turns a ledger figure into a uint256 word. kUnlimited becomes 2^256 - 1, and a negative figure
  // becomes 0, because casting -5 to unsigned would show up as a huge balance.
  auto big = [](std::int64_t v) {
    return v == kUnlimited ? abi::max_word() : abi::word_of(static_cast<std::uint64_t>(std::max<std::int64_t>(0, v)));
  };

  // Reports the same beacon that deposit_wallet_code embeds, so a reader deriving a wallet address
  // from this answer arrives at the one derived here.
  if (to == c.deposit_factory && s == "49493a4d") return one_word(abi::word_of(*auth::parse_address(c.deposit_beacon)));
  if ((to == c.pusd || to == c.usdce || to == c.usdc) && s == sel("balanceOf(address)")) {
    auto who = r.address(0);
    if (!who) return revert("bad arguments");
    // The ledger's collateral is pUSD; USDC.e is the wallet's own figure,
    // native USDC holds nothing here.
    const std::string owner = auth::lower_address(*who);
    if (to == c.pusd) return one_word(big(t_.ledger().balance(owner, kCollateral)));
    const Trading::WalletExtras* extras = to == c.usdce ? t_.extras(owner) : nullptr;
    return one_word(big(extras ? extras->usdce : 0));
  }
  if (to == c.pusd && s == sel("allowance(address,address)")) {
    auto owner = r.address(0), spender = r.address(1);
    if (!owner || !spender) return revert("bad arguments");
    // The true flag must agree with the one execute passes to set_allowance, or an approval would
    // not be seen here.
    return one_word(big(t_.ledger().allowance(auth::lower_address(*owner), true, auth::lower_address(*spender))));
  }
  if (to == c.ctf || to == c.position_manager) {
    if (s == sel("isApprovedForAll(address,address)")) {
      auto owner = r.address(0), op = r.address(1);
      if (!owner || !op) return revert("bad arguments");
      return one_word(abi::word_of_bool(approved(auth::lower_address(*owner), to, auth::lower_address(*op))));
    }
    if (s == sel("balanceOf(address,uint256)")) {
      auto owner = r.address(0);
      auto id = r.word(1);
      if (!owner || !id) return revert("bad arguments");
      return one_word(big(token_balance(auth::lower_address(*owner), *id)));
    }
    if (s == sel("balanceOfBatch(address[],uint256[])")) {
      auto a = r.tail(0), b = r.tail(1);
      auto owners = a ? r.words_at(*a) : std::nullopt;
      auto ids = b ? r.words_at(*b) : std::nullopt;
      // An array that cannot be read gets the same message as two arrays of different length. Two
      // empty arrays pass and give an empty result.
      if (!owners || !ids || owners->size() != ids->size()) return revert("ERC1155: accounts and ids length mismatch");
      std::vector<Bytes32> out;
      for (std::size_t i = 0; i < ids->size(); ++i)
        out.push_back(big(token_balance(auth::lower_address(abi::address_of((*owners)[i])), (*ids)[i])));
      // The result array is a dynamic value, so the writer puts an offset word in front of it.
      abi::Writer w;
      w.dynamic(abi::encode_words(out));
      return w.finish();
    }
    // Hashes parent, condition and index set as 96 bytes in a row. getPositionId rebuilds this
    // same input to recognise a collection, so the two must change together.
    if (to == c.ctf && s == sel("getCollectionId(bytes32,bytes32,uint256)")) {
      auto parent = r.word(0), condition = r.word(1), index = r.word(2);
      if (!parent || !condition || !index) return revert("bad arguments");
      Bytes pre(parent->begin(), parent->end());
      pre.insert(pre.end(), condition->begin(), condition->end());
      pre.insert(pre.end(), index->begin(), index->end());
      return one_word(hash_of(pre));
    }
    if (to == c.ctf && s == sel("getPositionId(address,bytes32)")) {
      auto collection = r.word(1);
      if (!r.address(0) || !collection) return revert("bad arguments");
      // A collection of a scenario condition gives that market's token id,
      // so the chain's ids are the ones the CLOB trades.
      for (const Market& m : s_.markets) {
        auto cond = abi::padded_bytes32(m.condition_id);
        // Index set 1 stands for the yes token and 2 for the no token.
        for (int index : {1, 2}) {
          // The parent is taken as 32 zero bytes, so just a collection made with a zero parent
          // maps to a market's token.
          Bytes pre(32, 0);
          pre.insert(pre.end(), cond->begin(), cond->end());
          const Bytes32 iw = abi::word_of(static_cast<std::uint64_t>(index));
          pre.insert(pre.end(), iw.begin(), iw.end());
          if (hash_of(pre) == *collection) return one_word(*auth::parse_uint256(index == 1 ? m.yes_token : m.no_token));
        }
      }
      // Any other collection gets a hash of the raw arguments. Skipping 4 bytes stays in range
      // because both argument words were read above.
      Bytes pre(data.begin() + 4, data.end());
      return one_word(hash_of(pre));
    }
  }
  // The target is matched against wallet addresses, and just for signature types 1 and 3. A type 2
  // wallet answers getOwners() instead, and any other address reverts as if it had no such
  // function.
  if (s == sel("owner()")) {
    for (const WalletKinds& k : wallets_)
      if ((to == k.proxy && k.signature_type == 1) || (to == k.deposit && k.signature_type == 3))
        return one_word(abi::word_of(*auth::parse_address(k.signer)));
    return revert("unknown selector");
  }
  if (s == sel("getOwners()")) {
    for (const WalletKinds& k : wallets_)
      if (to == k.safe && k.signature_type == 2) {
        abi::Writer w;
        // A Safe here has one owner, its signer, returned as an array of length 1.
        w.dynamic(abi::encode_words({abi::word_of(*auth::parse_address(k.signer))}));
        return w.finish();
      }
    return revert("unknown selector");
  }
  if (to == c.multicall && s == sel("aggregate3((address,bool,bytes)[])")) {
    auto arr = r.tail(0);
    auto n_word = arr ? r.word(0, *arr) : std::nullopt;
    auto n = n_word ? abi::small_int(*n_word) : std::nullopt;
    // The cap bounds the loop and the size of the answer before any element is read. A count that
    // does not fit in 63 bits is refused as well.
    if (!n || *n > 512) return revert("bad arguments");
    std::vector<Bytes> results;
    // Element offsets count from the word after the count. With the array at byte 36 the base is
    // 68, and an element offset of 32 puts its tuple at 100.
    const std::size_t base = *arr + 32;
    for (std::size_t i = 0; i < static_cast<std::size_t>(*n); ++i) {
      auto off_w = r.word(i, base);
      auto off = off_w ? abi::small_int(*off_w) : std::nullopt;
      if (!off) return revert("bad arguments");
      const std::size_t tuple = base + static_cast<std::size_t>(*off);
      auto target = r.address(0, tuple);
      auto allow = r.word(1, tuple);
      auto boff_w = r.word(2, tuple);
      auto boff = boff_w ? abi::small_int(*boff_w) : std::nullopt;
      // The offset of the inner call data counts from the start of its own tuple, not from the
      // array.
      auto inner = boff ? r.bytes_at(tuple + static_cast<std::size_t>(*boff)) : std::nullopt;
      if (!target || !allow || !inner) return revert("bad arguments");
      // Goes through the same dispatch, so an inner call gives what it would give alone, and a
      // multicall may contain another. As call changes nothing, the order of the inner calls does
      // not affect their answers.
      auto res = call(auth::lower_address(*target), *inner);
      const bool ok = res.ok();
      // A zero allowance flag turns one failed inner call into a failure of the whole batch, and
      // the results gathered so far are dropped.
      if (!ok && *allow == abi::word_of(0)) return revert("Multicall3: call failed");
      abi::Writer w;
      w.word(abi::word_of_bool(ok));
      // A tolerated failure still returns its revert bytes. The error is hex text, so it is parsed
      // back to bytes before encoding.
      w.dynamic(abi::encode_bytes(ok ? *res : *abi::parse_hex(res.error())));
      results.push_back(w.finish());
    }
    abi::Writer top;
    top.dynamic(encode_array_of(results));
    return top.finish();
  }
  return revert("unknown selector");
}

namespace {

// The executing wallet's calls (merge, split, redeem, approvals): a call of
// one of them with a `from` runs as that wallet would run it.
bool executed_by_wallet(const Bytes& data) {
  // Looks at the selector alone. Whether the target really takes the call is left to execute,
  // which reverts with "unknown selector" if not.
  abi::Reader r(data);
  const std::string s = r.selector_hex();
  for (const char* sig : {"mergePositions(address,bytes32,bytes32,uint256[],uint256)",
                          "splitPositions(address,bytes32,bytes32,uint256[],uint256)",
                          "redeemPositions(address,bytes32,bytes32,uint256[])", "setApprovalForAll(address,bool)",
                          "approve(address,uint256)"})
    if (s == sel(sig)) return true;
  return false;
}

// A node's own answer to a call (`rpc_node_calls`), or none.
std::optional<Json> node_call_answer(const Json& id, const Json& a, const std::string& to) {
  // An answer with no "to" applies to every target. One with a "to" for another address gives
  // none, and rpc goes on as usual. The argument must already be in lower case.
  if (a.contains("to") && lower(a["to"].get<std::string>()) != to) return std::nullopt;
  const std::string kind = a["kind"];
  // Sends a reply that has neither a result nor an error.
  if (kind == "no_result") return Json{{"jsonrpc", "2.0"}, {"id", id}};
  if (kind == "message_revert")
    return Json{{"jsonrpc", "2.0"},
                {"id", id},
                {"error", {{"code", -32000}, {"message", a.value("message", "execution reverted")}}}};
  if (a.contains("error")) {
    const std::string why = a["error"];
    return rpc_error(id, 3, "execution reverted: " + why, abi::error_data(why));
  }
  if (a.contains("panic"))
    return rpc_error(id, 3, "execution reverted", abi::panic_data(a["panic"].get<std::uint64_t>()));
  // The given hex goes out as the revert data. If it does not parse, the optional is empty and the
  // error is sent without data.
  if (a.contains("selector"))
    return rpc_error(id, 3, "execution reverted", abi::parse_hex(a["selector"].get<std::string>()));
  return rpc_error(id, 3, "execution reverted");
}

}  // namespace

// Handles one request and always answers with a JSON object, using a null id when there is none to
// echo. For calls the order of checks counts: a node's own answer wins over a revert set by the
// control port, which wins over the computed result.
Json Chain::rpc(const Json& req, const Modes& m, const std::string& node) {
  const Json id = req.is_object() && req.contains("id") ? req["id"] : Json(nullptr);
  if (!req.is_object() || req.value("jsonrpc", "") != "2.0" || !req.contains("method") || !req["method"].is_string())
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32600}}}};
  const std::string method = req["method"];
  const Json params = req.value("params", Json::array());
  auto result = [&](const Json& v) { return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", v}}; };
  if (method == "eth_chainId") return result("0x89");
  if (method == "eth_blockNumber")
    return result("0x" + [&] {
      // Holds the 16 hex digits a 64-bit number can need and the closing zero. The block number
      // rises with the exchange's steps: at 0 steps it is 60000000, sent as 0x3938700.
      char buf[24];
      std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(60000000 + x_.steps()));
      return std::string(buf);
    }());
  if (method == "eth_getCode") {
    if (!params.is_array() || params.empty() || !params[0].is_string() ||
        !auth::parse_address(params[0].get<std::string>()))
      return rpc_error(id, -32602, "invalid params");
    return result(code_of(params[0].get<std::string>()));
  }
  if (method == "eth_call" || method == "eth_estimateGas") {
    if (!params.is_array() || params.empty() || !params[0].is_object()) return rpc_error(id, -32602, "invalid params");
    const Json& tx = params[0];
    const std::string to = lower(tx.value("to", ""));
    // "data" is preferred and "input" is read when it is missing. With neither, the call data is
    // empty.
    auto data = abi::parse_hex(tx.value("data", tx.value("input", "0x")));
    if (!auth::parse_address(to) || !data) return rpc_error(id, -32602, "invalid params");
    if (auto own = m.rpc_node_calls.find(node); own != m.rpc_node_calls.end())
      if (auto answer = node_call_answer(id, own->second, to)) return *answer;
    // A revert asked for by the control port, for every call or one selector / target.
    if (m.revert.is_object()) {
      const std::string want_sel = lower(m.revert.value("selector", ""));
      const std::string want_to = lower(m.revert.value("to", ""));
      abi::Reader rd(*data);
      const std::string got = "0x" + rd.selector_hex();
      // An empty selector or target matches anything, and a selector may be given with or without
      // "0x". Both conditions must hold for the revert to apply.
      if ((want_sel.empty() || want_sel == got || want_sel == got.substr(2)) && (want_to.empty() || want_to == to)) {
        if (m.revert.contains("error")) {
          const std::string why = m.revert["error"].get<std::string>();
          return rpc_error(id, 3, "execution reverted: " + why, abi::error_data(why));
        }
        // Without an "error" text the setting must hold a numeric "panic" code.
        return rpc_error(id, 3, "execution reverted", abi::panic_data(m.revert["panic"].get<std::uint64_t>()));
      }
    }
    if (method == "eth_estimateGas") {
      std::string from = lower(tx.value("from", ""));
      std::string target = to;
      // The proxy factory's proxy((uint8,address,uint256,bytes)[]) of one
      // CALL runs that call from the sender's proxy wallet, so its estimate
      // is that call's.
      if (const auto inner = proxy_factory_call(*data); !from.empty() && to == s_.contracts.proxy_factory && inner) {
        // From here the estimate runs as the derived proxy wallet. inner owns a copy of the nested
        // bytes, so data can be overwritten with it.
        from = proxy_wallet_of(s_.contracts, from);
        target = inner->first;
        *data = inner->second;
      }
      if (!from.empty()) {
        // With apply off this makes the same checks as a real run but moves nothing, so estimating
        // repeatedly has no effect on balances.
        auto effect = execute(from, target, *data, false, "");
        if (!effect)
          return rpc_error(id, 3, "execution reverted: " + reason_of(*abi::parse_hex(effect.error())),
                           *abi::parse_hex(effect.error()));
      }
      // A flat figure of 187500 gas, also given when there is no sender and so nothing was tried.
      return result("0x2dc6c");
    }
    // A merge (or another call the wallet executes) reverts as it would
    // on chain, e.g. "insufficient complete sets" for more sets than held.
    if (const std::string from = lower(tx.value("from", "")); !from.empty() && executed_by_wallet(*data)) {
      auto effect = execute(from, to, *data, false, "");
      if (!effect)
        return rpc_error(id, 3, "execution reverted: " + reason_of(*abi::parse_hex(effect.error())),
                         *abi::parse_hex(effect.error()));
      // Success is reported as empty return data, since execute yields no value.
      return result("0x");
    }
    auto out = call(to, *data);
    if (!out) {
      // The same bytes supply the readable reason in the message and the data field, so the two
      // agree.
      const Bytes rd = *abi::parse_hex(out.error());
      return rpc_error(id, 3, "execution reverted: " + reason_of(rd), rd);
    }
    return result(abi::hex(*out));
  }
  return rpc_error(id, -32601, "the method " + method + " does not exist/is not available");
}

// The failure modes come before any look at the method or body, so even a malformed request gets
// the chosen status. JSON-RPC errors from rpc itself travel with HTTP status 200.
HttpAnswer Chain::rpc_answer(const HttpRequest& r, const Modes& m, const std::string& mode, const std::string& node) {
  if (mode == "rate_limited") {
    HttpAnswer a = json_answer(
        429, {{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32005}, {"message", "rate limit exceeded"}}}});
    a.headers.emplace_back("Retry-After", "1");
    return a;
  }
  if (mode == "unauthorized") return json_answer(401, {{"error", "unauthorized"}});
  if (mode == "forbidden") return json_answer(403, {{"error", "forbidden"}});
  if (mode == "unavailable") return json_answer(503, {{"error", "service unavailable"}});
  if (r.method != "POST") return json_answer(405, {{"error", "POST only"}});
  auto j = zr::json::parse_strict(r.body);
  if (!j) return json_answer(200, {{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32600}}}});
  // A batch gets one reply per element in the order sent. An element that is not an object gets an
  // error entry of its own and does not stop the rest.
  if (j->is_array()) {
    Json out = Json::array();
    for (const Json& one : *j) out.push_back(rpc(one, m, node));
    return json_answer(200, out);
  }
  return json_answer(200, rpc(*j, m, node));
}

// Returns the third argument of a merge as hex text, or an empty string when the data is no merge
// or is too short. It does not look at the target contract.
std::string Chain::merge_condition(const Bytes& data) const {
  abi::Reader r(data);
  if (r.selector_hex() != sel("mergePositions(address,bytes32,bytes32,uint256[],uint256)")) return {};
  auto cond = r.word(2);
  return cond ? auth::hex32(*cond) : std::string();
}

// Sorts a call by selector and then target. A merge sent to a contract outside the list gives
// "not-a-merge-contract", apart from "not-a-merge" for other calls. Amounts and balances are not
// checked here.
std::string Chain::classify(const std::string& to_in, const Bytes& data) const {
  const std::string to = lower(to_in);
  const Contracts& c = s_.contracts;
  abi::Reader r(data);
  const std::string s = r.selector_hex();
  if (s == sel("mergePositions(address,bytes32,bytes32,uint256[],uint256)"))
    return to == c.ctf || to == c.collateral_adapter || to == c.neg_risk_collateral_adapter || to == c.router
               ? "merge"
               : "not-a-merge-contract";
  if ((s == sel("setApprovalForAll(address,bool)") && (to == c.ctf || to == c.position_manager)) ||
      (s == sel("approve(address,uint256)") && to == c.pusd))
    return "approval";
  return "not-a-merge";
}

// Each branch makes all its checks before testing apply, so a dry run reverts exactly where a real
// one would and a revert leaves nothing half done. The wallet need not be one of the scenario's.
Result<void> Chain::execute(const std::string& wallet_in, const std::string& to_in, const Bytes& data, bool apply,
                            const std::string& tx_hash) {
  const std::string wallet = lower(wallet_in), to = lower(to_in);
  const Contracts& c = s_.contracts;
  Ledger& ledger = t_.ledger();
  abi::Reader r(data);
  const std::string s = r.selector_hex();
  auto revert = [](const std::string& why) -> Result<void> { return fail(abi::hex(abi::error_data(why))); };
  const bool ctf_like = to == c.ctf || to == c.collateral_adapter || to == c.neg_risk_collateral_adapter ||
                        to == c.router || to == c.position_manager;
  const std::int64_t now_s = x_.now_ms() / 1000;

  const bool merge = s == sel("mergePositions(address,bytes32,bytes32,uint256[],uint256)");
  const bool split = s == sel("splitPositions(address,bytes32,bytes32,uint256[],uint256)");
  if (ctf_like && (merge || split)) {
    // Words 2 and 4 are the condition and the amount. Word 3 is the offset of the partition array,
    // which is not read, so a merge or split covers the market's two tokens whatever the partition
    // says.
    auto cond = r.word(2);
    auto amount_w = r.word(4);
    // A plain number, 0 when absent: GCC's optimiser reports an optional's
    // value as maybe unset here even after the check.
    std::int64_t n = 0;
    // An amount over 63 bits leaves n at 0 and reverts below as not positive.
    if (amount_w)
      if (const auto v = abi::small_int(*amount_w)) n = *v;
    const Market* m = cond ? market_of_condition(*cond) : nullptr;
    if (!m) return revert("condition not prepared");
    if (n <= 0) return revert("amount must be positive");
    // Tests the available figure of both tokens, not the balance that reads report, so a merge may
    // revert although balanceOf shows enough.
    if (merge && (ledger.available(wallet, m->yes_token) < n || ledger.available(wallet, m->no_token) < n))
      return revert("insufficient complete sets");
    if (split && ledger.available(wallet, kCollateral) < n) return revert("insufficient collateral");
    if (!apply) return {};
    // One sign serves both directions. Merging 5 takes 5 from each token and adds 5 of collateral,
    // and splitting 5 does the reverse.
    const std::int64_t sign = merge ? -1 : 1;
    ledger.add(wallet, m->yes_token, sign * n);
    ledger.add(wallet, m->no_token, sign * n);
    ledger.add(wallet, kCollateral, -sign * n);
    activity_.push_back({wallet, merge ? "MERGE" : "SPLIT", m->condition_id, n, n, now_s, tx_hash});
    return {};
  }
  if (ctf_like && s == sel("redeemPositions(address,bytes32,bytes32,uint256[])")) {
    auto cond = r.word(2);
    const Market* m = cond ? market_of_condition(*cond) : nullptr;
    if (!m) return revert("condition not prepared");
    // Needs both a closed market and a known winner, as the payout below is read from the winning
    // token.
    if (!x_.closed(*m) || x_.winner(*m).empty()) return revert("result for condition not received yet");
    if (!apply) return {};
    const std::string& win = x_.winner(*m);
    // Must be read before the loop below empties the tokens, or the payout would be 0.
    const std::int64_t paid = ledger.available(wallet, win);
    // The recorded size is the larger of the two balances, whichever side won. With 7 yes and 3 no
    // and all of it available, a win for no pays 3 and records a size of 7.
    const std::int64_t size = std::max(ledger.balance(wallet, m->yes_token), ledger.balance(wallet, m->no_token));
    for (const std::string* tok : {&m->yes_token, &m->no_token})
      ledger.add(wallet, *tok, -ledger.available(wallet, *tok));
    ledger.add(wallet, kCollateral, paid);
    activity_.push_back({wallet, "REDEEM", m->condition_id, size, paid, now_s, tx_hash});
    return {};
  }
  if ((to == c.ctf || to == c.position_manager) && s == sel("setApprovalForAll(address,bool)")) {
    auto op = r.address(0);
    auto flag = r.word(1);
    if (!op || !flag) return revert("bad arguments");
    if (!apply) return {};
    const std::string key = wallet + "|" + to + "|" + auth::lower_address(*op);
    // Any flag other than zero grants the approval. Granting twice or removing an absent approval
    // changes nothing.
    if (*flag == abi::word_of(0))
      approvals_.erase(key);
    else
      approvals_.insert(key);
    return {};
  }
  if (to == c.pusd && s == sel("approve(address,uint256)")) {
    auto spender = r.address(0);
    auto amount = r.word(1);
    if (!spender || !amount) return revert("bad arguments");
    if (!apply) return {};
    const auto small = abi::small_int(*amount);
    // An amount too large for 63 bits, such as the usual 2^256 - 1, is kept as kUnlimited, which
    // call reports as the maximum word.
    ledger.set_allowance(wallet, true, auth::lower_address(*spender), small ? *small : kUnlimited);
    return {};
  }
  // Also reached by a known selector sent to a contract that does not take it.
  return revert("unknown selector");
}

}  // namespace zr::sim
