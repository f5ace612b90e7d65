/*
 * Tests the http allow list at two levels: on bare address strings through check_http_scope(), and
 * through the whole plugin talking to a loopback TLS server. A request takes several calls in
 * order: fetch checks the arguments and returns an id, fetch_send does the network work, and
 * fetch_read_body hands over the body once. Replies may come later, so the fixture collects them
 * through a promise and future. What the server has seen is the proof of what was or was not sent.
 */
#include "shell/plugins/http_scope.h"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "plugin_settings.h"
#include "plugins/https_server.h"
#include "shell/plugins/capabilities.h"
#include "shell/plugins/http.h"

namespace zr::plugins {
namespace {

// The real table with fixed hosts, whatever this build's settings are.
std::vector<std::string> app_windows_http_scope() {
  // The table's placeholders need a value here, because parse() fails on a setting it cannot find.
  const std::map<std::string, std::string, std::less<>> hosts{
      {"RIDI_GAMMA", "gamma.example"},    {"RIDI_CLOB", "clob.example"},  {"RIDI_DATA", "data.example"},
      {"RIDI_LEADERBOARD", "lb.example"}, {"RIDI_SITE", "site.example"},  {"RIDI_RELAYER", "relayer.example"},
      {"GIST", "gist.example"},           {"GIST_ACCOUNT", "acct"},       {"MAKER_DOMAIN", "maker.example"},
      {"MAKER_GATEWAY", "gw.example"},    {"LIVE_SCORE", "live.example"}, {"LIVE_SCORE_SEGMENT", "SEG"},
  };
  auto table = CapabilityTable::parse(settings::kCapabilitiesJson, hosts);
  EXPECT_TRUE(table.ok());
  // Relies on order: the capability whose http scope is wanted has to stay first in the JSON
  // table.
  return table->capabilities().at(0).http_scope;
}

TEST(http_scope, allow_list_by_host_and_path) {
  const auto scope = app_windows_http_scope();
  struct Case {
    const char* url;
    const char* sent;  // nullptr: refused
  };
  const Case cases[] = {
      // Any path on the "/*" hosts.
      {"https://gamma.example/events?limit=5&tag=1", "https://gamma.example/events?limit=5&tag=1"},
      {"https://GAMMA.Example/a/./b/../c#frag", "https://gamma.example/a/c"},
      {"https://gamma.example", "https://gamma.example/"},
      {"https://gamma.example:443/x", "https://gamma.example:443/x"},
      {"https://relayer.example/submit", "https://relayer.example/submit"},
      {"https://identity.maker.example/v1/me", "https://identity.maker.example/v1/me"},
      {"https://a.b.maker.example/", "https://a.b.maker.example/"},
      // The main site only below "/api/".
      {"https://site.example/api/markets", "https://site.example/api/markets"},
      {"https://site.example/markets", nullptr},
      {"https://site.example/api", nullptr},
      {"https://site.example/apix/y", nullptr},
      // The gist host only below the one account.
      {"https://gist.example/acct/123/raw/list.json", "https://gist.example/acct/123/raw/list.json"},
      {"https://gist.example/other/123/raw", nullptr},
      {"https://gist.example/acct-2/123", nullptr},
      // The live-score host: exactly two paths.
      {"https://live.example/SEG/live", "https://live.example/SEG/live"},
      {"https://live.example/SEG/ridivedaza/live", "https://live.example/SEG/ridivedaza/live"},
      {"https://live.example/SEG/live/x", nullptr},
      {"https://live.example/SEG/live/", nullptr},
      {"https://live.example/SEG/other", nullptr},
      {"https://live.example/", nullptr},
      // Dot segments cannot climb out of an allowed folder, however written.
      {"https://site.example/api/../markets", nullptr},
      {"https://site.example/api/%2e%2e/markets", nullptr},
      {"https://site.example/api/%2E./markets", nullptr},
      {"https://gist.example/acct/../other/1", nullptr},
      {"https://site.example/api\\..\\markets", nullptr},
      {"https://gamma.example/../x", nullptr},
      // Hosts compare whole: no userinfo, no look-alikes, default port only.
      {"https://gamma.example@evil.example/", nullptr},
      {"https://evil.example@gamma.example/", nullptr},
      {"https://user:pw@gamma.example/", nullptr},
      {"https://gamma.example.evil.example/", nullptr},
      {"https://evilgamma.example/", nullptr},
      {"https://maker.example/", nullptr},
      {"https://evilmaker.example/", nullptr},
      {"https://gamma.example:8443/", nullptr},
      {"https://gamma.example:0/", nullptr},
      {"https://gamma%2eexample/", nullptr},
      {"http://gamma.example/", nullptr},
      {"gamma.example/x", nullptr},
      {"https://unlisted.example/", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = check_http_scope(c.url, scope);
    if (c.sent) {
      // Must stop the test on failure, since the next line reads the value.
      ASSERT_TRUE(got.ok()) << c.url << ": " << got.error();
      EXPECT_EQ(*got, c.sent) << c.url;
    } else {
      // The message may read *got because gtest evaluates it just when the check fails, and then
      // got holds a value.
      EXPECT_FALSE(got.ok()) << c.url << " passed as " << *got;
    }
  }
}

TEST(http_scope, refusal_text_leaves_out_the_query) {
  // The unlisted host forces a refusal. Queries can carry tokens, so the error text must not
  // repeat this one.
  const auto got = check_http_scope("https://unlisted.example/p?token=secret", app_windows_http_scope());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().find("secret"), std::string::npos) << got.error();
}

TEST(http_scope, base64_round_trips) {
  // Lengths 0 to 3 go through each padding form: "a" encodes to "YQ==", "ab" to "YWI=" and "abc"
  // to "YWJj". The last value has an explicit length because it begins with a zero byte.
  for (std::string bytes :
       {std::string(), std::string("a"), std::string("ab"), std::string("abc"), std::string("\0\xff\x10zz", 5)}) {
    const auto decoded = base64_decode(base64_encode(bytes));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, bytes);
  }
  // In order: a length that is not a multiple of four, too much padding, padding in the middle,
  // and characters outside the alphabet.
  for (const char* bad : {"abc", "a===", "ab=c", "@@@@"}) EXPECT_FALSE(base64_decode(bad).ok()) << bad;
}

// Builds a list of name and value pairs, such as [["X-Test","1"]]. The arrays are spelled out
// because plain nested braces, as used for the arguments in this file, would make an object.
json::Value header(const char* name, const char* value) {
  return json::Value::array({json::Value::array({name, value})});
}

struct Answer {
  bool ok;
  std::string text;
};

// The plugin against a loopback server whose CA it trusts.
class HttpPluginTest : public ::testing::Test {
 protected:
  // Declared before server because the handler reads it. Members are destroyed in reverse, so the
  // plugin goes first, then the server, and this string outlives both.
  std::string next_answer = testing::response(200, "OK", "hello");
  testing::HttpsServer server{[this](const testing::SeenRequest& req) -> std::string {
    // An empty string leaves the request without an answer, which the time-out and cancellation
    // cases need. The prefix test also covers "/ok/stall2".
    if (req.path.starts_with("/ok/stall")) return "";
    // This leads back to the same server, but under a host name that scope does not list, so the
    // redirect has to be refused by its address alone.
    if (req.path == "/ok/out") return testing::response(302, "Found", "", {{"Location", base("127.0.0.1") + "/ok/x"}});
    if (req.path == "/ok/in") return testing::response(302, "Found", "", {{"Location", "/ok/landed?x=1"}});
    if (req.path == "/ok/loop") return testing::response(307, "Temporary Redirect", "", {{"Location", "/ok/loop"}});
    return next_answer;
  }};
  // The port is a wildcard because the server's port is known only at run time. Host and path are
  // still restricted.
  std::vector<std::string> scope{"https://localhost:*/ok/*"};
  // Needs server to be running already, as it takes the server's CA; without it the TLS handshake
  // would fail.
  HttpPlugin plugin{HttpOptions{server.ca_pem(), std::chrono::milliseconds(3000), std::chrono::milliseconds(5000), 2}};

