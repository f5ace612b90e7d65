/*
 * Exercises the credential store made by make_secret_service_store, and the secrets bundle and
 * keychain commands on top of it. One environment variable picks what runs: the SecretService
 * tests need the value throwaway, WithoutBus needs no-bus, and EntryNames runs under either
 * because it goes no further than open_entry. The bundle and command tests read back through a new
 * cache, so what they compare has passed through the store. Tests that write also remove what they
 * wrote, which leaves the keyring clear for the next test.
 */
#include "platform/credential_store.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "secrets_bundle/secrets_bundle.h"
#include "signer/commands_fixture.h"

namespace zr::platform {
namespace {

// Set only by run_with_keyring.sh, so a bare run never reaches a real keyring.
bool mode_is(const char* mode) {
  // getenv gives null for an unset variable, and a std::string must not be built from null, so the
  // null test has to come first.
  const char* v = std::getenv("ZR_SECRET_SERVICE_TEST");
  return v != nullptr && std::string(v) == mode;
}

// The member store_ is built with the fixture object, before SetUp can skip, so the store is
// created in skipped runs as well. Creating it must therefore not depend on a keyring being there.
class SecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mode_is("throwaway")) GTEST_SKIP() << "needs the throw-away keyring of run_with_keyring.sh";
  }
  std::unique_ptr<CredentialEntry> entry(std::string_view account) {
    auto e = store_->open_entry(account);
    // EXPECT rather than ASSERT, because the fatal form returns without a value and does not
    // compile in a function that returns one.
    EXPECT_TRUE(e);
    return std::move(*e);
  }
  std::shared_ptr<CredentialStore> store_ = make_secret_service_store();
};

TEST_F(SecretService, WritesReadsReplacesAndDeletes) {
  auto e = entry("zr-test-round-trip");
  // The second account stays untouched while the first is written, replaced and removed, and is
  // read at the end to show that none of this reached it.
  auto other = entry("zr-test-neighbour");
  ASSERT_TRUE(other->write("neighbour"));

  ASSERT_TRUE(e->write(R"({"pk":"0x01","session":"t\u00e9"})"));
  EXPECT_EQ(e->read()->view(), R"({"pk":"0x01","session":"t\u00e9"})");
  ASSERT_TRUE(e->write("\xc3\xa9\xf0\x9f\x98\x80 replaced"));
  EXPECT_EQ(e->read()->view(), "\xc3\xa9\xf0\x9f\x98\x80 replaced");
  ASSERT_TRUE(e->remove());
  // Removing an entry twice is reported as no_entry, not as a success.
  EXPECT_EQ(e->remove().error().kind, CredentialErrorKind::no_entry);
  EXPECT_EQ(e->read().error().kind, CredentialErrorKind::no_entry);
  EXPECT_EQ(other->read()->view(), "neighbour") << "entries are told apart by account";
  ASSERT_TRUE(other->remove());
}

TEST_F(SecretService, RefusesTextsPastTheLimitAndKeepsTheStoredOne) {
  auto e = entry("zr-test-limit");
  // The emoji lies outside the basic plane and takes two UTF-16 units: 1278 + 2 = 1280 units, or
  // 2560 bytes, exactly the limit. In UTF-8 the same text has 1282 bytes, so a check that counted
  // units or bytes the wrong way would show here.
  const std::string fits = std::string(1278, 'a') + "\xf0\x9f\x98\x80";  // 1280 UTF-16 units
  ASSERT_TRUE(e->write(fits));
  EXPECT_EQ(e->read()->view(), fits);
  // One more letter makes 1281 units, or 2562 bytes. The refused write must leave the earlier text
  // readable, which the last read checks.
  auto too_long = e->write(fits + "a");
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message,
            "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
  EXPECT_EQ(e->read()->view(), fits);
  ASSERT_TRUE(e->remove());
}

TEST_F(SecretService, StoredBytesThatAreNotUtf8AreBadEncoding) {
  // Another writer of the same item: the attributes our entries are found by.
  static const SecretSchema schema = {"com.zentavrill.ridivedaza.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  // The length is passed explicitly, so the four bytes are stored as they are. 0xff cannot occur
  // in UTF-8, so decoding has to fail at the first byte.
  SecretValue* value = secret_value_new("\xff\xfe{}", 4, "application/octet-stream");
  GError* error = nullptr;
  secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "zr test", value, nullptr, &error, "service",
                                    "com.zentavrill.ridivedaza", "account", "zr-test-bytes", nullptr);
  // Our reference is dropped before the assertion, which returns from the test on failure and
  // would otherwise skip the release.
  secret_value_unref(value);
  ASSERT_EQ(error, nullptr) << error->message;

  auto e = entry("zr-test-bytes");
  auto read = e->read();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "Data is not UTF-8 encoded");
  // Removal has to work for an entry whose content cannot be read.
  ASSERT_TRUE(e->remove());
}

