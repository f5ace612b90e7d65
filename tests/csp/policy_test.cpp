/*
 * Checks the content security policy of the app's pages at three stages: the base policy as data,
 * its written form, and what serve_page sends with script hashes added. The expected policies are
 * spelled out here and compared in order, directive by directive and source by source. Written
 * policies are parsed back into the same structure first, so both forms go through expect_same.
 * Hashes are computed afresh from the served or expanded bytes with OpenSSL, so the built-in
 * tables are compared with an independent result.
 */
#include "shell/csp.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "service_hosts.h"

namespace {

using zr::shell::Policy;
using zr::shell::PolicyPage;
using Sources = std::vector<std::string>;
namespace h = zr::hosts;

std::string https(std::string_view host) { return "https://" + std::string(host); }
std::string any_https(std::string_view domain) { return "https://*." + std::string(domain); }
std::string any_wss(std::string_view domain) { return "wss://*." + std::string(domain); }

// The policy text split back into its directives, in order.
Policy parse(const std::string& text) {
  Policy out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> words;
    std::string word;
    // The loop runs one step past the last character so that the end of the directive closes the
    // final word, just as a space does. Testing i == end first keeps text[i] from being read
    // there.
    for (std::size_t i = start; i <= end; ++i) {
      if (i == end || text[i] == ' ') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += text[i];
      }
    }
    // The first word is the name and the rest are its sources: "img-src 'self' data:" gives
    // img-src with two sources. A piece without words, as after a trailing semicolon, is dropped.
    if (!words.empty()) out.push_back({words.front(), Sources(words.begin() + 1, words.end())});
    // For the last directive end is text.size(), so start moves past it and the outer loop stops.
    start = end + 1;
  }
  return out;
}

// The result points into p and is valid no longer than p. With a temporary policy it has to be
// used or copied within the same statement. Null means the directive is absent.
const Sources* directive(const Policy& p, std::string_view name) {
  for (const auto& d : p)
    if (d.name == name) return &d.sources;
  return nullptr;
}

// Builds a hash source in the form a policy expects, with the single quotes as part of the source.
std::string sha256_source(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  // A SHA-256 digest of 32 bytes becomes 44 base64 characters, and EVP_EncodeBlock writes a
  // terminating zero after them, so 45 bytes of the 64 are used. Its return value leaves out the
  // zero, and the resize cuts the string to those 44.
  std::string b64(64, '\0');
  b64.resize(static_cast<std::size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(len))));
  return "'sha256-" + b64 + "'";
}

// Directives stand in alphabetical order and the comparison is by position, so a new one must go
// in its sorted place. The flag changes script-src alone, adding the widget host at its end.
// base-uri, form-action and frame-ancestors do not fall back to default-src, so they limit nothing
// unless they are named.
Policy main_page_expected(bool widget_scripts) {
  Sources scripts{"'self'", "zentavrill://app", "'wasm-unsafe-eval'"};
  if (widget_scripts) scripts.push_back(https(h::widget_host));
  return {
      {"base-uri", {"'self'"}},
      {"connect-src",
       {"'self'",
        "zvsound:",
        https(h::ridi_gamma),
        https(h::ridi_clob),
        https(h::ridi_data),
        https(h::ridi_site),
        https(h::ridi_status),
        any_https(h::ridi_domain),
        any_https(h::maker_aux_domain),
        https(h::maker_gateway),
        https(h::rpc_1),
        https(h::rpc_2),
        https(h::rpc_3),
        https(h::gist),
        any_https(h::maker_domain),
        https(h::maker_identity),
        https(h::live_score),
        any_wss(h::ridi_domain),
        "wss://" + std::string(h::ridi_clob),
        "wss://" + std::string(h::ridi_live_data),
        "wss://" + std::string(h::ridi_live_data_auth),
        https(h::widget_host),
        any_https(h::widget_domain),
        any_wss(h::widget_domain)}},
      {"default-src", {"'self'"}},
      {"font-src", {"'self'", "data:", https(h::widget_host), https(h::font_files)}},
      {"form-action", {"'self'"}},
      {"frame-ancestors", {"'self'"}},
      {"frame-src", {"'self'", https(h::ridi_embed)}},
      {"img-src", {"'self'", "asset:", "https:", "data:", "blob:", "zvimg:"}},
      {"media-src", {"'self'", "blob:", "data:", "zvsound:"}},
      {"object-src", {"'none'"}},
      {"script-src", scripts},
      {"style-src", {"'self'", "zentavrill://app", "'unsafe-inline'", https(h::widget_host), https(h::font_css)}},
      {"worker-src", {"'self'", "blob:"}},
  };
}

