/*
 * Covers the life of the cached bundle: first load, locking, saving within the size limit, and
 * undoing a change that fails. A load reads the store once and, when it succeeds, starts the
 * clean-up of the legacy entry; a failed load leaves the cache unloaded so that the next call
 * tries again. Changes go through mutate_bundle, which hands the bundle to a callback and saves it
 * on request. Operation counts and injected faults in the fake store show when it was touched.
 * Several tests depend on exact JSON sizes, built by the two helpers in the middle.
 */
#include "secrets_bundle/secrets_bundle.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "secrets_bundle/fixture.h"

namespace zr::secrets {
namespace {

using platform::CredentialStoreError;
using testing::CacheFixture;
using testing::Op;
using testing::S;

const std::string kBundle(kBundleAccount);
const std::string kLegacy(kLegacyPkAccount);

TEST(SecretsCacheLoad, MissingEntryIsTheEmptyBundleAndStartsOneCleanUp) {
  CacheFixture f;
  f.store->put(kLegacy, "0xold");
  EXPECT_TRUE(f.cached().empty());
  // The outer result is a success and the optional inside it is empty: a missing pk is not an
  // error. This second use also proves that neither the read nor the clean-up is repeated.
  EXPECT_TRUE(read_bundle_pk(f.cache)->has_value() == false);
  EXPECT_EQ(f.cleanups_started, 1);
  EXPECT_FALSE(f.store->get(kLegacy)) << "the legacy entry is deleted";
  EXPECT_EQ(f.store->count(Op::read), 1) << "the store is read once per process";
  EXPECT_EQ(f.store->count(Op::write), 0);
}

TEST(SecretsCacheLoad, ReadFailuresLeaveTheCacheNotLoaded) {
  struct Case {
    const char* name;
    std::function<void(CacheFixture&)> arrange;
    std::string error;
  };
  // Bytes that are not UTF-8 count as a failed read, unlike valid text that breaks the record's
  // rules, which is copied aside and treated as an empty bundle.
  const std::vector<Case> cases = {
      {"not UTF-8", [](CacheFixture& f) { f.store->put(kBundle, "{\"pk\":\"\xff\"}"); },
       "Keychain read failed: Data is not UTF-8 encoded"},
      {"no access",
       [](CacheFixture& f) { f.store->set_fault(Op::read, CredentialStoreError::no_storage_access("no bus")); },
       "Keychain read failed: Couldn't access platform secure storage: no bus"},
      {"open fails",
       [](CacheFixture& f) { f.store->set_fault(Op::open, CredentialStoreError::platform_failure("boom")); },
       "Keychain open failed: Platform secure storage failure: boom"},
  };
  for (const auto& c : cases) {
    CacheFixture f;
    c.arrange(f);
    auto pk = read_bundle_pk(f.cache);
    ASSERT_FALSE(pk) << c.name;
    EXPECT_EQ(pk.error(), c.error) << c.name;
    // The legacy entry must not be deleted while it is unknown what the bundle holds.
    EXPECT_EQ(f.cleanups_started, 0) << c.name;
    f.store->clear_faults();
    f.store->put(kBundle, R"({"pk":"k"})");
    auto again = read_bundle_pk(f.cache);
    ASSERT_TRUE(again) << c.name << ": the next operation reads the store again";
    EXPECT_EQ(**again, "k") << c.name;
  }
}

TEST(SecretsCacheLoad, UnreadableRecordIsKeptAsideNeverWiped) {
  CacheFixture f;
  // The repeated pk makes the reader refuse the record, while the text still carries a value that
  // must neither be lost nor show up in a warning.
  const std::string unreadable = R"({"pk":"0xsecret","pk":"again"})";
  f.store->put(kBundle, unreadable);

  EXPECT_TRUE(f.cached().empty());
  // The suffix is the fixture's fixed clock, 1700000000 seconds after the epoch, written as a UTC
  // time.
  const std::string aside = kBundle + ".unreadable-20231114T221320Z";
  EXPECT_EQ(f.store->get(aside), unreadable);
  EXPECT_EQ(f.stored(), unreadable) << "loading writes nothing over the record";
  ASSERT_EQ(f.warnings.size(), 1u);
  EXPECT_EQ(f.warnings[0].find("0xsecret"), std::string::npos);

  // Only now may a save replace it: the copy is safe.
  ASSERT_TRUE(mutate_bundle(f.cache, [](SecretsBundle& b) -> Result<Write> {
    b.session = S("s");
    return Write::save;
  }));
  EXPECT_EQ(f.stored(), R"({"session":"s"})");
  EXPECT_EQ(f.store->get(aside), unreadable);
}

TEST(SecretsCacheLoad, UnreadableRecordStaysAndFailsWhenNoCopyCanBeKept) {
  CacheFixture f;
  const std::string unreadable = "[1,2,3,4,5,6,7]";
  f.store->put(kBundle, unreadable);
  // The copy is itself a write, so this fault stops it. Without a copy the load has to fail, or
  // the save asked for below would destroy the only record.
  f.store->set_fault(Op::write, CredentialStoreError::platform_failure("full"));

  Status st = mutate_bundle(f.cache, [](SecretsBundle& b) -> Result<Write> {
    b.session = S("s");
    return Write::save;
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), kUnreadableRecord);
  // Comparing the whole map shows both that the record is unchanged and that no partial copy was
  // left behind.
  EXPECT_EQ(f.store->entries(), (std::map<std::string, std::string>{{kBundle, unreadable}}));
  EXPECT_EQ(f.cleanups_started, 0);
  ASSERT_EQ(f.warnings.size(), 1u);
}

TEST(SecretsCacheLock, UnwindingWhileHoldingBreaksTheCacheForGood) {
  CacheFixture f;
  f.store_bundle({.ridi_token = S("t")});
  try {
    // The guard is destroyed by the exception below while it still holds the lock, and that marks
    // the cache as broken. Leaving the scope normally, as cached() does, has no such effect.
    auto g = f.cache.lock();
    ASSERT_TRUE(g);
    ASSERT_TRUE(g->load());
    throw std::runtime_error("half-made change");
  } catch (const std::runtime_error&) {
  }
  auto g = f.cache.lock();
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error(), kCachePoisoned);
  EXPECT_EQ(read_bundle_pk(f.cache).error(), kCachePoisoned);
  EXPECT_FALSE(read_bundle_ridi_token(f.cache));
  const int writes = f.store->count(Op::write);
  // This call returns nothing, so a broken cache can be noticed here only by the absence of a
  // write.
  clear_bundle_refresh(f.cache);
  EXPECT_EQ(f.store->count(Op::write), writes);
}

TEST(SecretsCacheLock, ConcurrentFirstLoadsReadTheStoreOnce) {
  CacheFixture f;
  f.store_bundle({.pk = S("k")});
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { EXPECT_EQ(**read_bundle_pk(f.cache), "k"); });
  // Joining comes before the counters are read: it makes the other threads' updates visible, and
  // destroying a thread that is still joinable would end the program.
  for (auto& t : threads) t.join();
  EXPECT_EQ(f.store->count(Op::read), 1);
  EXPECT_EQ(f.cleanups_started, 1);
}

