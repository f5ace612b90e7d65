/*
 * Checks the rules that shape an app request and its reply without opening a connection: which
 * addresses may be reached, which methods are accepted, which headers go out and how body bytes
 * become text. The tests hand fixed inputs to one function each and compare the result. The Domain
 * that allowed_target finds for an address is also what request_headers takes, so together they
 * tie the app header and the token to the host that was compared.
 */
#include "tennis_net/net_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zr::tennis_net {
namespace {

// The first name is the main domain and the second the auxiliary one; swapping them would flip the
// Domain values expected below.
const MakerDomains kDomains{"zentavrill.com", "zentavrill.io"};

struct UrlCase {
  const char* url;
  std::optional<Domain> domain;  // nullopt: refused
};

TEST(NetUrlRule, OnlyHttpsOnTheTwoDomainsAndTheirSubdomains) {
  // Only the host decides: port 8443, path and query leave the result alone, and an allowed name
  // inside a query does not count. In the last row %2f decodes to a slash, which no host name can
  // hold, so it is refused although its text ends with an allowed name.
  const std::vector<UrlCase> cases = {
      {"https://zentavrill.com/", Domain::main},
      {"https://www.zentavrill.com/page?x=1", Domain::main},
      {"https://zentavrill.io/tiers", Domain::aux},
      {"https://aux.zentavrill.io:8443/tiers?address=0xab", Domain::aux},
      {"https://AUX.ZentAvrill.IO/tiers", Domain::aux},  // the host compares in lower case
      {"HTTPS://aux.zentavrill.io/", Domain::aux},
      {"https://user:pw@aux.zentavrill.io/", Domain::aux},  // user information does not matter
      {"http://aux.zentavrill.io/tiers", std::nullopt},     // plain http
      {"wss://aux.zentavrill.io/", std::nullopt},
      {"https://zentavrill.io.example.net/", std::nullopt},      // an allowed name followed by another domain
      {"https://evilzentavrill.io/", std::nullopt},              // ends with the name, no "." before it
      {"https://aux.zentavrill.io@example.net/", std::nullopt},  // the host is after the "@"
      {"https://example.net/?u=https://aux.zentavrill.io", std::nullopt},
      {"https://aux.zentavrill.io./", std::nullopt},
      {"https://127.0.0.1/", std::nullopt},
      {"https:///tiers", std::nullopt},
      {"aux.zentavrill.io/tiers", std::nullopt},  // not absolute
      {"/tiers", std::nullopt},
      {"", std::nullopt},
      {"https://aux.zentavrill.io /x", std::nullopt},
      {"https://aux%2ezentavrill.io/", Domain::aux},  // decoded as a standard parser does
      {"https://example.net%2fzentavrill.io/", std::nullopt},
  };
  for (const UrlCase& c : cases) {
    const auto got = allowed_target(c.url, kDomains);
    EXPECT_EQ(got.has_value(), c.domain.has_value()) << c.url;
    // Both sides must hold a value before they are read; a mismatch has already been reported by
    // the line above.
    if (got && c.domain) {
      EXPECT_EQ(got->domain, *c.domain) << c.url;
    }
  }
}

// The address to send is built from the decoded, lower-case host, so the host contacted is the one
// that was compared. The rest keeps its spelling: port 8443 stays and 0xAB keeps its capitals.
TEST(NetUrlRule, TheSentAddressCarriesTheComparedHost) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://AUX.zentavrill.io:8443/tiers?address=0xAB", "https://aux.zentavrill.io:8443/tiers?address=0xAB"},
      {"https://aux%2ezentavrill.io/x", "https://aux.zentavrill.io/x"},
  };
  for (const auto& [url, sent] : cases) {
    const auto got = allowed_target(url, kDomains);
    ASSERT_TRUE(got) << url;
    EXPECT_EQ(got->url, sent);
  }
}