TEST_F(SecretService, BundleSurvivesIntoANewProcessCache) {
  secrets::SecretsBundle bundle{.pk = SecretString("0xkey"), .relayer_keys = {{"0xabc", SecretString("rk")}}};
  ASSERT_TRUE(secrets::save_secrets_bundle(*store_, bundle));
  // The spawn hook runs its task at once on the calling thread, so nothing is left running in the
  // background when the test ends.
  secrets::SecretsCache cache(store_, {.spawn = [](std::function<void()> f) { f(); }, .warn = {}, .now = {}});
  {
    auto guard = cache.lock();
    auto loaded = guard->load();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(**loaded, bundle);
  }
  secrets::SecretsBundle empty;
  // Saving a bundle with nothing in it deletes the entry instead of storing an empty record, hence
  // no_entry below.
  ASSERT_TRUE(secrets::save_secrets_bundle(*store_, empty));
  EXPECT_EQ(entry(secrets::kBundleAccount)->read().error().kind, CredentialErrorKind::no_entry);
}

// The keychain commands over the real store: the key saved by one process's
// cache is previewed and loaded by the next, and clearing it removes the entry.
TEST_F(SecretService, KeychainCommandsRoundTripAcrossARestart) {
  signer::testing::SignerCommands f;
  // Puts the commands on the real store with fresh state. The first call comes before the first
  // command, so the key is saved to this store.
  auto restart = [&] { f.restart_over(store_); };
  restart();
  const std::string key = "0X" + std::string(64, '1');
  const std::string address = "\"0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a\"";
  ASSERT_EQ(f.call("keychain_save_pk", json::Value{{"privateKey", key}}), signer::testing::ok("null"));
  restart();
  EXPECT_EQ(f.call("keychain_pk_address"), signer::testing::ok(address));
  EXPECT_EQ(f.call("signer_load_from_keychain"), signer::testing::ok(address));
  EXPECT_EQ(f.call("keychain_clear_pk"), signer::testing::ok("null"));
  restart();
  EXPECT_EQ(f.call("keychain_pk_address"), signer::testing::ok("null"));
  EXPECT_EQ(entry(secrets::kBundleAccount)->read().error().kind, CredentialErrorKind::no_entry);
}

// 513 characters are accepted and 514 refused, which fixes both sides of the limit.
TEST(EntryNames, AreCheckedBeforeStorageIsReached) {
  auto store = make_secret_service_store();
  struct Case {
    std::string account;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"zentavrill-secrets-v1", ""},
      {"ridivedaza-signer-pk-v1", ""},
      {std::string(513, 'a'), ""},
      {"", "Attribute target is invalid: cannot be empty"},
      {std::string(514, 'a'), "Attribute 'username' is longer than platform limit of 513 chars"},
  };
  for (const auto& c : cases) {
    auto e = store->open_entry(c.account);
    // The length is printed instead of the name, which can be over 500 characters long.
    EXPECT_EQ(e ? std::string() : e.error().message, c.error) << c.account.size();
  }
}

TEST(WithoutBus, EveryOperationReportsNoStorageAccess) {
  if (!mode_is("no-bus")) GTEST_SKIP() << "run by run_with_keyring.sh without a session bus";
  // The store is a temporary that is gone after this statement, so the entry has to stay usable
  // without it.
  auto e = make_secret_service_store()->open_entry("zr-test-no-bus");
  ASSERT_TRUE(e) << "building an entry touches nothing";
  const std::string prefix = "Couldn't access platform secure storage: ";
  // The write and remove errors are converted explicitly because a braced list in a range-for
  // needs one common element type.
  for (const auto& err : {(*e)->read().error(), CredentialStoreError((*e)->write("x").error()),
                          CredentialStoreError((*e)->remove().error())}) {
    EXPECT_EQ(err.kind, CredentialErrorKind::no_storage_access) << err.message;
    EXPECT_EQ(err.message.substr(0, prefix.size()), prefix);
    EXPECT_GT(err.message.size(), prefix.size());
  }
}

}  // namespace
}  // namespace zr::platform
