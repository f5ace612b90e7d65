/*
 * Tests put a record straight into the fake store, act through the cache, then compare what the
 * store and the cache hold.
 */
#pragma once
// A cache over the in-memory store, with the clean-up run in place and
// warnings collected.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/credential_store_fake.h"
#include "secrets_bundle/secrets_bundle.h"

namespace zr::secrets::testing {

using Op = platform::FakeCredentialStore::Op;

inline SecretString S(std::string_view s) { return SecretString(s); }

struct CacheFixture {
  std::shared_ptr<platform::FakeCredentialStore> store = std::make_shared<platform::FakeCredentialStore>();
  int cleanups_started = 0;
  std::vector<std::string> warnings;
  // Declared last, so it is destroyed before the store, counter and warnings its callbacks use.
  // The callbacks capture this, so a copied or moved fixture would still report to the old one.
  // The fixed clock corresponds to the stamp 20231114T221320Z.
  SecretsCache cache{store,
                     SecretsCache::Options{
                         .spawn =
                             [this](std::function<void()> body) {
                               ++cleanups_started;
                               body();
                             },
                         .warn = [this](std::string_view w) { warnings.emplace_back(w); },
                         .now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); },
                     }};

  // Bypasses the cache, so call it before the first load; a bundle already loaded would not
  // change. The fake does not count this as an Op::write.
  void store_bundle(const SecretsBundle& b) {
    store->put(std::string(kBundleAccount), std::string(write_bundle_json(b)->view()));
  }
  std::optional<std::string> stored() const { return store->get(std::string(kBundleAccount)); }

  // What the cache holds now (loads it if need be).
  SecretsBundle cached() {
    // Neither result is checked, so call this only where lock and load succeed. The guard lives
    // until the copy is made.
    auto g = cache.lock();
    auto b = g->load();
    return **b;
  }
};

}  // namespace zr::secrets::testing
