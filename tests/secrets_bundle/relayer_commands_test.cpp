/*
 * Runs the relayer key and aux slot commands against a real cache over the fake store, with a
 * wallet whose signed-in address the test chooses. Commands check their input and the signed-in
 * wallet first, then change the bundle through the cache, which saves it to the store. The tests
 * therefore look at three places: the command's JSON result or error text, the cached bundle, and
 * the stored text or the store's operation counts. Together they show that a command either takes
 * effect in both cache and store or leaves both as they were.
 */
#include "secrets_bundle/relayer_commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "secrets_bundle/fixture.h"

namespace zr::secrets {
namespace {

using platform::CredentialStoreError;
using testing::CacheFixture;
using testing::Op;
using testing::S;

class FakeWallet final : public SignedInWallet {
 public:
  std::optional<std::string> address;
  std::optional<std::string> signed_in_address() const override { return address; }
};

const std::string kWallet = "0xabcdef0123456789abcdef0123456789abcdef01";
const std::string kOtherWallet = "0x1111111111111111111111111111111111111111";

struct CommandFixture : CacheFixture {
  FakeWallet wallet;
  // Refers to the cache and wallet, which are built before it, so a test can change wallet.address
  // later and the commands see the new value.
  SecretsCommandContext ctx{cache, wallet};
  CommandFixture() { wallet.address = kWallet; }
};

// A success becomes text as well, so a command that should have failed shows its value in the
// comparison instead of having a missing error read from it.
std::string error_of(const CommandResult& r) { return r ? "ok: " + r->dump() : r.error(); }

TEST(NormalizeRelayerKey, TrimsAndRefusesMalformedKeys) {
  const std::string euro = "\xe2\x82\xac";
  // A hundred euro signs are only 100 characters but 300 bytes, so a limit of 256 counted in bytes
  // refuses them.
  std::string hundred_euros;
  for (int i = 0; i < 100; ++i) hundred_euros += euro;
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  // Spaces are trimmed at the ends, including the no-break space and the line separator U+2028,
  // but inside a key they are refused. Exactly 256 bytes still pass. In the last text the literal
  // is split because b is a hex digit and would extend the \xa0 escape.
  const std::vector<Case> cases = {
      {"  key-1\n", "key-1"},
      {"\xc2\xa0Key\xe2\x80\xa8", "Key"},
      {std::string(256, 'k'), std::string(256, 'k')},
      {std::string(257, 'k'), std::nullopt},
      {hundred_euros, std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"a b", std::nullopt},
      {"a\tb", std::nullopt},
      {"a\xc2\xa0"
       "b",
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = normalize_relayer_key(c.text);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.expected) << c.text;
  }
}

TEST(RelayerCommands, RefusalsComeInOrderBeforeTheBundleIsTouched) {
  struct Case {
    const char* name;
    std::function<CommandResult(const SecretsCommandContext&)> run;
    std::optional<std::string> signed_in;
    std::string error;
  };
  const std::string bad = "0x123";
  // Some cases break two rules at once, and the error shows which check runs first: the form of
  // the address, then the signed-in wallet, then the key text. For example, kOtherWallet with an
  // empty key reports the wallet, not the key.
  const std::vector<Case> cases = {
      {"key text", [](auto& c) { return relayer_key_set(c, "a b"); }, kWallet, std::string(kMalformedRelayerKey)},
      {"wallet check before key text", [](auto& c) { return relayer_wallet_key_set(c, kOtherWallet, ""); }, kWallet,
       std::string(kNotTheSignedInWallet)},
      {"address form before signed-in", [&](auto& c) { return relayer_wallet_key_set(c, bad, "k"); }, std::nullopt,
       std::string(kNotAWalletAddress)},
      {"nobody signed in", [](auto& c) { return relayer_wallet_key_clear(c, kWallet); }, std::nullopt,
       std::string(kNotTheSignedInWallet)},
      {"41 digits", [](auto& c) { return relayer_wallet_key_adopt(c, kWallet + "1"); }, kWallet,
       std::string(kNotAWalletAddress)},
      {"aux empty", [](auto& c) { return aux_slot_set(c, " \t"); }, kWallet, std::string(kEmptyAuxValue)},
  };
  for (const auto& c : cases) {
    CommandFixture f;
    f.wallet.address = c.signed_in;
    // A command that reached the store would return this failure instead of the expected refusal,
    // and the open count would no longer be zero.
    f.store->set_fault(Op::open, CredentialStoreError::platform_failure("must not be reached"));
    EXPECT_EQ(error_of(c.run(f.ctx)), c.error) << c.name;
    EXPECT_EQ(f.store->count(Op::open), 0) << c.name;
  }
}

TEST(RelayerCommands, SharedKeyIsStoredTrimmedAndReadByApplicationPages) {
  CommandFixture f;
  EXPECT_EQ(relayer_key_get(f.ctx)->dump(), "null");
  ASSERT_TRUE(relayer_key_set(f.ctx, "  rk-1\n"));
  EXPECT_EQ(*relayer_key_get(f.ctx), "rk-1");
  EXPECT_EQ(f.stored(), R"({"relayer_key":"rk-1"})");
  ASSERT_TRUE(relayer_key_clear(f.ctx));
  EXPECT_FALSE(f.stored()) << "the emptied bundle removes its entry";
  // Counted after the first clear, which did remove the entry, so an unchanged count proves that
  // the second clear left the store alone.
  const int removes = f.store->count(Op::remove);
  ASSERT_TRUE(relayer_key_clear(f.ctx));
  EXPECT_EQ(f.store->count(Op::remove), removes) << "nothing to clear, nothing written";
}

TEST(RelayerCommands, WalletKeysBelongToTheSignedInWallet) {
  CommandFixture f;
  // Surrounding spaces, 0X and upper-case digits all normalize to kWallet, which is how the entry
  // is stored and found again.
  const std::string spelled = "  0XABCDEF0123456789ABCDEF0123456789ABCDEF01\t";
  ASSERT_TRUE(relayer_key_set(f.ctx, "shared"));
  ASSERT_TRUE(relayer_wallet_key_set(f.ctx, spelled, "shared"));
  EXPECT_EQ(relayer_key_get(f.ctx)->dump(), "null") << "a wallet key equal to the shared key replaces it";
  EXPECT_EQ(*relayer_wallet_key_get(f.ctx, spelled), "shared");
  EXPECT_EQ(f.cached().relayer_keys.at(0).address, kWallet);

  // The rule against keeping one text twice works in one direction only: adding a wallet key drops
  // an equal shared key, but setting the shared key leaves wallet entries alone.
  ASSERT_TRUE(relayer_key_set(f.ctx, "shared"));
  EXPECT_EQ(*relayer_key_get(f.ctx), "shared") << "the shared key may equal a wallet key";

  // Switching wallets hides the first wallet's key from the commands but does not delete it; its
  // entry is still in the bundle at the end.
  f.wallet.address = kOtherWallet;
  EXPECT_EQ(error_of(relayer_wallet_key_get(f.ctx, kWallet)), kNotTheSignedInWallet);
  ASSERT_TRUE(relayer_wallet_key_set(f.ctx, kOtherWallet, "other"));
  ASSERT_TRUE(relayer_wallet_key_clear(f.ctx, kOtherWallet));
  const auto left = f.cached();
  ASSERT_EQ(left.relayer_keys.size(), 1u);
  EXPECT_EQ(left.relayer_keys[0].address, kWallet) << "only the signed-in wallet's entry leaves";
  EXPECT_EQ(left.relayer_key, S("shared"));
}

TEST(RelayerCommands, AdoptMovesTheSharedKeyUnlessTheWalletHasOne) {
  CommandFixture f;
  // With no shared key there is nothing to move, so adopt answers false and skips the write.
  const int writes = f.store->count(Op::write);
  EXPECT_EQ(relayer_wallet_key_adopt(f.ctx, kWallet)->dump(), "false");
  EXPECT_EQ(f.store->count(Op::write), writes);

  ASSERT_TRUE(relayer_key_set(f.ctx, "legacy"));
  EXPECT_EQ(relayer_wallet_key_adopt(f.ctx, kWallet)->dump(), "true");
  EXPECT_EQ(*relayer_wallet_key_get(f.ctx, kWallet), "legacy");
  EXPECT_EQ(relayer_key_get(f.ctx)->dump(), "null");

  // False here does not mean that nothing happened: the wallet keeps "legacy", but the shared
  // "second" is still dropped and the bundle saved without it.
  ASSERT_TRUE(relayer_key_set(f.ctx, "second"));
  EXPECT_EQ(relayer_wallet_key_adopt(f.ctx, kWallet)->dump(), "false");
  EXPECT_EQ(*relayer_wallet_key_get(f.ctx, kWallet), "legacy") << "the wallet's own key wins";
  EXPECT_EQ(relayer_key_get(f.ctx)->dump(), "null");
  EXPECT_EQ(f.stored(), R"({"relayer_keys":[{"address":")" + kWallet + R"(","key":"legacy"}]})");
}

TEST(RelayerCommands, NoRoomLeavesTheCacheAsItWas) {
  CommandFixture f;
  // The session alone makes 1254 units of JSON, and the shared key brings that to 1272, which
  // still fits in 1280. Swapping the shared key for a wallet entry would need 1254 + 84 = 1338, so
  // the command must fail and put the shared key back.
  f.store_bundle({.session = S(std::string(1240, 's')), .relayer_key = S("k")});
  const auto before = f.cached();
  const int writes = f.store->count(Op::write);
  EXPECT_EQ(error_of(relayer_wallet_key_set(f.ctx, kWallet, "k")), kNoRoomForRelayerKey);
  EXPECT_EQ(f.cached(), before);
  EXPECT_EQ(f.store->count(Op::write), writes);
}

TEST(RelayerCommands, ARefusedWriteChangesNothing) {
  // Every field the commands below touch is filled, so each of them has something to change and
  // then to restore. Setting the wallet key to "legacy" is the widest case, as it replaces "mine"
  // and also drops the equal shared key.
  const SecretsBundle stored{.ridi_token = S("tok"),
                             .relayer_key = S("legacy"),
                             .relayer_keys = {{kWallet, S("mine")}, {kOtherWallet, S("theirs")}}};
  struct Case {
    const char* name;
    std::function<CommandResult(const SecretsCommandContext&)> run;
  };
  const std::vector<Case> cases = {
      {"relayer_key_set", [](auto& c) { return relayer_key_set(c, "new"); }},
      {"relayer_key_clear", [](auto& c) { return relayer_key_clear(c); }},
      {"relayer_wallet_key_set", [](auto& c) { return relayer_wallet_key_set(c, kWallet, "legacy"); }},
      {"relayer_wallet_key_clear", [](auto& c) { return relayer_wallet_key_clear(c, kWallet); }},
      {"aux_slot_set", [](auto& c) { return aux_slot_set(c, "other"); }},
      {"aux_slot_clear", [](auto& c) { return aux_slot_clear(c); }},
  };
  for (const auto& c : cases) {
    CommandFixture f;
    f.store_bundle(stored);
    f.store->set_fault(Op::write, CredentialStoreError::no_storage_access("locked"));
    EXPECT_EQ(error_of(c.run(f.ctx)), "Keychain write failed: Couldn't access platform secure storage: locked")
        << c.name;
    EXPECT_EQ(f.cached(), stored) << c.name;
    EXPECT_EQ(f.stored(), std::string(write_bundle_json(stored)->view())) << c.name;
  }
  // Adopt needs its own bundle: in the one above the wallet already has a key, so the move itself
  // would not run.
  CommandFixture f;
  f.store_bundle({.relayer_key = S("legacy")});
  f.store->set_fault(Op::write, CredentialStoreError::no_storage_access("locked"));
  EXPECT_FALSE(relayer_wallet_key_adopt(f.ctx, kWallet));
  EXPECT_EQ(f.cached(), (SecretsBundle{.relayer_key = S("legacy")}));
}

TEST(AuxSlot, StoresTrimmedTokenAndReportsOnlyItsPresence) {
  CommandFixture f;
  EXPECT_EQ(aux_slot_status(f.ctx)->dump(), R"({"present":false})");
  ASSERT_TRUE(aux_slot_set(f.ctx, "  bearer-token \n"));
  EXPECT_EQ(f.stored(), R"({"ridi_token":"bearer-token"})");
  // The status tells only whether a token is held; the token text must not appear in the result.
  const auto status = aux_slot_status(f.ctx);
  EXPECT_EQ(status->dump(), R"({"present":true})");
  ASSERT_TRUE(aux_slot_clear(f.ctx));
  EXPECT_FALSE(f.stored());
  const int removes = f.store->count(Op::remove);
  ASSERT_TRUE(aux_slot_clear(f.ctx));
  EXPECT_EQ(f.store->count(Op::remove), removes);

  // An unreadable store is reported as no token rather than as an error, so a caller cannot tell
  // the two apart from this answer.
  CommandFixture unreadable;
  unreadable.store->set_fault(Op::read, CredentialStoreError::no_storage_access("no bus"));
  EXPECT_EQ(aux_slot_status(unreadable.ctx)->dump(), R"({"present":false})");
}

}  // namespace
}  // namespace zr::secrets