  std::string base(const char* host = "localhost") const {
    return "https://" + std::string(host) + ":" + std::to_string(server.port());
  }

  // The callback can run after this function has returned, so it shares ownership of the promise.
  // It must run once: a second set_value() would throw.
  std::future<Answer> call_async(HttpPlugin& p, const char* cmd, json::Value args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    shell::Reply reply([promise](bool ok, std::string text) { promise->set_value({ok, std::move(text)}); });
    p.call(cmd, args, "main", scope, reply);
    return future;
  }
  Answer call(const char* cmd, json::Value args, HttpPlugin* p = nullptr) {
    auto f = call_async(p ? *p : plugin, cmd, std::move(args));
    // Ends at the answer; the limit only turns a hang into a failure. A
    // redirect chain is eleven TLS connections, slow under the sanitizers.
    EXPECT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return f.get();
  }
  // Runs fetch and turns the id in its answer into a number. On a refusal the failure is recorded
  // and 0 returned, so the test carries on to its next check.
  std::uint64_t rid(const std::string& url, json::Value extra = json::Value::object()) {
    extra["url"] = url;
    const auto a = call("fetch", extra);
    EXPECT_TRUE(a.ok) << a.text;
    return a.ok ? std::stoull(a.text) : 0;
  }
};

TEST_F(HttpPluginTest, fetch_sends_reads_the_body_and_frees_it) {
  const auto id =
      rid(base() + "/ok/a",
          {{"method", "post"}, {"headers", header("X-Test", "1")}, {"bodyBase64", base64_encode("{\"q\":1}")}});
  EXPECT_TRUE(server.seen().empty());  // nothing goes out before fetch_send
  const auto sent = call("fetch_send", {{"rid", id}});
  ASSERT_TRUE(sent.ok) << sent.text;
  const auto head = nlohmann::json::parse(sent.text);
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["statusText"], "OK");
  const auto body = call("fetch_read_body", {{"rid", id}});
  ASSERT_TRUE(body.ok);
  EXPECT_EQ(base64_decode(nlohmann::json::parse(body.text).get<std::string>()).value_or(""), "hello");
  // Reading the body frees the request, so the same id fails the second time.
  EXPECT_FALSE(call("fetch_read_body", {{"rid", id}}).ok);