// The frame's list has its own order, with default-src first, and must keep it: the same value is
// written out below and searched for as literal text in the page.
const Policy kFrameExpected = {
    {"default-src", {"'self'"}},
    {"script-src", {"'self'", "zentavrill://app", https(h::widget_host)}},
    {"style-src", {"'self'", "zentavrill://app", "'unsafe-inline'", https(h::widget_host), https(h::font_css)}},
    {"img-src", {"'self'", "https:", "data:", "blob:"}},
    {"font-src", {"'self'", "data:", https(h::widget_host), https(h::font_files)}},
    {"connect-src", {"'self'", https(h::widget_host), any_https(h::widget_domain), any_wss(h::widget_domain)}},
};

void expect_same(const Policy& got, const Policy& want, const std::string& page) {
  // The sizes must agree before the loop indexes got by want's positions. A failed ASSERT leaves
  // this helper but not its caller, so the caller goes on with its next page.
  ASSERT_EQ(got.size(), want.size()) << page;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name) << page;
    EXPECT_EQ(got[i].sources, want[i].sources) << page << " " << want[i].name;
  }
}

TEST(ContentSecurityPolicy, DirectivesPerPage) {
  struct Case {
    std::string path;
    Policy want;
  };
  const Case cases[] = {
      {"/index.html", main_page_expected(false)},
      {"/radar.html", main_page_expected(true)},
      {"/radar-frame.html", kFrameExpected},
  };
  for (const auto& c : cases) {
    // Going through policy_page_for checks the mapping from path to page kind together with the
    // policy itself.
    const Policy got = zr::shell::base_policy(zr::shell::policy_page_for(c.path));
    expect_same(got, c.want, c.path);
    // What is sent is exactly that policy written out.
    expect_same(parse(zr::shell::format_policy(got)), c.want, c.path);
  }
}

TEST(ContentSecurityPolicy, HostSourcesAreSchemeAndHostOnly) {
  // The whole source must match, so a path or even a trailing slash after the host fails. The
  // optional group admits a leading "*." and the last one a port number or ":*".
  const std::regex host_source(R"re(^(https|wss)://(\*\.)?([A-Za-z0-9.-]+)(:(\*|[0-9]+))?$)re");
  for (auto page : {PolicyPage::App, PolicyPage::Radar, PolicyPage::RadarFrame}) {
    for (const auto& d : zr::shell::base_policy(page)) {
      for (const auto& s : d.sources) {
        // Keywords such as 'self' and bare schemes such as data: contain no "://" and are skipped,
        // as is the app's own scheme.
        if (s.find("://") == std::string::npos || s.rfind("zentavrill://", 0) == 0) continue;
        // A port appears only where the build setting carries one: the sim
        // build's loopback hosts (release builds refuse them at configure).
        EXPECT_TRUE(std::regex_match(s, host_source)) << d.name << ": " << s;
      }
    }
  }
}