TEST(NetUrlRule, NoDomainConfiguredAllowsNothing) {
  EXPECT_FALSE(allowed_target("https://zentavrill.io/", MakerDomains{"", ""}));
}

// There are two kinds of refusal: PUT is a well-formed method that is not supported, while a
// space, a line break or a parenthesis cannot stand in a method name at all. Accepted names come
// back in upper case, so "PoSt" gives "POST".
TEST(NetMethod, GetAndPostInAnyCaseOthersRefusedByKind) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"GET", "GET"},
      {"get", "GET"},
      {"post", "POST"},
      {"PoSt", "POST"},
      {"PUT", std::string(kOnlyGetPost)},
      {"delete", std::string(kOnlyGetPost)},
      {"PATCH", std::string(kOnlyGetPost)},
      {"", std::string(kInvalidMethod)},
      {"GE T", std::string(kInvalidMethod)},
      {"GET\r\n", std::string(kInvalidMethod)},
      {"G(T", std::string(kInvalidMethod)},
  };
  for (const auto& [text, want] : cases) {
    const auto got = request_method(text);
    // Value and error are both compared as text, so one column can hold either outcome.
    EXPECT_EQ(got ? *got : got.error(), want) << text;
  }
}

// Keeps the headers in their order, so a comparison also catches a reordered, repeated or extra
// header.
std::vector<std::string> lines(const Headers& h) {
  std::vector<std::string> out;
  for (const Header& x : h) out.push_back(x.name + ": " + std::string(x.value.view()));
  return out;
}

TEST(NetHeaders, AppHeaderAndBearerOnlyForTheAuxiliaryDomain) {
  const AuxCredentials token{"d/2.0.51", SecretString("tok-1")};
  const AuxCredentials none{"d/2.0.51", std::nullopt};
  // The CR LF would end the Authorization line and begin a header of its own, X-Evil.
  const AuxCredentials bad{"d/2.0.51", SecretString("tok\r\nX-Evil: 1")};
  using V = std::vector<std::string>;
  // The main domain gets neither the app header nor the token, although both are passed in.
  EXPECT_EQ(lines(request_headers(Domain::main, false, token)), V{"Accept: application/json"});
  EXPECT_EQ(lines(request_headers(Domain::main, true, token)),
            (V{"Accept: application/json", "Content-Type: application/json"}));
  EXPECT_EQ(lines(request_headers(Domain::aux, false, token)),
            (V{"Accept: application/json", "x-zv-app: d/2.0.51", "Authorization: Bearer tok-1"}));
  EXPECT_EQ(lines(request_headers(Domain::aux, true, none)),
            (V{"Accept: application/json", "Content-Type: application/json", "x-zv-app: d/2.0.51"}));
  // A token that cannot stand in a header is left out, not an error.
  EXPECT_EQ(lines(request_headers(Domain::aux, false, bad)), (V{"Accept: application/json", "x-zv-app: d/2.0.51"}));
}

// The result is UTF-8 whatever came in: the Latin-1 byte E9 becomes C3 A9. FF cannot occur in
// UTF-8 and turns into U+FFFD, the bytes EF BF BD. An unknown charset is read as UTF-8, where a
// lone E9 is an unfinished sequence and is replaced too.
TEST(NetBodyText, DecodedByTheNamedCharsetBadBytesReplaced) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"{\"a\":1}", "application/json", "{\"a\":1}"},
      {"caf\xC3\xA9", "", "caf\xC3\xA9"},
      {"bad \xFF end", "application/json; charset=utf-8", "bad \xEF\xBF\xBD end"},
      {"caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"caf\xE9", "text/plain;charset=\"latin1\"", "caf\xC3\xA9"},
      {"caf\xE9", "text/plain; charset=unknown-thing", "caf\xEF\xBF\xBD"},
  };
  for (const auto& [bytes, type, want] : cases) EXPECT_EQ(body_text(bytes, type), want) << type;
}

}  // namespace
}  // namespace zr::tennis_net
