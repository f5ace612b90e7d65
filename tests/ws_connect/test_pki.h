#pragma once
// A throwaway CA and server certificate made at run time; no key is stored.

#include <string>
#include <vector>

namespace zr::ws_connect::testing {

struct Pki {
  std::string ca_pem;
  std::string server_cert_pem;
  std::string server_key_pem;
};

// A fresh CA and, signed by it, a server certificate for `dns_names` and
// `ip_addresses` (both as subject alternative names).
Pki make_pki(const std::vector<std::string>& dns_names, const std::vector<std::string>& ip_addresses);

// For "localhost", 127.0.0.1 and ::1.
Pki make_loopback_pki();

}  // namespace zr::ws_connect::testing
