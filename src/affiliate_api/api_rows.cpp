/*
 * Provides the command row through which a page sends HTTP requests to one configured origin. A
 * call is checked, given the caller's headers and on request the stored refresh cookie, and sent
 * through a client that the calls share. While the exchange runs, callbacks vet each hop and apply
 * the cookies of the answer. The page gets the status, the body text and the cookie names, but no
 * cookie values in a field of their own. A failed step returns an error text instead.
 */
#include "affiliate_api/api_rows.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <utility>

#include "affiliate_api/api_rules.h"
#include "tennis_net/net_rules.h"

namespace zr::affiliate_api {

namespace {

struct Shared {
  ApiRowsDeps deps;
  std::once_flag built;
  std::shared_ptr<tennis_net::NetClient> client;

  // Builds the client on the first call that gets this far; call_once makes concurrent first calls
  // wait for it. A null result is kept too, so later calls fail the same way without another
  // attempt.
  tennis_net::NetClient* net() {
    std::call_once(built, [this] {
      if (deps.make_client) client = deps.make_client();
    });
    return client.get();
  }
};

// Step by step as the command is documented: origin, method, the caller's
// headers, the refresh cookie, then the exchange and its cookies.
cmd::Answer api_answer(Shared& shared, const cmd::Call& call) {
  const ApiRowsDeps& deps = shared.deps;
  const std::string_view url = call.args.text("url");
  if (!on_origin(url, deps.origin)) return fail(std::string(kNotIdentityHost) + std::string(url));
  const std::string_view method_text = call.args.text("method");
  auto method = tennis_net::upper_method(method_text);
  if (!method) return fail(std::string(kInvalidMethod) + std::string(method_text));

  tennis_net::Headers headers = caller_headers(call.args.value("headers"));
  // A missing, empty or invalid stored value is no error: the request goes out without the cookie,
  // and the service decides. The validity check keeps a value unfit for a header from being put
  // into one.
  if (call.args.optional_boolean("includeRefreshCookie").value_or(false) && deps.read_refresh) {
    const auto refresh = deps.read_refresh();
    if (refresh && !refresh->empty() && tennis_net::valid_header_value(refresh->view())) {
      SecretString cookie(kRefreshCookie);
      cookie.append("=");
      cookie.append(refresh->view());
      headers.push_back(tennis_net::Header{"Cookie", std::move(cookie)});
    }
  }

  // The final answer's cookies are applied as soon as its headers are in, so
  // a body that cannot be read still leaves the new refresh value stored.
  nlohmann::ordered_json names = nlohmann::ordered_json::array();
  // Runs inside send() and captures locals by reference, so it must not be kept beyond this call.
  // Each readable cookie adds its name, but only the refresh cookie touches the store: an empty
  // value clears it, another replaces it.
  const auto keep_cookies = [&](std::vector<SecretString> set_cookies) {
    for (const SecretString& header : set_cookies) {
      auto cookie = read_set_cookie(header.view());
      if (!cookie) continue;
      names.push_back(cookie->name);
      if (cookie->name != kRefreshCookie) continue;
      if (cookie->value.empty()) {
        if (deps.clear_refresh) deps.clear_refresh();
      } else if (deps.store_refresh) {
        deps.store_refresh(cookie->value);
      }
    }
  };
  tennis_net::OutRequest request{std::move(*method), std::string(url), std::nullopt, keep_cookies};
  if (const auto body = call.args.optional_text("body")) request.body = std::string(*body);
  // Every hop, redirects included, must stay on the origin: the caller's
  // Authorization and the refresh cookie go nowhere else.
  const std::string origin = deps.origin;
  const tennis_net::HopHeaders headers_for = [&](const std::string& hop) -> std::optional<tennis_net::Headers> {
    // No headers means the hop is refused, which comes back from send() as hop_refused.
    if (!on_origin(hop, origin)) return std::nullopt;
    return headers;
  };

  tennis_net::NetClient* client = shared.net();
  if (!client) return fail(std::string(kRequestFailed) + "no HTTP client");
  auto reply = client->send(request, headers_for);
  if (!reply) {
    switch (reply.error()) {
      case tennis_net::SendFault::hop_refused:
        return fail(std::string(kRedirectOutside));
      case tennis_net::SendFault::body_unreadable:
        return fail(std::string(kBodyUnreadable) + "the body was cut short or could not be read");
      case tennis_net::SendFault::request_failed:
        break;
    }
    return fail(std::string(kRequestFailed) + "no response from the identity service");
  }
  // Only a status that fits 16 bits, 0 to 65535, is passed on.
  if (reply->status < 0 || reply->status > 0xFFFF) return fail(std::string(kRequestFailed) + "bad status line");

  nlohmann::ordered_json out;
  out["status"] = reply->status;
  out["body"] = tennis_net::body_text(reply->body, reply->content_type);
  // Moved only now, because send() fills the list through keep_cookies.
  out["set_cookie_names"] = std::move(names);
  return cmd::json_text_answer(out.dump());
}

}  // namespace

cmd::RowList api_request_rows(ApiRowsDeps deps) {
  // The row's body holds this pointer, so the dependencies and the client live as long as the row
  // or a copy of it.
  auto shared = std::make_shared<Shared>();
  shared->deps = std::move(deps);
  cmd::RowList rows;
  rows.push_back(cmd::RowDef{
      .id = cmd::CommandId::zentavrill_api_request,
      .args = {{"method", cmd::ArgType::Text},
               {"url", cmd::ArgType::Text},
               {"headers", cmd::ArgType::OptionalTextRecord},
               {"body", cmd::ArgType::OptionalText},
               {"includeRefreshCookie", cmd::ArgType::OptionalBoolean}},
      .rule = cmd::RuleKind::Main,
      .run = cmd::RunMode::Task,
      .body = [shared](const cmd::Call& call) { return api_answer(*shared, call); },
  });
  return rows;
}

}  // namespace zr::affiliate_api
