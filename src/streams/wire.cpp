/*
 * Builds the JSON messages sent on the market and user channels, and prepares what goes into them.
 * Id lists are cleaned by normalize_id_list, and diff_id_lists compares an old list with a new one
 * to find what an update message must add or remove. Stream URLs are accepted only as wss
 * addresses whose host lies under the exchange's domain. The messages are written by hand in a
 * fixed key order, with values passed through the JSON string writer.
 */
#include "streams/wire.h"

#include <algorithm>

#include "common/json_string.h"
#include "common/unicode_space.h"
#include "streams/diag.h"
#include "streams/stream_settings.h"

namespace zr::streams {
namespace {

// A template so that the same code can write into a SecretString or a plain string.
template <class Out>
void append_id_array(Out& out, const std::vector<std::string>& ids) {
  out.push_back('[');
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out.push_back(',');
    json::append_json_string(out, ids[i]);
  }
  out.push_back(']');
}

// The key is written without escaping, so it must be a plain name such as the literals passed
// below. Ids a and b with key "markets" and operation "subscribe" give
// {"markets":["a","b"],"operation":"subscribe"}.
std::string build_update(std::string_view key, const std::vector<std::string>& ids, std::string_view operation) {
  std::string out = "{\"";
  out.append(key).append("\":");
  append_id_array(out, ids);
  out.append(",\"operation\":");
  json::append_json_string(out, operation);
  out.push_back('}');
  return out;
}

bool present_not_blank(const std::optional<SecretString>& v) { return v && !is_blank(v->view()); }

// Both user message builders rely on this test: once it returns true, the three credentials are
// present and can be dereferenced without another check.
bool user_text_wanted(const StreamParams& p) {
  return present_not_blank(p.api_key) && present_not_blank(p.api_secret) && present_not_blank(p.api_passphrase) &&
         !p.condition_ids.empty();
}

// Keys in byte order: "address" < "auth" < "markets" < "type", and inside
// "auth": "apiKey" < "passphrase" < "secret".
template <class Out>
Out user_subscribe(const StreamParams& p, std::string_view key, std::string_view passphrase, std::string_view secret) {
  Out out;
  out.append("{");
  // A blank address is left out altogether and a present one is trimmed, whereas the credentials
  // are written exactly as passed in.
  if (p.funder_address && !is_blank(*p.funder_address)) {
    out.append("\"address\":");
    json::append_json_string(out, trim_unicode_white_space(*p.funder_address));
    out.append(",");
  }
  out.append("\"auth\":{\"apiKey\":");
  json::append_json_string(out, key);
  out.append(",\"passphrase\":");
  json::append_json_string(out, passphrase);
  out.append(",\"secret\":");
  json::append_json_string(out, secret);
  out.append("},\"markets\":");
  append_id_array(out, p.condition_ids);
  out.append(",\"type\":\"user\"}");
  return out;
}

std::string_view trim_all(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The dot test keeps out names that merely end alike. With the domain example.com,
// "ws.example.com" has a dot at index 2 and passes, while "badexample.com" has a "d" there and
// fails. The size test refuses ".example.com", which has nothing before the dot.
bool under_domain(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() + 1 && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

// Unlike the user message this one always exists; an empty asset list is written as [].
std::string build_market_subscribe(const StreamParams& params) {
  std::string out = "{\"assets_ids\":";
  append_id_array(out, params.asset_ids);
  out.append(",\"custom_feature_enabled\":").append(params.custom_feature_enabled ? "true" : "false");
  out.append(",\"type\":\"market\"}");
  return out;
}

std::optional<SecretString> build_user_subscribe(const StreamParams& params) {
  if (!user_text_wanted(params)) return std::nullopt;
  return user_subscribe<SecretString>(params, params.api_key->view(), params.api_passphrase->view(),
                                      params.api_secret->view());
}

// Shares the condition and the builder with the real message, so it is present exactly when that
// one is and has the same shape. The passphrase goes before the secret in both calls; the
// parameters have one type, so a swap would still compile.
std::optional<std::string> build_user_subscribe_redacted(const StreamParams& params) {
  if (!user_text_wanted(params)) return std::nullopt;
  return user_subscribe<std::string>(params, secret_preview(params.api_key->view()),
                                     redact_secret(params.api_passphrase->view()),
                                     redact_secret(params.api_secret->view()));
}

std::string build_market_update(const std::vector<std::string>& asset_ids, std::string_view operation) {
  return build_update("assets_ids", asset_ids, operation);
}

std::string build_user_update(const std::vector<std::string>& condition_ids, std::string_view operation) {
  return build_update("markets", condition_ids, operation);
}

// Moves the caller's cursor past the id it returns, so repeated calls walk the list once, and an
// empty result means the end was reached.
std::optional<std::string> next_id_not_in_set(IdCursor& at, IdCursor end, const IdSet& other) {
  while (at != end) {
    const std::string& id = *at++;
    if (!other.contains(id)) return id;
  }
  return std::nullopt;
}

IdDiff diff_id_lists(const std::vector<std::string>& old_ids, const std::vector<std::string>& new_ids) {
  const IdSet old_set(old_ids.begin(), old_ids.end());
  const IdSet new_set(new_ids.begin(), new_ids.end());
  IdDiff diff;
  // The loop has no step of its own because the call in its condition advances the cursor. Old a,
  // b and new b, c give added c and removed a, each in the order of its source list; an id
  // repeated in a source list would be repeated in the result.
  for (IdCursor at = new_ids.begin(); auto id = next_id_not_in_set(at, new_ids.end(), old_set);) {
    diff.added.push_back(std::move(*id));
  }
  for (IdCursor at = old_ids.begin(); auto id = next_id_not_in_set(at, old_ids.end(), new_set);) {
    diff.removed.push_back(std::move(*id));
  }
  return diff;
}

// Strips white space, then double quotes, then single quotes, and drops what ends up empty. The
// first occurrence keeps its place: "b", b and a become b, a.
std::vector<std::string> normalize_id_list(std::vector<std::string> ids) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const std::string& raw : ids) {
    std::string_view id = trim_all(trim_all(trim_unicode_white_space(raw), '"'), '\'');
    if (id.empty()) continue;
    auto [_, fresh] = seen.emplace(id);
    if (fresh) out.emplace_back(id);
  }
  return out;
}

std::optional<ws_connect::StreamUrl> ridivedaza_ws_url(std::string_view url, std::string_view domain) {
  std::string_view trimmed = trim_unicode_white_space(url);
  if (trimmed.size() < 6 || !trimmed.starts_with("wss://")) return std::nullopt;
  std::string_view rest = trimmed.substr(6);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = trim_unicode_white_space(authority.substr(0, authority.find(':')));
  if (host.empty()) return std::nullopt;
  // Nothing but a plain host name: a '\', '%' or a bracket could make another
  // reader of the address see a second host that the check never examined.
  if (!std::all_of(host.begin(), host.end(), host_char)) return std::nullopt;
  const std::string lowered = ascii_lower(host);
  if (!under_domain(lowered, domain)) return std::nullopt;
  auto parsed = ws_connect::parse_stream_url(trimmed);
  // The parser must find the same host as the steps above, since its result is what the caller
  // receives; otherwise the domain test would have covered a different host.
  if (!parsed || ascii_lower(parsed->host) != lowered) return std::nullopt;
  return std::move(parsed).value();
}

std::optional<ws_connect::StreamUrl> ridivedaza_ws_url(std::string_view url) {
  return ridivedaza_ws_url(url, settings::kExchangeDomain);
}

bool is_ridivedaza_ws_url(std::string_view url) { return ridivedaza_ws_url(url).has_value(); }

// An existing entry is left untouched and returned. The reference survives later insertions into
// the map, but not the removal of this entry.
ScopeStreams& scope_streams_entry(std::unordered_map<std::string, ScopeStreams>& scopes, std::string scope) {
  return scopes.try_emplace(std::move(scope)).first->second;
}

}  // namespace zr::streams
