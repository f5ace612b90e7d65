#pragma once
// zentavrill_api_request as a task row of the command table: the main
// window's calls to the maker's identity service, sent by the back end, which
// keeps the service's refresh cookie in the secrets bundle and never hands
// its value back to the page.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "commands/command_table.h"
#include "common/secret_string.h"
#include "tennis_net/net_client.h"

namespace zr::affiliate_api {

struct ApiRowsDeps {
  std::string origin;  // "https://" and the identity host
  // The stored refresh value, read under the secrets lock for the read
  // alone; none when nothing is stored or the store cannot be read.
  std::function<std::optional<SecretString>()> read_refresh;
  // Store a new refresh value, or clear it; failures are the store's own.
  std::function<void(const SecretString&)> store_refresh;
  std::function<void()> clear_refresh;
  // Builds the one client at the first request.
  std::function<std::shared_ptr<tennis_net::NetClient>()> make_client;
};

cmd::RowList api_request_rows(ApiRowsDeps deps);

}  // namespace zr::affiliate_api
