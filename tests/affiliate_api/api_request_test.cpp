/*
 * Drives the `zentavrill_api_request` command through a real dispatcher with a scripted network
 * client, and checks both what would go out and what comes back. `call` builds new rows and a new
 * dispatcher each time, but their callbacks point at the fixture's `stored`, `writes` and `net`,
 * so these three carry state from one call to the next within a test. Tasks and posted functions
 * run inline, so the reply is there as soon as dispatch returns. A test therefore sets the script
 * first, calls, then reads the recordings, and clears them between table cases where it counts or
 * indexes them.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "affiliate_api/api_rows.h"
#include "affiliate_api/api_rules.h"
#include "commands/dispatcher.h"
#include "commands/window_rules.h"

namespace zr::affiliate_api {
namespace {

using tennis_net::Headers;
using tennis_net::HopHeaders;
using tennis_net::OutRequest;
using tennis_net::RawReply;
using tennis_net::SendFault;

// Given as the caller's page in each call, so the window label is the part of the caller that a
// test can vary.
constexpr const char* kAppPage = "zentavrill://app/index.html";
// Has no trailing slash, since the tests append paths that begin with "/".
constexpr const char* kOrigin = "https://identity.zentavrill.com";

// Runs the task inside `spawn` itself, so the tests need no thread and no waiting.
struct InlineRuntime final : cmd::TaskRuntime {
  void spawn(std::function<void()> task) override { task(); }
};

// Answers from a script: its Set-Cookie values go to the request's sink as
// the real client's would, then the answer; records what it was asked and the
// headers each hop address would get.
struct FakeNet final : tennis_net::NetClient {
  // May be a failure as well as a reply. It is returned after the cookies were handed over, so a
  // test can have a cookie arrive and the call still fail.
  Result<RawReply, SendFault> answer = RawReply{200, "{}", "application/json"};
  // Whole header values, attributes included, handed over in one batch in this order.
  std::vector<std::string> set_cookies;
  std::vector<std::string> redirects;  // hop addresses asked after the first
  // Filled before any hop is looked at, so a request that is later refused on a redirect is still
  // listed here.
  std::vector<OutRequest> sent;
  // Index 0 is the request's own address, then one entry for each redirect asked; an entry is
  // empty where the callback refused the address. Nothing here clears it, so a test that loops
  // over cases must do so.
  std::vector<std::optional<Headers>> hop_headers;

  // Asks `headers_for` about the first address, then about each redirect in turn, then delivers
  // the cookies, then answers. The refusal check covers the redirect addresses; the first result
  // is just recorded.
  Result<RawReply, SendFault> send(const OutRequest& request, const HopHeaders& headers_for) override {
    sent.push_back(request);
    hop_headers.push_back(headers_for(request.url));
    for (const std::string& url : redirects) {
      hop_headers.push_back(headers_for(url));
      // Leaves before the cookie step, so a refused redirect stores no cookie.
      if (!hop_headers.back()) return fail(SendFault::hop_refused);
    }
    // The sink is optional. When it is set it is called even with no cookies scripted, and then
    // gets an empty batch.
    if (request.cookies) {
      std::vector<SecretString> values;
      for (const std::string& v : set_cookies) values.emplace_back(v);
      request.cookies(std::move(values));
    }
    return answer;
  }
};

// The command's answer copied out of the dispatcher's callback: JSON text when `ok`, otherwise the
// error text.
struct Reply {
  bool ok = false;
  std::string text;
};

class ApiRequestCommand : public ::testing::Test {
 protected:
  // Shared with the command: `make_client` hands out this same object each time, so the test can
  // read its recordings after the call.
  std::shared_ptr<FakeNet> net = std::make_shared<FakeNet>();
  // The refresh cookie as the command's storage callbacks see it, with nullopt for none. A value
  // set by one call is read by the next one.
  std::optional<SecretString> stored;
  std::vector<std::string> writes;  // "set:<value>" or "clear", in order

  // Sends `args` through the dispatcher as a window named `label` and returns the answer. The
  // default label passes the window rule; a market window's label is there to be refused.
  Reply call(const nlohmann::json& args, const std::string& label = "main") {
    ApiRowsDeps deps;
    deps.origin = kOrigin;
    deps.read_refresh = [this] { return stored; };
    deps.store_refresh = [this](const SecretString& v) {
      stored = v;
      writes.push_back("set:" + std::string(v.view()));
    };
    deps.clear_refresh = [this] {
      stored.reset();
      writes.emplace_back("clear");
    };
    deps.make_client = [this] { return net; };
    rules::MainWindowGone gone;
    rules::WindowRules rules{rules::PageTrust::AppOnly, gone};
    cmd::Dispatcher dispatcher(cmd::table_of(api_request_rows(std::move(deps))), rules,
                               std::make_shared<InlineRuntime>(), [](std::function<void()> fn) { fn(); });
    // Empty until the callback runs, which tells a command that never answered from one that
    // answered with a failure.
    std::optional<Reply> answer;
    shell::Reply reply([&answer](bool ok, std::string text) { answer = Reply{ok, std::move(text)}; });
    const shell::Caller caller{label, kAppPage, {}};
    json::Value payload = args;
    // True is expected for refused calls too: a refusal reaches the test through the reply, not
    // through this result.
    EXPECT_TRUE(dispatcher.dispatch("zentavrill_api_request", payload, caller, reply));
    EXPECT_TRUE(answer.has_value());
    // A missing answer has already failed the test above; the default value avoids reading an
    // empty optional.
    return answer.value_or(Reply{});
  }

  // Gives one hop's headers as "Name: value" lines, sorted so that the comparison does not depend
  // on the order they were added. A hop never asked and a hop refused both give an empty list, so
  // tests that expect no headers also check `ok`.
  std::vector<std::string> header_lines(std::size_t hop = 0) const {
    std::vector<std::string> out;
    if (hop >= net->hop_headers.size() || !net->hop_headers[hop]) return out;
    for (const auto& h : *net->hop_headers[hop]) out.push_back(h.name + ": " + std::string(h.value.view()));
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The answer text of a successful call, as JSON.
nlohmann::ordered_json answer_of(const Reply& r) {
  EXPECT_TRUE(r.ok) << r.text;
  // The last argument turns exceptions off: text that is not JSON gives a discarded value instead
  // of a throw.
  return nlohmann::ordered_json::parse(r.text, nullptr, false);
}

// Scheme and host match in any letter case, yet the address goes out exactly as written. An
// explicit port is refused even when it is 443, as are user information and a query or fragment
// directly after the host.
TEST_F(ApiRequestCommand, OriginRuleTestsButSendsTheUrlAsPassed) {
  const std::string refused = std::string(kNotIdentityHost);
  struct Case {
    std::string url;
    bool sent;
  };
  // The ".com.example" address begins with the whole origin text, so a bare prefix comparison
  // would let it through; what follows the host has to be checked as well.
  const std::vector<Case> cases = {
      {"https://identity.zentavrill.com", true},
      {"HTTPS://Identity.Zentavrill.COM/Auth/Me?X=1", true},
      {"https://identity.zentavrill.com:443/auth", false},
      {"https://identity.zentavrill.com?x=1", false},
      {"https://identity.zentavrill.com#top", false},
      {"https://user@identity.zentavrill.com/", false},
      {"http://127.0.0.1/auth", false},
      {"http://identity.zentavrill.com/auth", false},
      {"https://api.identity.zentavrill.com/auth", false},
      {"https://identity.zentavrill.com.example/auth", false},
      // U+212A KELVIN SIGN folds to "k" under full Unicode lower-casing.
      {"https://identity.zentavrill.com\xE2\x84\xAA/", false},
      {"https://identity.zentavrill.com/a b", false},
  };
  for (const auto& c : cases) {
    // The fake lives for the whole test, so without this the count of one below would fail from
    // the second accepted case on.
    net->sent.clear();
    const Reply r = call({{"method", "GET"}, {"url", c.url}, {"headers", nlohmann::json::object()}});
    if (c.sent) {
      EXPECT_TRUE(r.ok) << c.url << ": " << r.text;
      ASSERT_EQ(net->sent.size(), 1u) << c.url;
      EXPECT_EQ(net->sent[0].url, c.url);
    } else {
      EXPECT_FALSE(r.ok) << c.url;
      // The refusal repeats the address as passed, with no lower-casing or trimming.
      EXPECT_EQ(r.text, refused + c.url);
      EXPECT_TRUE(net->sent.empty()) << c.url;
    }
  }
}

TEST_F(ApiRequestCommand, ArgumentsAndWindowComeBeforeTheRules) {
  // A bad headers value is the argument error even for a market window.
  const Reply bad = call({{"method", "GET"}, {"url", "https://x.example"}, {"headers", {{"a", 1}}}}, "m:::marketView");
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.text.find("invalid args `headers` for command `zentavrill_api_request`"), std::string::npos)
      << bad.text;
  // Here the arguments are good while both the window and the address are wrong. The text lacks
  // the address refusal, so the window rule came first.
  const Reply window = call({{"method", "GET"}, {"url", "https://x.example"}}, "m:::marketView");
  EXPECT_FALSE(window.ok);
  EXPECT_EQ(window.text.find(std::string(kNotIdentityHost)), std::string::npos) << window.text;
  EXPECT_TRUE(net->sent.empty());
}

// There is no fixed list of methods: "PROPFIND" passes like "post". Empty text, an inner space and
// a line break are refused, and the refusal repeats the method as written.
TEST_F(ApiRequestCommand, MethodIsAnyTokenUpperCased) {
  struct Case {
    std::string method;
    std::optional<std::string> sent;  // none: refused
  };
  const std::vector<Case> cases = {
      {"post", "POST"},   {"PROPFIND", "PROPFIND"}, {"Patch", "PATCH"},
      {"", std::nullopt}, {"GE T", std::nullopt},   {"GET\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    net->sent.clear();
    const Reply r = call({{"method", c.method}, {"url", std::string(kOrigin) + "/auth"}});
    if (c.sent) {
      EXPECT_TRUE(r.ok) << c.method << ": " << r.text;
      ASSERT_EQ(net->sent.size(), 1u);
      EXPECT_EQ(net->sent[0].method, *c.sent);
    } else {
      EXPECT_EQ(r.text, std::string(kInvalidMethod) + c.method);
      EXPECT_TRUE(net->sent.empty());
    }
  }
}

// Of nine headers three arrive. Cookie, User-Agent, Host and Content-Length are dropped in
// whatever case they are written, as are a value with a line feed and a name with a space. A tab
// and the bytes of a non-ASCII letter may stay in a value. No Content-Type appears although a body
// was given.
TEST_F(ApiRequestCommand, CallerHeadersAreFilteredAndNoTypeIsAdded) {
  const Reply r = call({{"method", "POST"},
                        {"url", std::string(kOrigin) + "/auth"},
                        {"body", ""},
                        {"headers",
                         {{"cookie", "a=b"},
                          {"User-Agent", "page"},
                          {"HOST", "evil.example"},
                          {"Content-Length", "3"},
                          {"Authorization", "Bearer s3cret"},
                          {"X-Line", "a\nb"},
                          {"X-Tab", "a\tb"},
                          {"X-High", "caf\xC3\xA9"},
                          {"Bad Name", "v"}}}});
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_EQ(header_lines(),
            (std::vector<std::string>{"Authorization: Bearer s3cret", "X-High: caf\xC3\xA9", "X-Tab: a\tb"}));
  ASSERT_EQ(net->sent.size(), 1u);
  // An empty body stays a present body; it does not turn into no body.
  EXPECT_EQ(net->sent[0].body, std::optional<std::string>(""));
}

// The page's own Cookie header is sent in each case and appears in no expected list, so a cookie
// that does go out comes from the store.
TEST_F(ApiRequestCommand, RefreshCookieGoesAloneAndOnlyWhenAsked) {
  struct Case {
    std::optional<std::string> stored;
    nlohmann::json include;
    std::vector<std::string> headers;
  };
  // An empty stored value and one with a line feed count as no cookie, and the request still goes
  // out without it. A null flag counts as not asked.
  const std::vector<Case> cases = {
      {"r-1", true, {"Cookie: zv_refresh=r-1"}},
      {std::nullopt, true, {}},
      {"", true, {}},
      {"r\n1", true, {}},
      {"r-1", false, {}},
      {"r-1", nullptr, {}},
  };
  for (const auto& c : cases) {
    // `header_lines` reads index 0, which would otherwise remain the first case's request.
    net->hop_headers.clear();
    stored = c.stored ? std::optional<SecretString>(SecretString(*c.stored)) : std::nullopt;
    const Reply r = call({{"method", "GET"},
                          {"url", std::string(kOrigin) + "/auth/refresh"},
                          {"includeRefreshCookie", c.include},
                          {"headers", {{"Cookie", "zv_refresh=page"}}}});
    EXPECT_TRUE(r.ok) << r.text;
    EXPECT_EQ(header_lines(), c.headers) << c.stored.value_or("(none)") << " " << c.include;
  }
}

TEST_F(ApiRequestCommand, SetCookieNamesAreListedAndTheRefreshValueKept) {
  struct Case {
    std::vector<std::string> set_cookies;
    std::vector<std::string> names;
    std::vector<std::string> writes;
  };
  // Names are listed in arrival order with repeats, while storing needs the exact lower-case name:
  // "ZV_REFRESH=abc" is listed but writes nothing. Entries without "=" or with a blank name are
  // skipped, and the value holding byte 0xE9 is neither listed nor stored. With "one" and then
  // "two" both are written in turn, so "two" stands. Spaces around name and value are trimmed,
  // giving "spaced".
  const std::vector<Case> cases = {
      {{"zv_refresh=abc; Path=/; HttpOnly; Secure; Max-Age=3600"}, {"zv_refresh"}, {"set:abc"}},
      {{"zv_refresh=; Max-Age=0"}, {"zv_refresh"}, {"clear"}},
      {{"ZV_REFRESH=abc"}, {"ZV_REFRESH"}, {}},
      {{"novalue", "=abc", " = x", "a=b"}, {"a"}, {}},
      {{"zv_refresh=caf\xE9", "x=1"}, {"x"}, {}},
      {{"zv_refresh=one", "other=2", "zv_refresh=two"}, {"zv_refresh", "other", "zv_refresh"}, {"set:one", "set:two"}},
      {{" zv_refresh = spaced ; Path=/"}, {"zv_refresh"}, {"set:spaced"}},
  };
  for (const auto& c : cases) {
    writes.clear();
    net->set_cookies = c.set_cookies;
    const auto out = answer_of(call({{"method", "POST"}, {"url", std::string(kOrigin) + "/auth/login"}}));
    EXPECT_EQ(out["set_cookie_names"], nlohmann::ordered_json(c.names)) << c.set_cookies.front();
    EXPECT_EQ(writes, c.writes) << c.set_cookies.front();
  }
  // `stored` is not reset between cases, so it holds what the last write left.
  EXPECT_EQ(stored->view(), "spaced");
}

// The whole text is compared, which fixes the key order and shows the body as an escaped JSON
// string, not a nested object. A 401 from the service is an answer like any other status.
TEST_F(ApiRequestCommand, ReplyPassesStatusAndBodyInOrder) {
  net->answer = RawReply{401, R"({"error":"expired"})", "application/json"};
  // Gives the call something to leak or to clear, so the two checks at the end mean something.
  stored = SecretString("kept");
  const Reply r = call({{"method", "GET"}, {"url", std::string(kOrigin) + "/auth/me"}});
  EXPECT_EQ(r.text, R"({"status":401,"body":"{\"error\":\"expired\"}","set_cookie_names":[]})");
  EXPECT_EQ(r.text.find("kept"), std::string::npos);
  EXPECT_TRUE(writes.empty());  // a 401 clears nothing
}

TEST_F(ApiRequestCommand, FailuresGiveTheirTextsAndACutBodyKeepsTheCookie) {
  // The first redirect stays on the origin and gets headers at index 1; the second leaves it, is
  // refused, and ends the send with `hop_refused`.
  net->redirects = {std::string(kOrigin) + "/next", "https://elsewhere.example/steal"};
  Reply r = call({{"method", "GET"}, {"url", std::string(kOrigin) + "/auth"}, {"includeRefreshCookie", true}});
  EXPECT_EQ(r.text, std::string(kRedirectOutside));
  EXPECT_TRUE(net->hop_headers.at(1).has_value());  // a hop on the origin goes on

  // With the redirects left in place the next send would stop again before its cookies and its
  // answer.
  net->redirects.clear();
  net->set_cookies = {"zv_refresh=fresh"};
  net->answer = fail(SendFault::body_unreadable);
  r = call({{"method", "GET"}, {"url", std::string(kOrigin) + "/auth"}});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.text.starts_with(kBodyUnreadable)) << r.text;
  // One write in all: the refused redirect earlier never reached the cookie step. This has to be
  // checked before the next call, which is still scripted with the same cookie and would write it
  // again.
  EXPECT_EQ(writes, std::vector<std::string>{"set:fresh"});

  net->answer = fail(SendFault::request_failed);
  r = call({{"method", "GET"}, {"url", std::string(kOrigin) + "/auth"}});
  EXPECT_TRUE(r.text.starts_with(kRequestFailed)) << r.text;
}

}  // namespace
}  // namespace zr::affiliate_api