  ASSERT_EQ(server.seen().size(), 1u);
  // Kept in a named variable so that the reference to its first element stays valid for the checks
  // below.
  const auto all = server.seen();
  const auto& seen = all[0];
  // The method was given as "post" and goes out in capitals. The header is looked up as "x-test",
  // because names are compared here in lower case.
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, "{\"q\":1}");
  EXPECT_NE(std::find(seen.headers.begin(), seen.headers.end(), std::pair<std::string, std::string>{"x-test", "1"}),
            seen.headers.end());
}

TEST_F(HttpPluginTest, refused_before_anything_is_sent) {
  // One reason per row: a path outside "/ok/", a host not in the scope, plain http, a Host header
  // that names another site, and a value whose line break would smuggle in a second header.
  for (const auto& args : std::vector<json::Value>{
           {{"url", base() + "/elsewhere"}},
           {{"url", base("127.0.0.1") + "/ok/a"}},
           {{"url", "http://localhost:" + std::to_string(server.port()) + "/ok/a"}},
           {{"url", base() + "/ok/a"}, {"headers", header("Host", "evil.example")}},
           {{"url", base() + "/ok/a"}, {"headers", header("X-A", "1\r\nX-B: 2")}},
       })
    EXPECT_FALSE(call("fetch", args).ok) << args.dump();
  // Checked once after the loop, so it covers all the rows.
  EXPECT_TRUE(server.seen().empty());
}

