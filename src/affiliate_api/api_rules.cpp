/*
 * Decides which URLs and headers may go into an outgoing request, and cuts a Set-Cookie value down
 * to a name and a secret value. The URL check first compares the text itself and then asks
 * libcurl's URL parser, and both views have to agree. Caller headers that break a rule are dropped
 * one by one, while a bad URL or cookie is refused whole. The functions share no state and may be
 * called in any order.
 */
#include "affiliate_api/api_rules.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <memory>

namespace zr::affiliate_api {

namespace {

// Folds A-Z only, whatever the C locale, so bytes from 0x80 up stay as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

struct UrlFree {
  void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};
struct TextFree {
  void operator()(char* p) const noexcept { curl_free(p); }
};

// libcurl allocates the text, so it gets an owner before the copy, which may throw. An absent part
// and a failed read both give nullopt.
std::optional<std::string> url_part(CURLU* u, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(u, part, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
  const std::unique_ptr<char, TextFree> owned(raw);
  return std::string(raw);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool on_origin(std::string_view url, std::string_view origin) {
  // This also keeps out an embedded NUL, so the c_str() given to the parser below is the whole
  // text.
  if (std::any_of(url.begin(), url.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b >= 0x7F;
      }))
    return false;
  const std::string lowered = lower_ascii(url);
  const std::string base = lower_ascii(origin);
  // The "/" stops a host that merely continues the base, such as the base followed by ".x/"; the
  // base followed by "?q" is refused as well.
  if (lowered != base && !lowered.starts_with(base + "/")) return false;

  constexpr std::string_view kScheme = "https://";
  if (!base.starts_with(kScheme)) return false;
  const std::string host = base.substr(kScheme.size());
  const std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
  if (!parsed) return false;
  if (curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return false;
  const auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  const auto parsed_host = url_part(parsed.get(), CURLUPART_HOST);
  if (!scheme || lower_ascii(*scheme) != "https" || !parsed_host || lower_ascii(*parsed_host) != host) return false;
  // With flags 0 the parser reports only a port the text spells out, so a plain https URL has none
  // here.
  return !url_part(parsed.get(), CURLUPART_PORT) && !url_part(parsed.get(), CURLUPART_USER) &&
         !url_part(parsed.get(), CURLUPART_PASSWORD);
}

tennis_net::Headers caller_headers(const json::Value& headers) {
  tennis_net::Headers out;
  if (!headers.is_object()) return out;
  // Compared with the folded name, so entries must be lower case.
  static constexpr std::array<std::string_view, 4> kOwn = {"host", "cookie", "user-agent", "content-length"};
  for (const auto& [name, value] : headers.items()) {
    if (!value.is_string() || !tennis_net::is_http_token(name)) continue;
    if (std::find(kOwn.begin(), kOwn.end(), lower_ascii(name)) != kOwn.end()) continue;
    const auto& text = value.get_ref<const std::string&>();
    if (!tennis_net::valid_header_value(text)) continue;
    out.push_back(tennis_net::Header{name, SecretString(text)});
  }
  return out;
}

std::optional<SetCookie> read_set_cookie(std::string_view header) {
  if (!std::all_of(header.begin(), header.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 0x20 && b <= 0x7E);
      }))
    return std::nullopt;
  // Only the first "=" splits: "a=b=c; Path=/" gives the name "a" and the value "b=c", and "a="
  // gives an empty value.
  const std::string_view pair = trim(header.substr(0, header.find(';')));
  const auto eq = pair.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view name = trim(pair.substr(0, eq));
  if (name.empty()) return std::nullopt;
  return SetCookie{std::string(name), SecretString(trim(pair.substr(eq + 1)))};
}

}  // namespace zr::affiliate_api
