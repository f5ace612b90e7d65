/*
 * Builds the Content-Security-Policy text that goes out with an HTML page. The path picks a
 * PolicyPage, base_policy turns that into an ordered list of directives filled from the configured
 * hosts, script hashes are appended to script-src, and format_policy joins the list into one
 * header value. served_policy runs these steps in that order. The functions share no state, so
 * each one depends on its arguments alone.
 */
#include "shell/csp.h"

#include <algorithm>

#include "service_hosts.h"
#include "shell/app.h"

namespace zr::shell {

namespace {

std::string host(std::string_view scheme, std::string_view name) {
  return std::string(scheme) + "://" + std::string(name);
}

// Any subdomain of a domain.
std::string any_sub(std::string_view scheme, std::string_view domain) {
  return std::string(scheme) + "://*." + std::string(domain);
}

std::string app_origin() { return std::string(kPageScheme) + "://" + std::string(kPageHost); }

// Fetch directives that are not listed here, such as media-src or worker-src, fall back to
// default-src and therefore to 'self'.
Policy frame_policy() {
  namespace h = zr::hosts;
  return {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'", app_origin(), host("https", h::widget_host)}},
      {"style-src",
       {"'self'", app_origin(), "'unsafe-inline'", host("https", h::widget_host), host("https", h::font_css)}},
      {"img-src", {"'self'", "https:", "data:", "blob:"}},
      {"font-src", {"'self'", "data:", host("https", h::widget_host), host("https", h::font_files)}},
      {"connect-src",
       {"'self'", host("https", h::widget_host), any_sub("https", h::widget_domain), any_sub("wss", h::widget_domain)}},
  };
}

}  // namespace

// Whole paths are compared, so a query, a fragment or another letter case would select the App
// policy; serve_page strips the first two before it comes here.
PolicyPage policy_page_for(std::string_view path) {
  if (path == "/radar.html") return PolicyPage::Radar;
  if (path == "/radar-frame.html") return PolicyPage::RadarFrame;
  return PolicyPage::App;
}

Policy base_policy(PolicyPage page) {
  namespace h = zr::hosts;
  if (page == PolicyPage::RadarFrame) return frame_policy();

  // 'wasm-unsafe-eval' lets WebAssembly compile without also allowing eval of script text.
  std::vector<std::string> scripts{"'self'", app_origin(), "'wasm-unsafe-eval'"};
  // The App and Radar policies differ in this one source; the directives below are the same for
  // both.
  if (page == PolicyPage::Radar) scripts.push_back(host("https", h::widget_host));
  return {
      {"base-uri", {"'self'"}},
      {"connect-src",
       {"'self'",
        "zvsound:",
        host("https", h::ridi_gamma),
        host("https", h::ridi_clob),
        host("https", h::ridi_data),
        host("https", h::ridi_site),
        host("https", h::ridi_status),
        any_sub("https", h::ridi_domain),
        any_sub("https", h::maker_aux_domain),
        host("https", h::maker_gateway),
        host("https", h::rpc_1),
        host("https", h::rpc_2),
        host("https", h::rpc_3),
        host("https", h::gist),
        any_sub("https", h::maker_domain),
        host("https", h::maker_identity),
        host("https", h::live_score),
        any_sub("wss", h::ridi_domain),
        host("wss", h::ridi_clob),
        host("wss", h::ridi_live_data),
        host("wss", h::ridi_live_data_auth),
        host("https", h::widget_host),
        any_sub("https", h::widget_domain),
        any_sub("wss", h::widget_domain)}},
      {"default-src", {"'self'"}},
      {"font-src", {"'self'", "data:", host("https", h::widget_host), host("https", h::font_files)}},
      {"form-action", {"'self'"}},
      {"frame-ancestors", {"'self'"}},
      {"frame-src", {"'self'", host("https", h::ridi_embed)}},
      {"img-src", {"'self'", "asset:", "https:", "data:", "blob:", "zvimg:"}},
      {"media-src", {"'self'", "blob:", "data:", "zvsound:"}},
      {"object-src", {"'none'"}},
      {"script-src", std::move(scripts)},
      {"style-src",
       {"'self'", app_origin(), "'unsafe-inline'", host("https", h::widget_host), host("https", h::font_css)}},
      {"worker-src", {"'self'", "blob:"}},
  };
}

void add_sources(Policy& policy, std::string_view directive, const std::vector<std::string>& sources) {
  auto it = std::find_if(policy.begin(), policy.end(), [&](const Directive& d) { return d.name == directive; });
  // Inserting may move the vector's storage, so the iterator is taken again from the result before
  // it is used.
  if (it == policy.end()) it = policy.insert(policy.end(), Directive{std::string(directive), {}});
  it->sources.insert(it->sources.end(), sources.begin(), sources.end());
}

std::string format_policy(const Policy& policy) {
  std::string out;
  for (const auto& d : policy) {
    // The separator goes before each directive but the first: img-src with 'self' and data:, then
    // object-src with 'none', gives "img-src 'self' data:; object-src 'none'".
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) out += " " + s;
  }
  return out;
}

std::string served_policy(const EmbeddedTable& table, std::string_view path) {
  const PolicyPage page = policy_page_for(path);
  Policy policy = base_policy(page);
  if (page != PolicyPage::RadarFrame) {
    // The file hashes come from the whole table and are the same for both page kinds; inline
    // hashes come from this page's own record, and a page without one adds none.
    std::vector<std::string> hashes(table.script_hashes, table.script_hashes + table.script_hash_count);
    if (const PageScripts* inline_scripts = page_scripts(table, path))
      hashes.insert(hashes.end(), inline_scripts->hashes, inline_scripts->hashes + inline_scripts->count);
    add_sources(policy, "script-src", hashes);
  }
  return format_policy(policy);
}

}  // namespace zr::shell