// A bundle whose texts take `units` code units of JSON before the keys.
SecretsBundle with_session_of(std::size_t units) {
  // The empty form is 14 units long, so 1100 units need 1086 letters. The subtraction is unsigned,
  // so units must be at least 14.
  const std::size_t overhead = std::string(R"({"session":""})").size();
  return SecretsBundle{.session = S(std::string(units - overhead, 's'))};
}

// Index 0 is the oldest entry. For n up to 10 each address has 42 characters and each key 40, so
// an entry always takes 105 units of JSON and the sums in the tests below hold.
std::vector<WalletRelayerKey> wallet_keys(int n) {
  std::vector<WalletRelayerKey> keys;
  for (int i = 0; i < n; ++i) {
    keys.push_back({"0x" + std::string(39, '0') + std::to_string(i), S(std::string(40, static_cast<char>('a' + i)))});
  }
  return keys;
}

TEST(SaveSecretsBundle, TrimsOldestKeysOnlyWhenTheRestFits) {
  {
    CacheFixture f;
    // The list adds 18 units around its entries, and each further entry needs a comma. Three keys
    // make 1435 units, two make 1329 and one makes 1223, the first total within 1280.
    SecretsBundle b = with_session_of(1100);
    b.relayer_keys = wallet_keys(3);
    ASSERT_TRUE(save_secrets_bundle(*f.store, b));
    ASSERT_EQ(b.relayer_keys.size(), 1u) << "two entries of about 100 units had to leave";
    EXPECT_EQ(b.relayer_keys[0], wallet_keys(3)[2]);
    EXPECT_EQ(f.stored(), std::string(write_bundle_json(b)->view()));
  }
  {
    CacheFixture f;
    // At two bytes a unit, 1281 units are 2562 bytes, just over the limit of 2560 even with no
    // keys at all.
    SecretsBundle b = with_session_of(1281);
    b.relayer_keys = wallet_keys(2);
    Status st = save_secrets_bundle(*f.store, b);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(),
              "Keychain write failed: Attribute 'password encoded as UTF-16' is longer than platform limit of "
              "2560 chars");
    EXPECT_EQ(b.relayer_keys, wallet_keys(2)) << "nothing is dropped when dropping cannot help";
    EXPECT_FALSE(f.stored());
  }
  {
    CacheFixture f;
    SecretsBundle b = with_session_of(1100);
    b.relayer_keys = wallet_keys(3);
    // The save has to trim before it can write, so by the time this fault strikes two keys have
    // already left the bundle.
    f.store->set_fault(Op::write, CredentialStoreError::no_storage_access("locked"));
    Status st = save_secrets_bundle(*f.store, b);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "Keychain write failed: Couldn't access platform secure storage: locked");
    EXPECT_EQ(b.relayer_keys, wallet_keys(3)) << "trimmed keys come back when the write fails";
  }
}

