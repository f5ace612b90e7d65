#pragma once
// The secrets bundle: the one credential-store record that holds the wallet's
// private key, the maker-service tokens, the auxiliary-host token and the
// relayer keys, its JSON form, its size rules, and the process-wide cache that
// every reader and writer goes through.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/secret_string.h"
#include "platform/credential_store.h"

namespace zr::secrets {

inline constexpr std::string_view kBundleAccount = "zentavrill-secrets-v1";
// Left by an earlier version; deleted, never read.
inline constexpr std::string_view kLegacyPkAccount = "ridivedaza-signer-pk-v1";
// The store's 2560 bytes of UTF-16.
inline constexpr std::size_t kMaxBundleUnits = 1280;
inline constexpr std::size_t kMaxWalletRelayerKeys = 8;

inline constexpr std::string_view kCachePoisoned = "Secrets bundle cache poisoned";
inline constexpr std::string_view kUnreadableRecord = "Keychain read failed: the stored secrets record is unreadable";
inline constexpr std::string_view kNoRoomForRelayerKey = "The keychain has no room for this relayer key.";

struct WalletRelayerKey {
  std::string address;  // normalised by its writers
  SecretString key;
  friend bool operator==(const WalletRelayerKey&, const WalletRelayerKey&) = default;
};

// Field order is the order of the JSON members.
struct SecretsBundle {
  std::optional<SecretString> pk = std::nullopt;
  std::optional<SecretString> session = std::nullopt;
  std::optional<SecretString> refresh = std::nullopt;
  std::optional<SecretString> ridi_token = std::nullopt;
  std::optional<SecretString> relayer_key = std::nullopt;
  std::vector<WalletRelayerKey> relayer_keys = {};  // oldest first

  bool empty() const;
  friend bool operator==(const SecretsBundle&, const SecretsBundle&) = default;
};

// Compact JSON in field order; absent texts and an empty list are left out.
Result<SecretString> write_bundle_json(const SecretsBundle& bundle);
// Strict: any fault makes the whole text unreadable. The error names the
// fault, never the content.
Result<SecretsBundle> read_bundle_json(std::string_view text);
// UTF-16 code units of the JSON text.
Result<std::size_t> measure_secrets_bundle(const SecretsBundle& bundle);

// "0x" and 40 lower-case hex digits, from "0x"/"0X" and 40 hex digits in
// either case with white space around; none for anything else.
std::optional<std::string> normalize_address(std::string_view text);

// Removes characters of Unicode's White_Space property from both ends.
std::string_view trim_white_space(std::string_view text);
bool contains_white_space(std::string_view text);

// The process-wide cache of the record. A blocking, non-re-entrant mutex over
// "not loaded" or one loaded bundle, plus a broken mark that is set when an
// operation unwinds while holding it and is never cleared.
class SecretsCache {
 public:
  struct Options {
    // Starts the one-off legacy clean-up; a detached thread unless replaced.
    std::function<void(std::function<void()>)> spawn;
    // Receives warnings, which never carry secret content; stderr by default.
    std::function<void(std::string_view)> warn;
    // Stamps the side copy of an unreadable record.
    std::function<std::chrono::system_clock::time_point()> now;
  };

  explicit SecretsCache(std::shared_ptr<platform::CredentialStore> store, Options options = {});
  SecretsCache(const SecretsCache&) = delete;
  SecretsCache& operator=(const SecretsCache&) = delete;

  class Guard {
   public:
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard();

    // The cached bundle, read from the store on first use.
    Result<SecretsBundle*> load();
    // Writes the loaded bundle back (see save_secrets_bundle).
    Status save();

   private:
    friend class SecretsCache;
    Guard(SecretsCache& cache, std::unique_lock<std::mutex> lock);
    SecretsCache* cache_;
    std::unique_lock<std::mutex> lock_;
    int uncaught_at_lock_;
  };

  Result<Guard> lock();

 private:
  Result<SecretsBundle> read_from_store();
  bool keep_unreadable_aside(std::string_view text);

  std::shared_ptr<platform::CredentialStore> store_;
  Options options_;
  std::mutex mutex_;
  bool broken_ = false;
  std::optional<SecretsBundle> bundle_;
  bool legacy_cleanup_started_ = false;  // only read and switched under mutex_
};

// Writes `bundle` to its entry, or deletes the entry when the bundle is empty
// (an entry already gone counts as success). When the record outgrows the
// store, the oldest wallet relayer keys are dropped until it fits, provided it
// fits without any; if the write then fails they are put back, so a failed
// save leaves the bundle as it was.
Status save_secrets_bundle(platform::CredentialStore& store, SecretsBundle& bundle);

// Makes (address, key) the newest wallet relayer key: replaces that wallet's
// entry, drops the shared key when it is the same text, keeps at most 8
// entries and drops the oldest while the record is too long. The new entry is
// never dropped; when the record still does not fit the answer is
// kNoRoomForRelayerKey. Changes stay in the bundle on failure: the caller
// restores.
Status add_wallet_relayer_key(SecretsBundle& bundle, std::string_view address, std::string_view key);

// One change of the bundle in one hold of the cache: lock, load, keep a copy,
// change, save, and put the copy back when the change or the save fails, so
// the cache never holds what the store refused.
enum class Write { skip, save };
using BundleChange = std::function<Result<Write>(SecretsBundle&)>;
Status mutate_bundle(SecretsCache& cache, const BundleChange& change);

// Self-locking shortcuts: never call them while holding the cache.
Result<std::optional<SecretString>> read_bundle_pk(SecretsCache& cache);
std::optional<SecretString> read_bundle_ridi_token(SecretsCache& cache);  // errors read as none
void clear_bundle_refresh(SecretsCache& cache);                           // errors are swallowed

// Deletes the legacy key entry, ignoring every outcome. Takes no lock.
void delete_legacy_pk_entry(platform::CredentialStore& store);

}  // namespace zr::secrets
