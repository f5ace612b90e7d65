/*
 * Drives the signer, keychain and session commands through the dispatcher and compares the exact
 * JSON or error text a window receives. Each test builds its own SignerCommands, so loaded keys,
 * stored secrets and counters do not leak between tests. The loaded signer and the stored secrets
 * are separate: saving a key does not load it, and clearing the stored one leaves the loaded one
 * in use. Store faults and restarts are used to tell what is held in memory from what was saved.
 */
#include "signer/signer_rows.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands_fixture.h"

namespace zr::signer::testing {
namespace {

using platform::CredentialStoreError;
using Op = platform::FakeCredentialStore::Op;

const std::string kOnes = "0x" + std::string(64, '1');
// The quotes belong to the value, because a successful answer is JSON text and is compared whole.
const std::string kOnesAddress = "\"0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a\"";
const std::string kKeyOne = "0x" + std::string(63, '0') + "1";
const std::string kKeyOneAddress = "\"0x7e5f4552091a69125d5dfcb7b8c2659029395bdf\"";
const std::string kHelloSignature =
    "\"0x1883da2b42577b7689a37c4babbeee275ff5fae5230b66c39ebb95498b3e86a11c5a8d13ed7591ec8f1a26b8fc428184093f1b7a8d00"
    "fde27fb2ee0e4e50abcd1b\"";
// Has no 0x prefix, so that tests can add their own prefix, padding or extra bytes.
const std::string kDigest = std::string(64, '2');

json::Value arg(const char* key, std::string value) { return json::Value{{key, std::move(value)}}; }

// The signature text of the preimage spelled out here byte by byte.
std::string signed_preimage(const std::string& preimage) {
  // Filling all 32 bytes with 0x11 gives the same key as kOnes, so the result can be compared with
  // what the commands sign after kOnes is loaded.
  KeyBytes key{};
  key.fill(0x11);
  return "\"" + format_signature(*sign_digest(key, keccak256(preimage))) + "\"";
}

// The message may be empty, padded with ASCII or Unicode white space, and prefixed with 0x, 0X or
// nothing. An odd digit count, a second prefix, a non-hex digit or a space after the prefix is
// refused.
TEST(PersonalMessage, MessageHexForms) {
  SignerCommands f;
  ASSERT_EQ(f.call("signer_load", arg("privateKey", kOnes)), ok(kOnesAddress));
  std::string bytes300;
  // Runs through the byte values 0 to 255 and then 0 to 43, so zero bytes and bytes that are not
  // valid UTF-8 must reach the hash unchanged.
  for (int i = 0; i < 300; ++i) bytes300.push_back(static_cast<char>(i % 256));
  std::string hex300 = "0x";
  // The byte is read as unsigned so that c >> 4 stays within 0 to 15; a negative char would index
  // before the digit table.
  for (unsigned char c : bytes300) hex300 += "0123456789abcdef"[c >> 4], hex300 += "0123456789abcdef"[c & 15];
  const std::string prefix =
      "\x19"
      "Ethereum Signed Message:\n";
  // The number after the prefix is the length in decoded bytes, written in decimal: 300 for the
  // 600 digits of hex300, and 0 for both an empty text and a bare 0x.
  const struct {
    std::string hex;
    Answer answer;
  } cases[] = {
      {"", ok(signed_preimage(prefix + "0"))},
      {"0x", ok(signed_preimage(prefix + "0"))},
      {"  0X48656C6C6F\n", ok(kHelloSignature)},
      {"\u00a048656c6c6f\u3000", ok(kHelloSignature)},
      {hex300, ok(signed_preimage(prefix + "300" + bytes300))},
      {"0x0", err(kInvalidMessageHex)},
      {"0x0x12", err(kInvalidMessageHex)},
      {"0x4g", err(kInvalidMessageHex)},
      {"0x 48", err(kInvalidMessageHex)},
  };
  // Called from a market window, which may sign although it may not load a key.
  for (const auto& c : cases) {
    EXPECT_EQ(f.call("signer_sign_personal_message", market_window(), arg("messageHex", c.hex)), c.answer) << c.hex;
  }
}

// Without a signer the answer shows which check ran first: text that does not decode gives the hex
// error, and text that decodes gets as far as the missing signer.
TEST(SignCommands, HexErrorsComeBeforeTheMissingSigner) {
  SignerCommands f;
  const std::string no_signer(signer_error_text(SignerError::NoSigner));
  const std::string bad_digest(signer_error_text(SignerError::InvalidDigest));
  EXPECT_EQ(f.call("signer_sign_personal_message", arg("messageHex", "0x0")), err(kInvalidMessageHex));
  EXPECT_EQ(f.call("signer_sign_personal_message", arg("messageHex", "0x00")), err(no_signer));
  EXPECT_EQ(f.call("signer_sign_hash", arg("digestHex", "0x0x" + kDigest)), err(kInvalidDigestHex));
  // Empty text decodes to zero bytes, so it passes the hex check. The wrong length shows up only
  // once a key is loaded, as the same call below proves.
  EXPECT_EQ(f.call("signer_sign_hash", arg("digestHex", "")), err(no_signer));
  EXPECT_EQ(f.call("signer_address"), err(no_signer));

  ASSERT_TRUE(f.call("signer_load", arg("privateKey", kOnes)).ok);
  EXPECT_EQ(f.call("signer_sign_hash", arg("digestHex", "")), err(bad_digest));
  // The extra 22 makes 33 bytes. The next digest has the right length, but its value is not below
  // the curve order.
  EXPECT_EQ(f.call("signer_sign_hash", arg("digestHex", "0x" + kDigest + "22")), err(bad_digest));
  EXPECT_EQ(f.call("signer_sign_hash", arg("digestHex", "0x" + std::string(64, 'f'))), err(bad_digest));
  // Kept to compare with the padded and the unprefixed forms below. Whole answers can be compared
  // because signing the same digest twice gives the same bytes.
  const Answer signed_digest = f.call("signer_sign_hash", arg("digestHex", "0x" + kDigest));
  ASSERT_TRUE(signed_digest.ok);
  EXPECT_EQ(signed_digest.text.size(), 134u);  // 132 characters and the quotes
  EXPECT_EQ(f.call("signer_sign_hash", arg("digestHex", "  0X" + kDigest + "\t ")), signed_digest);
  EXPECT_EQ(f.call("signer_sign_hash", arg("digestHex", kDigest)), signed_digest);

  EXPECT_EQ(f.call("signer_clear"), ok("null"));
  // Clearing with nothing loaded is not an error.
  EXPECT_EQ(f.call("signer_clear"), ok("null"));
  EXPECT_EQ(f.call("signer_sign_personal_message", arg("messageHex", "0x00")), err(no_signer));
  EXPECT_EQ(f.call("signer_address"), err(no_signer));
}

TEST(SignCommands, LoadPreviewAndFailedLoads) {
  SignerCommands f;
  EXPECT_EQ(f.call("signer_load", arg("privateKey", kKeyOne)), ok(kKeyOneAddress));
  // Previews a different key from the loaded one, so the signer_address checks below would notice
  // if a preview or a failed load replaced it.
  EXPECT_EQ(f.call("signer_preview_address", arg("privateKey", " 0X" + std::string(64, '1') + "\n")), ok(kOnesAddress));
  EXPECT_EQ(f.call("signer_preview_address", arg("privateKey", "0x12")),
            err(signer_error_text(SignerError::InvalidLength)));
  // A private key must carry its 0x, unlike a digest or a message, where the prefix is optional.
  EXPECT_EQ(f.call("signer_load", arg("privateKey", std::string(64, '1'))),
            err(signer_error_text(SignerError::InvalidFormat)));
  EXPECT_EQ(f.call("signer_address"), ok(kKeyOneAddress));
  EXPECT_EQ(f.call("signer_load", json::Value::object()).ok, false);  // the argument error of the dispatcher
  EXPECT_EQ(f.call("signer_address"), ok(kKeyOneAddress));
}

// A key is loaded first, so a refusal here comes from the window or its page and not from a
// missing signer.
TEST(SignCommands, WindowRules) {
  SignerCommands f;
  ASSERT_TRUE(f.call("signer_load", arg("privateKey", kOnes)).ok);
  const Answer not_stats = err(rules::kNotStats);
  const Answer main_only = err(rules::kRestrictedToMain);
  // The digest zz is not hex, yet the window error is what comes back, so the window rule is
  // applied before the argument is decoded.
  EXPECT_EQ(f.call("signer_sign_hash", stats_window(), arg("digestHex", "zz")), err(rules::kSigningStats));
  EXPECT_EQ(f.call("signer_sign_personal_message", stats_window(), arg("messageHex", "")), err(rules::kSigningStats));
  EXPECT_EQ(f.call("signer_address", stats_window()), not_stats);
  EXPECT_EQ(f.call("signer_sign_stats", stats_window()), not_stats);
  // A stats window is told false rather than given an error, even though a key is loaded. The
  // label radar without a dash and number is not treated as one and sees the true state.
  EXPECT_EQ(f.call("signer_is_loaded", stats_window()), ok("false"));
  EXPECT_EQ(f.call("signer_is_loaded", shell::Caller{"radar", kAppPage, {}}), ok("true"));
  EXPECT_EQ(f.call("signer_address", market_window()), ok(kOnesAddress));
  EXPECT_TRUE(f.call("signer_sign_hash", market_window(), arg("digestHex", kDigest)).ok);
  // The label is one that may sign, so the refusal comes from the page address alone.
  const shell::Caller foreign_page{"market:::m1", "https://elsewhere.example/", {}};
  EXPECT_EQ(f.call("signer_sign_hash", foreign_page, arg("digestHex", kDigest)), err(rules::kSigningUntrusted));

  // Each row has arguments its command would accept, so a refusal cannot be mistaken for an
  // argument error.
  const std::pair<const char*, json::Value> main_only_calls[] = {
      {"signer_load", arg("privateKey", kKeyOne)},
      {"signer_preview_address", arg("privateKey", kKeyOne)},
      {"signer_load_from_keychain", json::Value::object()},
      {"signer_clear", json::Value::object()},
      {"keychain_save_pk", arg("privateKey", kKeyOne)},
      {"keychain_pk_address", json::Value::object()},
      {"keychain_clear_pk", json::Value::object()},
      {"zentavrill_session_get", json::Value::object()},
      {"zentavrill_session_set", arg("token", "t")},
      {"zentavrill_session_clear", json::Value::object()},
      {"zentavrill_refresh_cookie_clear", json::Value::object()},
  };
  for (const auto& [name, args] : main_only_calls) EXPECT_EQ(f.call(name, market_window(), args), main_only) << name;

  // From here even a caller labelled main is refused the restricted commands, while the market
  // window can still sign and read the address with the key already loaded.
  f.gone.set();  // the main window was destroyed
  for (const auto& [name, args] : main_only_calls) EXPECT_EQ(f.call(name, main_window(), args), main_only) << name;
  EXPECT_EQ(f.call("signer_sign_personal_message", market_window(), arg("messageHex", "0x48656c6c6f")),
            ok(kHelloSignature));
  EXPECT_EQ(f.call("signer_address", market_window()), ok(kOnesAddress));
  // No call in this test opened the credential store, so the refused keychain and session commands
  // were stopped before they reached it.
  EXPECT_EQ(f.store->count(Op::open), 0);
}

TEST(SignStats, CountOnlySuccessfulDigestSignatures) {
  SignerCommands f;
  EXPECT_EQ(f.call("signer_sign_stats"),
            ok(R"({"avgEcdsaUs":0.0,"avgTotalUs":0.0,"count":0,"lastEcdsaUs":0.0,"lastTotalUs":0.0})"));
  // None of the next calls may count. In order: no signer, a refused window, an odd digit count, a
  // one-byte digest, and a personal message, which succeeds but is not a digest signature.
  f.call("signer_sign_hash", arg("digestHex", kDigest));  // no signer
  ASSERT_TRUE(f.call("signer_load", arg("privateKey", kOnes)).ok);
  f.call("signer_sign_hash", stats_window(), arg("digestHex", kDigest));
  f.call("signer_sign_hash", arg("digestHex", "0x0"));
  f.call("signer_sign_hash", arg("digestHex", "00"));
  f.call("signer_sign_personal_message", arg("messageHex", "00"));
  EXPECT_EQ(json::Value::parse(f.call("signer_sign_stats").text)["count"], 0);

  // With 1000 ns per clock read, the signing part spans one step, 1.0 us, and the whole command
  // three steps, 3.0 us. Both calls take the same time, so the averages equal the last values.
  ASSERT_TRUE(f.call("signer_sign_hash", market_window(), arg("digestHex", kDigest)).ok);
  ASSERT_TRUE(f.call("signer_sign_hash", arg("digestHex", kDigest)).ok);
  // Each command reads the step clock four times: start, before the lock,
  // after it, end.
  EXPECT_EQ(f.call("signer_sign_stats", market_window()),
            ok(R"({"avgEcdsaUs":1.0,"avgTotalUs":3.0,"count":2,"lastEcdsaUs":1.0,"lastTotalUs":3.0})"));
}

// Follows one key from save to restart, load and clear, checking after each step what is stored
// and what is loaded.
TEST(Keychain, StoredKeyRoundTripSurvivesARestart) {
  SignerCommands f;
  EXPECT_EQ(f.call("keychain_pk_address"), ok("null"));
  EXPECT_EQ(f.call("signer_load_from_keychain"), ok("null"));
  // The padding and the 0X prefix are accepted on save, and the restart below shows that the key
  // still gives the right address.
  EXPECT_EQ(f.call("keychain_save_pk", arg("privateKey", " 0X" + std::string(64, '1') + "\n")), ok("null"));
  EXPECT_EQ(f.call("signer_is_loaded"), ok("false"));  // saving does not load

  f.restart();
  EXPECT_EQ(f.call("keychain_pk_address"), ok(kOnesAddress));
  EXPECT_EQ(f.call("signer_load_from_keychain"), ok(kOnesAddress));
  EXPECT_EQ(f.call("signer_is_loaded"), ok("true"));
  EXPECT_EQ(f.call("keychain_clear_pk"), ok("null"));
  EXPECT_EQ(f.call("signer_address"), ok(kOnesAddress));  // clearing the stored key keeps the loaded one
  // With no stored key, loading answers null and leaves the current signer in place.
  EXPECT_EQ(f.call("signer_load_from_keychain"), ok("null"));
  EXPECT_EQ(f.call("signer_address"), ok(kOnesAddress));

  f.restart();
  EXPECT_EQ(f.call("keychain_pk_address"), ok("null"));
  // The whole entry is gone from the store, not kept as an empty record.
  EXPECT_EQ(f.stored_record(), std::nullopt);
}

// Saving checks only the form, 0x and 64 hex digits after trimming. Whether the number is a usable
// key is found when it is read back for an address or a load.
TEST(Keychain, FormIsCheckedOnSaveAndTheCurveOnUse) {
  SignerCommands f;
  // The last text is 66 characters long, the right total, but has no 0x prefix.
  const struct {
    std::string key;
    std::string_view error;
  } refused[] = {
      {"", kEmptyPrivateKey},
      {" \n\u3000", kEmptyPrivateKey},
      {"0x" + std::string(63, '1'), kMalformedPrivateKey},
      {"0x" + std::string(63, '1') + "g", kMalformedPrivateKey},
      {std::string(66, '1'), kMalformedPrivateKey},
  };
  for (const auto& c : refused) EXPECT_EQ(f.call("keychain_save_pk", arg("privateKey", c.key)), err(c.error)) << c.key;
  // Every refusal came before the store was written.
  EXPECT_EQ(f.store->count(Op::write), 0);

  ASSERT_TRUE(f.call("signer_load", arg("privateKey", kKeyOne)).ok);
  // Zero has the right form and is saved, but it is no valid key, so both reads below fail.
  EXPECT_EQ(f.call("keychain_save_pk", arg("privateKey", "0x" + std::string(64, '0'))), ok("null"));
  const Answer zero = err(signer_error_text(SignerError::ZeroKey));
  EXPECT_EQ(f.call("keychain_pk_address"), zero);
  EXPECT_EQ(f.call("signer_load_from_keychain"), zero);
  // The failed load from the keychain left the signer loaded earlier untouched.
  EXPECT_EQ(f.call("signer_address"), ok(kKeyOneAddress));

  // Sixty-four f digits are well formed but lie above the curve order, which gives InvalidKey
  // rather than ZeroKey.
  EXPECT_EQ(f.call("keychain_save_pk", arg("privateKey", std::string("0x") + std::string(64, 'f'))), ok("null"));
  EXPECT_EQ(f.call("keychain_pk_address"), err(signer_error_text(SignerError::InvalidKey)));
}

TEST(Keychain, ClearAlwaysDeletesTheLegacyEntry) {
  SignerCommands f;
  f.store->put("ridivedaza-signer-pk-v1", "old");
  f.call("zentavrill_session_get");  // first load; its one-off clean-up runs inline
  // Put back after the first-load clean-up, so that only keychain_clear_pk can be what removes it.
  f.store->put("ridivedaza-signer-pk-v1", "old");
  EXPECT_EQ(f.call("keychain_clear_pk"), ok("null"));
  EXPECT_EQ(f.store->get("ridivedaza-signer-pk-v1"), std::nullopt);
  // There was no stored key to take out, so the bundle is not written.
  EXPECT_EQ(f.store->count(Op::write), 0);
}

TEST(Session, TokenRoundTripSurvivesARestart) {
  SignerCommands f;
  EXPECT_EQ(f.call("zentavrill_session_get"), ok("null"));
  EXPECT_EQ(f.call("zentavrill_session_set", arg("token", "  tok-1 \n")), ok("null"));
  // A token of white space alone is refused, and the read after the restart shows that tok-1 was
  // kept.
  EXPECT_EQ(f.call("zentavrill_session_set", arg("token", " \t ")), err(kEmptySessionToken));
  f.restart();
  EXPECT_EQ(f.call("zentavrill_session_get"), ok("\"tok-1\""));

  EXPECT_EQ(f.call("zentavrill_session_clear"), ok("null"));
  // Counts writes and removals together, because a clear may do either. Clearing a session that is
  // already gone must add to neither.
  const int writes = f.store->count(Op::write) + f.store->count(Op::remove);
  EXPECT_EQ(f.call("zentavrill_session_clear"), ok("null"));
  EXPECT_EQ(f.store->count(Op::write) + f.store->count(Op::remove), writes);
  f.restart();
  EXPECT_EQ(f.call("zentavrill_session_get"), ok("null"));
}

// A change must reach the store before the cached secrets follow it; otherwise a failed save would
// show one state now and another after a restart.
TEST(Bundle, FailedWritesLeaveEverythingAsBefore) {
  const std::pair<const char*, json::Value> writes[] = {
      {"keychain_save_pk", arg("privateKey", kKeyOne)},           {"keychain_clear_pk", json::Value::object()},
      {"zentavrill_session_set", arg("token", "tok-2")},          {"zentavrill_session_clear", json::Value::object()},
      {"zentavrill_refresh_cookie_clear", json::Value::object()},
  };
  for (const auto& [name, args] : writes) {
    SCOPED_TRACE(name);
    SignerCommands f;
    // All three secrets are present, so each command has something to change and has to attempt a
    // save. The record is put in place before the first call, which is what loads it.
    f.store->put("zentavrill-secrets-v1", R"({"pk":")" + kOnes + R"(","session":"tok-1","refresh":"r-1"})");
    const auto record = f.stored_record();

    // Both ways of changing the store fail, so the test does not depend on which one a command
    // uses.
    f.store->set_fault(Op::write, CredentialStoreError::no_storage_access("locked"));
    f.store->set_fault(Op::remove, CredentialStoreError::no_storage_access("locked"));
    const Answer answer = f.call(name, args);
    EXPECT_FALSE(answer.ok);
    // The error text must not repeat any part of the stored secrets or the new token; 111 would be
    // a piece of the stored key.
    EXPECT_EQ(answer.text.find("tok-"), std::string::npos);
    EXPECT_EQ(answer.text.find("r-1"), std::string::npos);
    EXPECT_EQ(answer.text.find("111"), std::string::npos);
    // Same process, so this checks that the cached values did not move ahead of the failed save.
    // The restart below repeats it with a fresh cache.
    EXPECT_EQ(f.call("keychain_pk_address"), ok(kOnesAddress));
    EXPECT_EQ(f.call("zentavrill_session_get"), ok("\"tok-1\""));
    EXPECT_EQ(f.stored_record(), record);

    f.store->clear_faults();
    f.restart();
    EXPECT_EQ(f.call("keychain_pk_address"), ok(kOnesAddress));
    EXPECT_EQ(f.call("zentavrill_session_get"), ok("\"tok-1\""));
  }
}

TEST(Bundle, RefreshCookieClearReportsAFailedSave) {
  SignerCommands f;
  f.store->put("zentavrill-secrets-v1", R"({"refresh":"r-1","session":"tok-1"})");
  f.store->set_fault(Op::write, CredentialStoreError::no_storage_access("locked"));
  EXPECT_EQ(f.call("zentavrill_refresh_cookie_clear"),
            err("Keychain write failed: Couldn't access platform secure storage: locked"));
  // Once the store works again the same command succeeds, so the failed attempt did not leave the
  // cookie marked as cleared.
  f.store->clear_faults();
  EXPECT_EQ(f.call("zentavrill_refresh_cookie_clear"), ok("null"));
  // Only the cookie leaves the record; the session beside it stays.
  EXPECT_EQ(f.stored_record(), R"({"session":"tok-1"})");
  EXPECT_EQ(f.call("zentavrill_refresh_cookie_clear"), ok("null"));
}

TEST(Bundle, UnreadableStoreAnswersItsErrorAndKeepsTheSigner) {
  SignerCommands f;
  // Loading a key given in the call works without the stored secrets, so there is a signer to lose
  // when the read below fails.
  ASSERT_TRUE(f.call("signer_load", arg("privateKey", kKeyOne)).ok);
  f.store->set_fault(Op::read, CredentialStoreError::no_storage_access("no bus"));
  const Answer unreadable = f.call("signer_load_from_keychain");
  EXPECT_EQ(unreadable, err("Keychain read failed: Couldn't access platform secure storage: no bus"));
  // The other commands that need the stored secrets answer the same read error, not null, which
  // would mean that nothing is stored.
  EXPECT_EQ(f.call("keychain_pk_address"), unreadable);
  EXPECT_EQ(f.call("zentavrill_session_get"), unreadable);
  EXPECT_EQ(f.call("signer_address"), ok(kKeyOneAddress));
}

}  // namespace
}  // namespace zr::signer::testing
