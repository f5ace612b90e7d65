#include "secrets_bundle/relayer_commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "secrets_bundle/fixture.h"

namespace zr::secrets {
namespace {

using platform::CredentialStoreError;
using shell::Caller;
using testing::CacheFixture;
using testing::Op;
using testing::S;

constexpr const char* kAppPage = "app://localhost/index.html#/market";

bool is_stats(const Caller& c) { return c.label.rfind("radar-", 0) == 0; }
bool is_app_page(const Caller& c) { return c.url && *c.url == kAppPage; }

// Stands in for the dispatcher's rules: the main window or any non-stats
// window, each showing the application's own page.
class FakeRules final : public WindowRules {
 public:
  Status require_main_window(const Caller& c) const override {
    if (c.label != "main" || !is_app_page(c)) return fail("Restricted to main window");
    return {};
  }
  Status require_signing_window(const Caller& c) const override {
    if (is_stats(c)) return fail("Restricted: signing is not available to the stats window");
    if (!c.url) return fail("Restricted: cannot resolve window url: " + c.url_error);
    if (!is_app_page(c)) return fail("Restricted: signing is only available from the main application window");
    return {};
  }
};

class FakeWallet final : public SignedInWallet {
 public:
  std::optional<std::string> address;
  std::optional<std::string> signed_in_address() const override { return address; }
};

const std::string kWallet = "0xabcdef0123456789abcdef0123456789abcdef01";
const std::string kOtherWallet = "0x1111111111111111111111111111111111111111";
const Caller kMain{"main", kAppPage, ""};
const Caller kMarket{"market-1:::marketView", kAppPage, ""};
const Caller kStats{"radar-42", kAppPage, ""};
const Caller kForeignPage{"main", "https://example.com/", ""};

struct CommandFixture : CacheFixture {
  FakeRules rules;
  FakeWallet wallet;
  SecretsCommandContext ctx{cache, rules, wallet};
  CommandFixture() { wallet.address = kWallet; }
};

std::string error_of(const CommandResult& r) { return r ? "ok: " + r->dump() : r.error(); }

TEST(NormalizeRelayerKey, TrimsAndRefusesMalformedKeys) {
  const std::string euro = "\xe2\x82\xac";
  std::string hundred_euros;
  for (int i = 0; i < 100; ++i) hundred_euros += euro;
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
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
  const std::vector<Case> cases = {
      {"window rule before key text", [](auto& c) { return relayer_key_set(c, kMarket, ""); }, kWallet,
       "Restricted to main window"},
      {"foreign page in the main window", [](auto& c) { return relayer_key_clear(c, kForeignPage); }, kWallet,
       "Restricted to main window"},
      {"key text", [](auto& c) { return relayer_key_set(c, kMain, "a b"); }, kWallet,
       std::string(kMalformedRelayerKey)},
      {"wallet check before key text", [](auto& c) { return relayer_wallet_key_set(c, kMain, kOtherWallet, ""); },
       kWallet, std::string(kNotTheSignedInWallet)},
      {"address form before signed-in", [&](auto& c) { return relayer_wallet_key_set(c, kMain, bad, "k"); },
       std::nullopt, std::string(kNotAWalletAddress)},
      {"nobody signed in", [](auto& c) { return relayer_wallet_key_clear(c, kMain, kWallet); }, std::nullopt,
       std::string(kNotTheSignedInWallet)},
      {"41 digits", [](auto& c) { return relayer_wallet_key_adopt(c, kMain, kWallet + "1"); }, kWallet,
       std::string(kNotAWalletAddress)},
      {"stats window reads no key", [](auto& c) { return relayer_key_get(c, kStats); }, kWallet,
       "Restricted: signing is not available to the stats window"},
      {"foreign page reads no key",
       [](auto& c) {
         return relayer_wallet_key_get(c, {"m:::marketView", "https://x/", ""}, kWallet);
       },
       kWallet, "Restricted: signing is only available from the main application window"},
      {"unreadable address",
       [](auto& c) {
         return relayer_key_get(c, {"m:::marketView", std::nullopt, "gone"});
       },
       kWallet, "Restricted: cannot resolve window url: gone"},
      {"aux set from a market window", [](auto& c) { return aux_slot_set(c, kMarket, "t"); }, kWallet,
       "Restricted to main window"},
      {"aux empty", [](auto& c) { return aux_slot_set(c, kMain, " \t"); }, kWallet, std::string(kEmptyAuxValue)},
      {"aux status", [](auto& c) { return aux_slot_status(c, kStats); }, kWallet, "Restricted to main window"},
  };
  for (const auto& c : cases) {
    CommandFixture f;
    f.wallet.address = c.signed_in;
    f.store->set_fault(Op::open, CredentialStoreError::platform_failure("must not be reached"));
    EXPECT_EQ(error_of(c.run(f.ctx)), c.error) << c.name;
    EXPECT_EQ(f.store->count(Op::open), 0) << c.name;
  }
}

TEST(RelayerCommands, SharedKeyIsStoredTrimmedAndReadByApplicationPages) {
  CommandFixture f;
  EXPECT_EQ(relayer_key_get(f.ctx, kMarket)->dump(), "null");
  ASSERT_TRUE(relayer_key_set(f.ctx, kMain, "  rk-1\n"));
  EXPECT_EQ(*relayer_key_get(f.ctx, kMarket), "rk-1");
  EXPECT_EQ(f.stored(), R"({"relayer_key":"rk-1"})");
  ASSERT_TRUE(relayer_key_clear(f.ctx, kMain));
  EXPECT_FALSE(f.stored()) << "the emptied bundle removes its entry";
  const int removes = f.store->count(Op::remove);
  ASSERT_TRUE(relayer_key_clear(f.ctx, kMain));
  EXPECT_EQ(f.store->count(Op::remove), removes) << "nothing to clear, nothing written";
}

TEST(RelayerCommands, WalletKeysBelongToTheSignedInWallet) {
  CommandFixture f;
  const std::string spelled = "  0XABCDEF0123456789ABCDEF0123456789ABCDEF01\t";
  ASSERT_TRUE(relayer_key_set(f.ctx, kMain, "shared"));
  ASSERT_TRUE(relayer_wallet_key_set(f.ctx, kMain, spelled, "shared"));
  EXPECT_EQ(relayer_key_get(f.ctx, kMain)->dump(), "null") << "a wallet key equal to the shared key replaces it";
  EXPECT_EQ(*relayer_wallet_key_get(f.ctx, kMarket, spelled), "shared");
  EXPECT_EQ(f.cached().relayer_keys.at(0).address, kWallet);

  ASSERT_TRUE(relayer_key_set(f.ctx, kMain, "shared"));
  EXPECT_EQ(*relayer_key_get(f.ctx, kMain), "shared") << "the shared key may equal a wallet key";

  f.wallet.address = kOtherWallet;
  EXPECT_EQ(error_of(relayer_wallet_key_get(f.ctx, kMain, kWallet)), kNotTheSignedInWallet);
  ASSERT_TRUE(relayer_wallet_key_set(f.ctx, kMain, kOtherWallet, "other"));
  ASSERT_TRUE(relayer_wallet_key_clear(f.ctx, kMain, kOtherWallet));
  const auto left = f.cached();
  ASSERT_EQ(left.relayer_keys.size(), 1u);
  EXPECT_EQ(left.relayer_keys[0].address, kWallet) << "only the signed-in wallet's entry leaves";
  EXPECT_EQ(left.relayer_key, S("shared"));
}

TEST(RelayerCommands, AdoptMovesTheSharedKeyUnlessTheWalletHasOne) {
  CommandFixture f;
  const int writes = f.store->count(Op::write);
  EXPECT_EQ(relayer_wallet_key_adopt(f.ctx, kMain, kWallet)->dump(), "false");
  EXPECT_EQ(f.store->count(Op::write), writes);

  ASSERT_TRUE(relayer_key_set(f.ctx, kMain, "legacy"));
  EXPECT_EQ(relayer_wallet_key_adopt(f.ctx, kMain, kWallet)->dump(), "true");
  EXPECT_EQ(*relayer_wallet_key_get(f.ctx, kMain, kWallet), "legacy");
  EXPECT_EQ(relayer_key_get(f.ctx, kMain)->dump(), "null");

  ASSERT_TRUE(relayer_key_set(f.ctx, kMain, "second"));
  EXPECT_EQ(relayer_wallet_key_adopt(f.ctx, kMain, kWallet)->dump(), "false");
  EXPECT_EQ(*relayer_wallet_key_get(f.ctx, kMain, kWallet), "legacy") << "the wallet's own key wins";
  EXPECT_EQ(relayer_key_get(f.ctx, kMain)->dump(), "null");
  EXPECT_EQ(f.stored(), R"({"relayer_keys":[{"address":")" + kWallet + R"(","key":"legacy"}]})");
}

TEST(RelayerCommands, NoRoomLeavesTheCacheAsItWas) {
  CommandFixture f;
  f.store_bundle({.session = S(std::string(1240, 's')), .relayer_key = S("k")});
  const auto before = f.cached();
  const int writes = f.store->count(Op::write);
  EXPECT_EQ(error_of(relayer_wallet_key_set(f.ctx, kMain, kWallet, "k")), kNoRoomForRelayerKey);
  EXPECT_EQ(f.cached(), before);
  EXPECT_EQ(f.store->count(Op::write), writes);
}

TEST(RelayerCommands, ARefusedWriteChangesNothing) {
  const SecretsBundle stored{.ridi_token = S("tok"),
                             .relayer_key = S("legacy"),
                             .relayer_keys = {{kWallet, S("mine")}, {kOtherWallet, S("theirs")}}};
  struct Case {
    const char* name;
    std::function<CommandResult(const SecretsCommandContext&)> run;
  };
  const std::vector<Case> cases = {
      {"relayer_key_set", [](auto& c) { return relayer_key_set(c, kMain, "new"); }},
      {"relayer_key_clear", [](auto& c) { return relayer_key_clear(c, kMain); }},
      {"relayer_wallet_key_set", [](auto& c) { return relayer_wallet_key_set(c, kMain, kWallet, "legacy"); }},
      {"relayer_wallet_key_clear", [](auto& c) { return relayer_wallet_key_clear(c, kMain, kWallet); }},
      {"aux_slot_set", [](auto& c) { return aux_slot_set(c, kMain, "other"); }},
      {"aux_slot_clear", [](auto& c) { return aux_slot_clear(c, kMain); }},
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
  CommandFixture f;
  f.store_bundle({.relayer_key = S("legacy")});
  f.store->set_fault(Op::write, CredentialStoreError::no_storage_access("locked"));
  EXPECT_FALSE(relayer_wallet_key_adopt(f.ctx, kMain, kWallet));
  EXPECT_EQ(f.cached(), (SecretsBundle{.relayer_key = S("legacy")}));
}

TEST(AuxSlot, StoresTrimmedTokenAndReportsOnlyItsPresence) {
  CommandFixture f;
  EXPECT_EQ(aux_slot_status(f.ctx, kMain)->dump(), R"({"present":false})");
  ASSERT_TRUE(aux_slot_set(f.ctx, kMain, "  bearer-token \n"));
  EXPECT_EQ(f.stored(), R"({"ridi_token":"bearer-token"})");
  const auto status = aux_slot_status(f.ctx, kMain);
  EXPECT_EQ(status->dump(), R"({"present":true})");
  ASSERT_TRUE(aux_slot_clear(f.ctx, kMain));
  EXPECT_FALSE(f.stored());
  const int removes = f.store->count(Op::remove);
  ASSERT_TRUE(aux_slot_clear(f.ctx, kMain));
  EXPECT_EQ(f.store->count(Op::remove), removes);

  CommandFixture unreadable;
  unreadable.store->set_fault(Op::read, CredentialStoreError::no_storage_access("no bus"));
  EXPECT_EQ(aux_slot_status(unreadable.ctx, kMain)->dump(), R"({"present":false})");
}

}  // namespace
}  // namespace zr::secrets
