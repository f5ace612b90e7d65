// Time of the signer_sign_hash body as the page calls it: window rule, hex
// decoding, the signature under the signer's lock and the answer text.
// Target: at most 150 us per signature on the CI machine; printed, never
// asserted.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "commands/command_table.h"
#include "platform/credential_store_fake.h"
#include "signer/signer_rows.h"

namespace {

using namespace zr;

struct InlineRuntime final : cmd::TaskRuntime {
  void spawn(std::function<void()> task) override { task(); }
};

void BM_SignerSignHash(benchmark::State& bench) {
  rules::MainWindowGone gone;
  rules::WindowRules window_rules{rules::PageTrust::AppOnly, gone};
  secrets::SecretsCache cache(std::make_shared<platform::FakeCredentialStore>());
  auto state = std::make_shared<signer::SignerState>();
  signer::SignStats stats;
  cmd::CommandTable table = cmd::table_of(
      signer::signer_rows({.state = state, .cache = &cache, .legacy_store = nullptr, .stats = &stats, .now_ns = {}}));
  cmd::Dispatcher dispatcher(std::move(table), window_rules, std::make_shared<InlineRuntime>(),
                             [](std::function<void()> fn) { fn(); });
  const shell::Caller market{"market:::m1", "zentavrill://app/index.html", {}};
  if (!signer::store_signer_key(*state, "0x" + std::string(64, '1'))) bench.SkipWithError("key refused");

  std::uint64_t i = 0;
  for (auto _ : bench) {
    char digest[65];
    std::snprintf(digest, sizeof(digest), "%064llx", static_cast<unsigned long long>(++i));
    json::Value args{{"digestHex", digest}};
    bool ok = false;
    shell::Reply reply([&ok](bool is_ok, std::string) { ok = is_ok; });
    dispatcher.dispatch("signer_sign_hash", args, market, reply);
    if (!ok) bench.SkipWithError("signing failed");
  }
  const auto v = stats.read();
  bench.counters["avg_total_us"] = v.avg_total_us;
  bench.counters["avg_ecdsa_us"] = v.avg_ecdsa_us;
}
BENCHMARK(BM_SignerSignHash)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
