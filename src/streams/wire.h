#pragma once
// The texts sent on the exchange's stream channels, the id-list rules around
// them and the rule on which stream addresses may be used. Pure functions, safe
// on any thread; scope_streams_entry alone needs the registry's lock held.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/secret_string.h"
#include "streams/registry.h"
#include "ws_connect/url.h"

namespace zr::streams {

// {"assets_ids":[...],"custom_feature_enabled":flag,"type":"market"}
std::string build_market_subscribe(const StreamParams& params);

// {"address":...,"auth":{"apiKey","passphrase","secret"},"markets":[...],"type":"user"}
// None when a credential is absent or blank or there are no condition ids.
// Credentials go in untrimmed; "address" only when present and not blank,
// trimmed. The text holds the credentials, hence the wiping buffer.
std::optional<SecretString> build_user_subscribe(const StreamParams& params);

// The same text with the key shown by secret_preview and the secret and the
// passphrase by redact_secret: what diagnostics may store and show.
std::optional<std::string> build_user_subscribe_redacted(const StreamParams& params);

// {"assets_ids":[...],"operation":op} and {"markets":[...],"operation":op}
std::string build_market_update(const std::vector<std::string>& asset_ids, std::string_view operation);
std::string build_user_update(const std::vector<std::string>& condition_ids, std::string_view operation);

struct IdDiff {
  std::vector<std::string> added;    // new ids the old list lacks, in the new list's order
  std::vector<std::string> removed;  // old ids the new list lacks, in the old list's order
};
IdDiff diff_id_lists(const std::vector<std::string>& old_ids, const std::vector<std::string>& new_ids);

using IdSet = std::unordered_set<std::string_view>;
using IdCursor = std::vector<std::string>::const_iterator;

// Advances `at` past the ids `other` holds and gives a copy of the first one it
// does not hold (stepping past it), or none at `end`.
std::optional<std::string> next_id_not_in_set(IdCursor& at, IdCursor end, const IdSet& other);

// Each id trimmed of white space, then of its leading and trailing '"', then of
// its leading and trailing '\'', each step once; empty and repeated ids
// dropped; first-seen order kept.
std::vector<std::string> normalize_id_list(std::vector<std::string> ids);

// The address as the connector will read it, when it may be used: "wss://" in
// lower case after trimming white space, and a host, without user information
// and port, made only of letters, digits, '.' and '-' that is the exchange's
// domain or lies under it. The connector must connect to the host given here,
// so the rule and the connection can never disagree about the host.
std::optional<ws_connect::StreamUrl> ridivedaza_ws_url(std::string_view url, std::string_view domain);
std::optional<ws_connect::StreamUrl> ridivedaza_ws_url(std::string_view url);
bool is_ridivedaza_ws_url(std::string_view url);

// The scope's entry, made with its initial values when there is none. The
// caller holds the registry's lock.
ScopeStreams& scope_streams_entry(std::unordered_map<std::string, ScopeStreams>& scopes, std::string scope);

}  // namespace zr::streams