TEST_F(HttpPluginTest, a_time_limit_past_any_clock_still_sends) {
  // 1e300 fits no integer type, and converting an out-of-range floating value is undefined in C++.
  // Such a limit has to act as a very long one, not as one that has already passed.
  const auto sent = call("fetch_send", {{"rid", rid(base() + "/ok/a", {{"timeoutMs", 1e300}})}});
  ASSERT_TRUE(sent.ok) << sent.text;
  EXPECT_EQ(nlohmann::json::parse(sent.text)["status"], 200);
}

TEST_F(HttpPluginTest, redirects_are_followed_only_inside_the_allow_list) {
  const auto in = rid(base() + "/ok/in");
  const auto followed = call("fetch_send", {{"rid", in}});
  ASSERT_TRUE(followed.ok) << followed.text;
  // The Location header was relative; the reported address is the final one, made absolute against
  // the first request.
  EXPECT_EQ(nlohmann::json::parse(followed.text)["url"], base() + "/ok/landed?x=1");
  // One request for "/ok/in" and one for "/ok/landed". The counts below build on these two.
  ASSERT_EQ(server.seen().size(), 2u);
  EXPECT_EQ(server.seen()[1].path, "/ok/landed?x=1");

  const auto out = rid(base() + "/ok/out");
  const auto refused = call("fetch_send", {{"rid", out}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.text.find("Redirect refused"), std::string::npos) << refused.text;
  EXPECT_EQ(server.seen().size(), 3u);  // the unlisted hop never went out

  const auto loop = call("fetch_send", {{"rid", rid(base() + "/ok/loop")}});
  EXPECT_EQ(loop.text, "Too many redirects");
  // Three requests came before. The loop adds its first request and then kMaxRedirects followed
  // hops; the redirect after those is reported instead of sent.
  EXPECT_EQ(server.seen().size(), 3u + 1u + static_cast<std::size_t>(kMaxRedirects));
}

TEST_F(HttpPluginTest, time_outs_cancellation_and_network_errors_are_texts) {
  // The limit may run out in the handshake or after the request went out
  // (a loaded machine decides which); either way it is a time-out.
  const auto slow = call("fetch_send", {{"rid", rid(base() + "/ok/stall", {{"timeoutMs", 300}})}});
  EXPECT_EQ(slow.text, "Request timed out");

  const auto id = rid(base() + "/ok/stall2");
  // Sent without waiting, because call() would block until the answer and leave no chance to
  // cancel.
  auto pending = call_async(plugin, "fetch_send", {{"rid", id}});
  // The cancel must meet a request that is under way. Without this wait it could arrive before
  // anything had been sent.
  ASSERT_TRUE(server.wait_for_request("/ok/stall2", std::chrono::seconds(4)));
  EXPECT_TRUE(call("fetch_cancel", {{"rid", id}}).ok);
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(pending.get().text, "Request cancelled");

  // Nothing listens on the port of a server that has gone.
  std::string closed;
  {
    testing::HttpsServer gone([](const testing::SeenRequest&) { return std::string(); });
    // The port is noted while the server lives, and the block's end shuts it down. The fetch for
    // this address still succeeds, as it checks the text alone; the failure shows at fetch_send.
    closed = "https://localhost:" + std::to_string(gone.port()) + "/ok/a";
  }
  const auto refused = call("fetch_send", {{"rid", rid(closed)}});
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.text.starts_with("Network error: ")) << refused.text;

  // Without the test CA the server's certificate is not trusted.
  HttpPlugin strict{HttpOptions{std::nullopt, std::chrono::milliseconds(3000), std::chrono::milliseconds(5000), 1}};
  json::Value args{{"url", base() + "/ok/a"}};
  // The id has to come from strict itself, since that is the plugin that will be asked to send it.
  // No connection is made yet, so the certificate failure belongs to the next call.
  const auto strict_rid = call("fetch", args, &strict);
  const auto untrusted = call("fetch_send", {{"rid", std::stoull(strict_rid.text)}}, &strict);
  EXPECT_FALSE(untrusted.ok);
  EXPECT_TRUE(untrusted.text.starts_with("Network error: ")) << untrusted.text;
}

}  // namespace
}  // namespace zr::plugins