TEST(ContentSecurityPolicy, ServedPagesCarryTheHashesOfTheirScripts) {
  const auto& t = zr::shell::kWebAssets;
  std::vector<std::string> file_hashes;
  for (std::size_t i = 0; i < t.count; ++i) {
    const std::string path = t.files[i].path;
    if (!path.ends_with(".js")) continue;
    auto bytes = zr::shell::expand(t.files[i]);
    ASSERT_TRUE(bytes) << path;
    file_hashes.push_back(sha256_source(*bytes));
  }
  // Without this, an asset table with neither scripts nor hashes would pass the next comparison.
  ASSERT_FALSE(file_hashes.empty());
  // Multisets compare the hashes regardless of order while still counting duplicates, so two
  // identical scripts need two entries in the table.
  EXPECT_EQ(std::multiset<std::string>(file_hashes.begin(), file_hashes.end()),
            std::multiset<std::string>(t.script_hashes, t.script_hashes + t.script_hash_count));

  for (const char* page : {"/index.html", "/radar.html"}) {
    const auto served = zr::shell::serve_page(t, std::string("zentavrill://app") + page);
    ASSERT_EQ(served.status, 200) << page;
    // Every inline script of the served page, hashed here from its text.
    Sources inline_hashes;
    // The lookahead passes over script tags that have a src attribute. [\s\S] is used because a
    // dot does not match line breaks, and the lazy repeat stops at the first closing tag. The
    // captured text keeps its white space, since a browser hashes the content exactly as it
    // stands.
    const std::regex inline_script(R"re(<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)</script>)re");
    // The iterators refer to served.body and to the regex, so both have to be named objects that
    // outlive the loop.
    for (auto it = std::sregex_iterator(served.body.begin(), served.body.end(), inline_script);
         it != std::sregex_iterator(); ++it)
      inline_hashes.push_back(sha256_source((*it)[1].str()));
    // Copies the sources while the temporary policy still exists. The order expected is the base
    // sources, then the file hashes in table order, then the inline hashes in page order.
    Sources want = *directive(main_page_expected(std::string_view(page) == "/radar.html"), "script-src");
    want.insert(want.end(), t.script_hashes, t.script_hashes + t.script_hash_count);
    want.insert(want.end(), inline_hashes.begin(), inline_hashes.end());
    const Policy sent = parse(served.policy);
    ASSERT_NE(directive(sent, "script-src"), nullptr) << page;
    EXPECT_EQ(*directive(sent, "script-src"), want) << page;
    // Styles stay governed by 'unsafe-inline' alone: a hash there would void it.
    EXPECT_EQ(*directive(sent, "style-src"), *directive(main_page_expected(false), "style-src")) << page;
  }
  // The stats page has its one inline script; the frame has none and keeps its
  // narrow policy as sent.
  ASSERT_NE(zr::shell::page_scripts(t, "/radar.html"), nullptr);
  EXPECT_EQ(zr::shell::page_scripts(t, "/radar.html")->count, 1u);
  EXPECT_EQ(zr::shell::page_scripts(t, "/radar-frame.html"), nullptr);
  expect_same(parse(zr::shell::serve_page(t, "zentavrill://app/radar-frame.html").policy), kFrameExpected,
              "/radar-frame.html");
}

// Follows each script or link tag that names a local .js file, serves that file and compares its
// hash with the tag's integrity attribute. A changed script with an old attribute would be blocked
// by the browser.
TEST(ContentSecurityPolicy, ScriptTagsOfEntryPagesCarryTheIntegrityOfTheirFile) {
  const auto& t = zr::shell::kWebAssets;
  const std::regex tag(R"re(<(script|link)\b[^>]*>)re");
  const std::regex ref(R"re(\b(?:src|href)="\./([^"]+\.js)")re");
  const std::regex integrity(R"re(\bintegrity="([^"]+)")re");
  for (const char* page : {"/index.html", "/radar.html", "/radar-frame.html"}) {
    const auto served = zr::shell::serve_page(t, std::string("zentavrill://app") + page);
    ASSERT_EQ(served.status, 200);
    bool found = false;
    for (auto it = std::sregex_iterator(served.body.begin(), served.body.end(), tag); it != std::sregex_iterator();
         ++it) {
      // The match results point into this string, so it needs a name and must live as long as they
      // are used.
      const std::string text = it->str();
      std::smatch r, i;
      // Tags without a "./" reference to a .js file, such as stylesheet links, are skipped. The
      // capture leaves out the "./", so it can be appended to the app's root.
      if (!std::regex_search(text, r, ref)) continue;
      const auto file = zr::shell::serve_page(t, "zentavrill://app/" + r[1].str());
      ASSERT_EQ(file.status, 200) << text;
      ASSERT_TRUE(std::regex_search(text, i, integrity)) << page << ": " << text;
      // The attribute value has no quotes around it while sha256_source adds them, so they are put
      // on here.
      EXPECT_EQ("'" + i[1].str() + "'", sha256_source(file.body)) << text;
      found = true;
    }
    // Guards against a loop that matched nothing, which would otherwise pass. The frame page is
    // exempt.
    EXPECT_TRUE(found || std::string_view(page) == "/radar-frame.html") << page << " loads no built script";
  }
  // The frame page states its own policy in the page itself.
  const auto frame = zr::shell::serve_page(t, "zentavrill://app/radar-frame.html");
  const std::string meta =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" + zr::shell::format_policy(kFrameExpected) + "\" />";
  EXPECT_NE(frame.body.find(meta), std::string::npos);
  // A policy in a meta tag does not cover what comes before it in the page, so it has to precede
  // the first link tag.
  EXPECT_LT(frame.body.find(meta), frame.body.find("<link"));
}

}  // namespace
