/*
 * Runs the net_request command from its JSON arguments to its reply text, with a fake client in
 * place of the network. Each call builds a new dispatcher around the command's rows and runs
 * everything on the calling thread, so the reply is there when it returns. The fake keeps the
 * requests it was given and the headers the command offers for each address, and the test object
 * holds the token and counts its reads. Tests therefore set token, answer and also_ask first, then
 * call, then look at the records.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/window_rules.h"
#include "tennis_net/net_rows.h"

namespace zr::tennis_net {
namespace {

constexpr const char* kAppPage = "zentavrill://app/index.html";

// Runs the task inside spawn, so the command has finished before dispatch returns; call relies on
// this.
struct InlineRuntime final : cmd::TaskRuntime {
  void spawn(std::function<void()> task) override { task(); }
};

// Answers from a script and records what it was asked, and the headers each
// hop's address would get.
struct FakeNet final : NetClient {
  Result<RawReply, SendFault> answer = RawReply{200, "{}", "application/json"};
  std::vector<std::string> also_ask;  // hop addresses the fake asks headers for
  std::vector<OutRequest> sent;
  // Entry 0 belongs to the request's own address, the next ones to also_ask in order. Later sends
  // append, so these indexes hold for the first send of a test.
  std::vector<std::optional<Headers>> hop_headers;

  // Asks for headers as a real client would at each hop and stores nullopt for a refused address.
  // The scripted answer is returned even then.
  Result<RawReply, SendFault> send(const OutRequest& request, const HopHeaders& headers_for) override {
    sent.push_back(request);
    hop_headers.push_back(headers_for(request.url));
    for (const std::string& url : also_ask) hop_headers.push_back(headers_for(url));
    return answer;
  }
};

struct Reply {
  bool ok = false;
  std::string text;
};

// googletest makes a new object for each test, so the records, the token and the count start
// afresh.
class NetRequestCommand : public ::testing::Test {
 protected:
  // Shared with the command through make_client, so what it recorded outlives the dispatcher built
  // in call.
  std::shared_ptr<FakeNet> net = std::make_shared<FakeNet>();
  // Empty means that no token is stored.
  std::optional<SecretString> token;
  int token_reads = 0;

  // Sends one command as the given window label and page, and returns what came back through the
  // reply callback.
  Reply call(const std::string& args, const std::string& label = "main", const char* page = kAppPage) {
    NetRowsDeps deps;
    deps.domains = {"zentavrill.com", "zentavrill.io"};
    deps.app_version = "2.0.51";
    // Read through a callback, so the count shows when the command really asks for the token.
    deps.aux_token = [this] {
      ++token_reads;
      return token;
    };
    deps.make_client = [this] { return net; };
    rules::MainWindowGone gone;
    // AppOnly has pages outside the app refused, as AnOutsidePageIsRefused checks.
    rules::WindowRules rules{rules::PageTrust::AppOnly, gone};
    cmd::Dispatcher dispatcher(cmd::table_of(net_request_rows(std::move(deps))), rules,
                               std::make_shared<InlineRuntime>(), [](std::function<void()> fn) { fn(); });
    // The callback writes to this local by reference, which works because nothing runs after
    // dispatch returns.
    std::optional<Reply> answer;
    shell::Reply reply([&answer](bool ok, std::string text) { answer = Reply{ok, std::move(text)}; });
    const shell::Caller caller{label, std::string(page), {}};
    json::Value payload = nlohmann::json::parse(args);
    // A refusal also counts as dispatched: it arrives through the reply with ok false.
    EXPECT_TRUE(dispatcher.dispatch("net_request", payload, caller, reply));
    EXPECT_TRUE(answer.has_value());
    // EXPECT does not stop the test, so a missing answer has to turn into a failed Reply here.
    return answer.value_or(Reply{});
  }

  // Gives the headers of one hop as "name: value" lines in their original order. A hop that was
  // refused and one that was not asked for both give an empty list, so tests of a refusal look at
  // hop_headers itself.
  std::vector<std::string> header_lines(std::size_t hop = 0) const {
    std::vector<std::string> out;
    if (hop >= net->hop_headers.size() || !net->hop_headers[hop]) return out;
    for (const Header& h : *net->hop_headers[hop]) out.push_back(h.name + ": " + std::string(h.value.view()));
    return out;
  }
};

TEST_F(NetRequestCommand, RefusalsComeInOrderAndNothingIsSent) {
  const std::string stats = std::string(rules::kSigningStats);
  struct Case {
    const char* args;
    const char* label;
    // When empty, just the start of the text is compared.
    std::string want;
  };
  // Several rows break two rules at once, so the text shows which check came first. The label
  // radar-1 fails the window rule, yet without a url it gets the argument error; PUT to an http
  // address gets kRefused, not the method's text.
  const std::vector<Case> cases = {
      // Argument errors before the window rule.
      {R"({"method":"GET"})", "radar-1",
       "invalid args `url` for command `net_request`: command net_request missing required key url"},
      {R"({"method":"GET","url":"https://zentavrill.io/","body":5})", "main", ""},
      // The window rule before the address is looked at.
      {R"({"method":"GET","url":"http://example.net/"})", "radar-1", stats},
      // The address before the method.
      {R"({"method":"PUT","url":"http://zentavrill.io/"})", "main", std::string(kRefused)},
      {R"({"method":"PUT","url":"https://zentavrill.io/"})", "m:::marketView", std::string(kOnlyGetPost)},
      {R"({"method":"","url":"https://zentavrill.io/"})", "main", std::string(kInvalidMethod)},
  };
  for (const Case& c : cases) {
    const Reply r = call(c.args, c.label);
    EXPECT_FALSE(r.ok) << c.args;
    if (!c.want.empty()) {
      EXPECT_EQ(r.text, c.want) << c.args;
    } else {
      EXPECT_TRUE(r.text.starts_with("invalid args `body` for command `net_request`")) << r.text;
    }
  }
  EXPECT_TRUE(net->sent.empty());
  // The token is not touched for a request that is refused.
  EXPECT_EQ(token_reads, 0);
}

TEST_F(NetRequestCommand, AnOutsidePageIsRefused) {
  // The label and address pass elsewhere, so the page alone causes the refusal.
  const Reply r = call(R"({"method":"GET","url":"https://zentavrill.io/"})", "main", "https://example.net/");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, std::string(rules::kSigningUntrusted));
  EXPECT_TRUE(net->sent.empty());
}

TEST_F(NetRequestCommand, RepliesWithStatusThenBodyWhateverTheStatus) {
  // \xFF cannot occur in UTF-8, so the reply must carry U+FFFD, the bytes EF BF BD, in its place.
  // The 404 still gives ok true.
  net->answer = RawReply{404, "not \xFF here", "text/plain"};
  const Reply r = call(R"({"method":"get","url":"https://aux.zentavrill.io/tiers?address=0xab"})");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "{\"status\":404,\"body\":\"not \xEF\xBF\xBD here\"}");
  ASSERT_EQ(net->sent.size(), 1u);
  // The method was passed as "get" and is sent in upper case.
  EXPECT_EQ(net->sent[0].method, "GET");
  EXPECT_EQ(net->sent[0].url, "https://aux.zentavrill.io/tiers?address=0xab");
  EXPECT_FALSE(net->sent[0].body.has_value());
}

TEST_F(NetRequestCommand, ABase64BodyKeepsEveryByteAndNamesItsType) {
  // A PNG's first bytes: as text they would not survive UTF-8 repair.
  net->answer = RawReply{200, std::string("\x89PNG\r\n\x1a\n\x00\xff", 10), "image/png"};
  const Reply r = call(R"({"method":"GET","url":"https://aux.zentavrill.io/badge?u=x","encoding":"base64"})");
  ASSERT_TRUE(r.ok) << r.text;
  // Ten bytes make three full groups and one left over, the 0xff, which encodes as /w==. The zero
  // byte before it must survive too.
  EXPECT_EQ(r.text, R"({"status":200,"body":"iVBORw0KGgoA/w==","contentType":"image/png"})");

  const Reply text = call(R"({"method":"GET","url":"https://aux.zentavrill.io/badge?u=x","encoding":"text"})");
  ASSERT_TRUE(text.ok) << text.text;
  EXPECT_EQ(nlohmann::json::parse(text.text).contains("contentType"), false);

  // Two requests have gone out already, so the count is compared and not tested for zero.
  const std::size_t sent = net->sent.size();
  const Reply bad = call(R"({"method":"GET","url":"https://aux.zentavrill.io/badge?u=x","encoding":"hex"})");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.text, std::string(kInvalidEncoding));
  EXPECT_EQ(net->sent.size(), sent);
}

TEST_F(NetRequestCommand, FaultsMapToTheirTexts) {
  for (const auto& [fault, want] :
       {std::pair{SendFault::request_failed, kRequestFailed}, std::pair{SendFault::body_unreadable, kBodyUnreadable}}) {
    // A fault from the client gives ok false and a fixed text, unlike an error status, which is a
    // normal reply.
    net->answer = fail(fault);
    const Reply r = call(R"({"method":"POST","url":"https://www.zentavrill.com/x","body":"{}"})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, want);
  }
}

TEST_F(NetRequestCommand, HeadersFollowEachHopsDomain) {
  token = SecretString("tok-9");
  // The first hop is the auxiliary host; the fake also asks for a main-domain
  // hop and one off the list, as redirects would.
  net->also_ask = {"https://www.zentavrill.com/next", "https://example.net/", "http://aux.zentavrill.io/"};
  // An upper-case host and a port other than 443 still count as the auxiliary domain.
  const Reply r = call(R"({"method":"POST","url":"https://ZENTAVRILL.io:444/p","body":""})");
  ASSERT_TRUE(r.ok) << r.text;
  ASSERT_EQ(net->sent.size(), 1u);
  EXPECT_EQ(net->sent[0].body, std::optional<std::string>(""));  // an empty body is still a body
  using V = std::vector<std::string>;
  // The empty body is enough to bring in Content-Type.
  EXPECT_EQ(header_lines(0), (V{"Accept: application/json", "Content-Type: application/json", "x-zv-app: d/2.0.51",
                                "Authorization: Bearer tok-9"}));
  EXPECT_EQ(header_lines(1), (V{"Accept: application/json", "Content-Type: application/json"}));
  // Hop 2 is off the list; hop 3 has the right host but plain http.
  EXPECT_FALSE(net->hop_headers[2].has_value());
  EXPECT_FALSE(net->hop_headers[3].has_value());
  EXPECT_EQ(token_reads, 1);  // read for the auxiliary hop only
}

TEST_F(NetRequestCommand, NoTokenStoredMeansNoAuthorization) {
  // A null body is accepted and means no body, hence no Content-Type below; the app header goes
  // out even without a token.
  const Reply r = call(R"({"method":"GET","url":"https://zentavrill.io/tiers","body":null})");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(header_lines(0), (std::vector<std::string>{"Accept: application/json", "x-zv-app: d/2.0.51"}));
}

}  // namespace
}  // namespace zr::tennis_net
