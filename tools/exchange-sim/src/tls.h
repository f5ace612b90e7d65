#pragma once
// Per-run certificates: a fresh CA and a server certificate it signs, for
// the names a loopback client uses (localhost, 127.0.0.1, ::1). Only the
// certificates are written out; the keys stay in memory for the run.

#include <string>

#include "common/result.h"

namespace zr::sim {

struct RunCertificates {
  std::string ca_pem;
  std::string server_cert_pem;
  std::string server_key_pem;  // never written to disk
};

Result<RunCertificates> make_run_certificates();

}  // namespace zr::sim