TEST(SaveSecretsBundle, EmptyBundleDeletesTheEntry) {
  CacheFixture f;
  SecretsBundle empty;
  f.store_bundle({.pk = S("k")});
  ASSERT_TRUE(save_secrets_bundle(*f.store, empty));
  EXPECT_FALSE(f.stored());
  EXPECT_TRUE(save_secrets_bundle(*f.store, empty)) << "an entry already gone counts as success";
  f.store_bundle({.pk = S("k")});
  // Only an entry that is already gone is forgiven; any other failure to remove it is reported,
  // with its own "clear failed" wording.
  f.store->set_fault(Op::remove, CredentialStoreError::platform_failure("denied"));
  EXPECT_EQ(save_secrets_bundle(*f.store, empty).error(),
            "Keychain clear failed: Platform secure storage failure: denied");
}

TEST(AddWalletRelayerKey, KeepsOneEntryPerWalletNewestLast) {
  const auto keys = wallet_keys(8);
  {
    // The eight entries take only 866 units and the ninth is short, so it is the limit of eight
    // entries that pushes the oldest out, not the size.
    SecretsBundle b{.relayer_keys = keys};
    ASSERT_TRUE(add_wallet_relayer_key(b, "0xninth", "k9"));
    ASSERT_EQ(b.relayer_keys.size(), 8u);
    EXPECT_EQ(b.relayer_keys.front(), keys[1]) << "the oldest leaves";
    EXPECT_EQ(b.relayer_keys.back(), (WalletRelayerKey{"0xninth", S("k9")}));
  }
  {
    // Setting a key again for a known wallet also moves its entry to the end, so it becomes the
    // last one to be dropped.
    SecretsBundle b{.relayer_keys = {keys[0], keys[1], keys[2]}};
    ASSERT_TRUE(add_wallet_relayer_key(b, keys[0].address, "new"));
    EXPECT_EQ(b.relayer_keys, (std::vector<WalletRelayerKey>{keys[1], keys[2], {keys[0].address, S("new")}}));
  }
  {
    SecretsBundle b{.relayer_key = S("shared")};
    ASSERT_TRUE(add_wallet_relayer_key(b, "0xa", "shared"));
    EXPECT_FALSE(b.relayer_key) << "the same text is not kept twice";
    SecretsBundle other{.relayer_key = S("shared")};
    ASSERT_TRUE(add_wallet_relayer_key(other, "0xa", "different"));
    EXPECT_TRUE(other.relayer_key);
  }
}

