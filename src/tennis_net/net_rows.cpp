#include "tennis_net/net_rows.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <utility>

#include "common/base64.h"

namespace zr::tennis_net {

namespace {

struct Shared {
  NetRowsDeps deps;
  std::once_flag built;
  std::shared_ptr<NetClient> client;

  NetClient* net() {
    std::call_once(built, [this] {
      if (deps.make_client) client = deps.make_client();
    });
    return client.get();
  }
};

cmd::Answer net_answer(Shared& shared, const cmd::Call& call) {
  const NetRowsDeps& deps = shared.deps;
  const auto target = allowed_target(call.args.text("url"), deps.domains);
  if (!target) return fail(std::string(kRefused));
  auto method = request_method(call.args.text("method"));
  if (!method) return fail(method.error());
  // Images and other binary bodies come back as base64 with their media type;
  // decoding them as text would spoil them.
  const auto encoding = call.args.optional_text("encoding");
  if (encoding && *encoding != "text" && *encoding != "base64") return fail(std::string(kInvalidEncoding));
  const bool binary = encoding && *encoding == "base64";

  OutRequest request{*method, target->url, std::nullopt, {}};
  if (const auto body = call.args.optional_text("body")) request.body = std::string(*body);
  const std::string app_header = "d/" + deps.app_version;
  const bool has_body = request.body.has_value();
  // Each hop, redirects included, is checked and given the headers of its
  // own host, so the bearer goes only where the auxiliary domain is.
  const HopHeaders headers_for = [&](const std::string& url) -> std::optional<Headers> {
    const auto hop = allowed_target(url, deps.domains);
    if (!hop) return std::nullopt;
    AuxCredentials aux{app_header, std::nullopt};
    if (hop->domain == Domain::aux && deps.aux_token) aux.token = deps.aux_token();
    return request_headers(hop->domain, has_body, aux);
  };

  NetClient* client = shared.net();
  if (!client) return fail(std::string(kRequestFailed));
  auto reply = client->send(request, headers_for);
  if (!reply) return fail(std::string(reply.error() == SendFault::body_unreadable ? kBodyUnreadable : kRequestFailed));
  if (reply->status < 0 || reply->status > 0xFFFF) return fail(std::string(kRequestFailed));
  // Key order as documented: status, then body (then the media type of a base64 body).
  nlohmann::ordered_json out;
  out["status"] = reply->status;
  if (binary) {
    out["body"] = base64_encode(reply->body);
    out["contentType"] = reply->content_type;
  } else {
    out["body"] = body_text(reply->body, reply->content_type);
  }
  return cmd::json_text_answer(out.dump());
}

}  // namespace

cmd::RowList net_request_rows(NetRowsDeps deps) {
  auto shared = std::make_shared<Shared>();
  shared->deps = std::move(deps);
  cmd::RowList rows;
  rows.push_back(cmd::RowDef{
      .id = cmd::CommandId::net_request,
      .args = {{"method", cmd::ArgType::Text},
               {"url", cmd::ArgType::Text},
               {"body", cmd::ArgType::OptionalText},
               {"encoding", cmd::ArgType::OptionalText}},
      .rule = cmd::RuleKind::Signing,
      .run = cmd::RunMode::Task,
      .body = [shared](const cmd::Call& call) { return net_answer(*shared, call); },
  });
  return rows;
}

}  // namespace zr::tennis_net
