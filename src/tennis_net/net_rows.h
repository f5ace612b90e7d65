#pragma once
// net_request as a task row of the command table: the pages' GET and POST
// requests to the maker's two domains, sent by the back end, which adds the
// app header and the stored bearer for the auxiliary domain.
//
//   net_request {method, url, body?, encoding?} -> {status, body}
//   encoding "base64" -> {status, body: the bytes as base64, contentType}
//   (images: text decoding would spoil them); "text" or none decodes as text.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "commands/command_table.h"
#include "common/secret_string.h"
#include "tennis_net/net_client.h"
#include "tennis_net/net_rules.h"

namespace zr::tennis_net {

struct NetRowsDeps {
  MakerDomains domains;
  std::string app_version;  // the x-zv-app header is "d/" + this
  // The auxiliary bearer, read under the secrets lock for the read alone;
  // none when nothing is stored or the store cannot be read.
  std::function<std::optional<SecretString>()> aux_token;
  // Builds the one client at the first request.
  std::function<std::shared_ptr<NetClient>()> make_client;
};

cmd::RowList net_request_rows(NetRowsDeps deps);

}  // namespace zr::tennis_net