TEST(AddWalletRelayerKey, DropsOldestUntilItFitsButNeverTheNewEntry) {
  // The new entry takes 68 units. With all three old keys the total is 1504, then 1398, then 1292,
  // still 12 too many, so the third has to go as well and leaves 1186.
  SecretsBundle fits = with_session_of(1100);
  fits.relayer_keys = wallet_keys(3);
  ASSERT_TRUE(add_wallet_relayer_key(fits, "0xnew", std::string(40, 'n')));
  EXPECT_EQ(fits.relayer_keys.size(), 1u);
  EXPECT_EQ(fits.relayer_keys[0].address, "0xnew");

  // Even alone, the new entry gives 1250 + 18 + 68 = 1336 units, so dropping the old key would not
  // make room.
  SecretsBundle full = with_session_of(1250);
  full.relayer_keys = wallet_keys(1);
  Status st = add_wallet_relayer_key(full, "0xnew", std::string(40, 'n'));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), kNoRoomForRelayerKey);
}

TEST(MutateBundle, RestoresEveryFieldWhenTheChangeOrTheSaveFails) {
  const SecretsBundle before{.pk = S("p"),
                             .session = S("s"),
                             .refresh = S("f"),
                             .ridi_token = S("t"),
                             .relayer_key = S("r"),
                             .relayer_keys = wallet_keys(2)};
  // Differs from before in all six fields, so a field left out of the restore would show up in the
  // comparison.
  auto change_all = [](SecretsBundle& b) { b = SecretsBundle{.pk = S("P"), .relayer_keys = wallet_keys(1)}; };
  // The two rounds fail at different points: with false the store refuses the write after the
  // change is complete, with true the callback itself fails after altering the bundle.
  for (const bool change_fails : {false, true}) {
    CacheFixture f;
    f.store_bundle(before);
    if (!change_fails) f.store->set_fault(Op::write, CredentialStoreError::platform_failure("refused"));
    Status st = mutate_bundle(f.cache, [&](SecretsBundle& b) -> Result<Write> {
      change_all(b);
      if (change_fails) return fail("no");
      return Write::save;
    });
    ASSERT_FALSE(st);
    EXPECT_EQ(f.cached(), before) << change_fails;
    EXPECT_EQ(f.stored(), std::string(write_bundle_json(before)->view()));
  }
}

TEST(ClearBundleRefresh, ForgetsTheCookieAndTouchesNothingWithoutOne) {
  CacheFixture f;
  f.store_bundle({.pk = S("p")});
  clear_bundle_refresh(f.cache);
  EXPECT_EQ(f.store->count(Op::write), 0);

  CacheFixture g;
  g.store_bundle({.pk = S("p"), .refresh = S("r")});
  g.store->set_fault(Op::write, CredentialStoreError::platform_failure("refused"));
  clear_bundle_refresh(g.cache);
  EXPECT_TRUE(g.cached().refresh) << "a refused write leaves the cookie in the cache, as in the store";
  g.store->clear_faults();
  // Because the refused attempt kept the cookie, a later call can still find it and remove it from
  // both places.
  clear_bundle_refresh(g.cache);
  EXPECT_EQ(g.stored(), R"({"pk":"p"})");
}

}  // namespace
}  // namespace zr::secrets
