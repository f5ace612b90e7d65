#include "ws_connect/connect.h"

#include <gtest/gtest.h>

#include "test_runtime.h"
#include "test_server.h"

namespace zr::ws_connect {
namespace {

#ifdef ZV_SIM_TRUST
#error "this program checks the library built without extra trust"
#endif

// The release form of the connector trusts its compiled-in roots only, so a
// loopback server with a certificate from a throwaway CA is refused.
TEST(BuiltinTrustOnly, RefusesTheLoopbackTestServer) {
  testing::TestServer server(testing::ServerMode::accept, testing::make_loopback_pki());
  testing::TestRuntime runtime;
  auto result = runtime.connect("wss://127.0.0.1:" + std::to_string(server.port()) + "/");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, ErrorKind::tls) << result.error().display();
  EXPECT_TRUE(result.error().display().starts_with("TLS error: "));
}

}  // namespace
}  // namespace zr::ws_connect
