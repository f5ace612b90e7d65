/*
 * Holds one in-memory copy of the secrets record behind a mutex and carries changes of it to the
 * credential store. A caller takes a Guard from lock(), calls load() to get the bundle, and save()
 * to write it back; save() fails when nothing was loaded. mutate_bundle wraps that sequence with a
 * rollback copy, and the small readers at the end use lock() and load() alone. Saving also trims
 * old wallet relayer keys to fit the store's size limit.
 */
#include <ctime>
#include <exception>
#include <iostream>
#include <system_error>
#include <thread>

#include "secrets_bundle/secrets_bundle.h"

namespace zr::secrets {

using platform::CredentialErrorKind;
using platform::CredentialStore;

namespace {

void detached_thread(std::function<void()> body) {
  // When no thread can be had, the legacy entry simply stays until the next
  // key clear removes it.
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
  }
}

void warn_to_stderr(std::string_view line) { std::cerr << "[WARN] " << line << "\n"; }

// UTC with no separators that an account name might not take, such as "20240102T030405Z"; 16
// characters, well inside the buffer.
std::string utc_stamp(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

}  // namespace

SecretsCache::SecretsCache(std::shared_ptr<CredentialStore> store, Options options)
    : store_(std::move(store)), options_(std::move(options)) {
  // An empty std::function throws when called, so unset options get defaults here and later code
  // calls them unchecked.
  if (!options_.spawn) options_.spawn = detached_thread;
  if (!options_.warn) options_.warn = warn_to_stderr;
  if (!options_.now) options_.now = [] { return std::chrono::system_clock::now(); };
}

// Remembers how many exceptions are already in flight. A guard taken by a destructor during
// unwinding starts at 1, and ending at 1 does not mark the cache broken; only a rise above the
// starting count does.
SecretsCache::Guard::Guard(SecretsCache& cache, std::unique_lock<std::mutex> lock)
    : cache_(&cache), lock_(std::move(lock)), uncaught_at_lock_(std::uncaught_exceptions()) {}

SecretsCache::Guard::Guard(Guard&& other) noexcept
    : cache_(other.cache_), lock_(std::move(other.lock_)), uncaught_at_lock_(other.uncaught_at_lock_) {
  other.cache_ = nullptr;
}

SecretsCache::Guard::~Guard() {
  // Unwinding past a holder may leave a half-made change in the cache: from
  // now on nobody may trust it. Set before the lock is released.
  if (cache_ != nullptr && lock_.owns_lock() && std::uncaught_exceptions() > uncaught_at_lock_) {
    cache_->broken_ = true;
  }
}

Result<SecretsCache::Guard> SecretsCache::lock() {
  // Blocks until the current holder is done. A thread that already holds a Guard must not come
  // here again, as std::mutex is not re-entrant. broken_ is read only once the mutex is held.
  std::unique_lock lock(mutex_);
  if (broken_) return fail(std::string(kCachePoisoned));
  return Guard(*this, std::move(lock));
}

Result<SecretsBundle*> SecretsCache::Guard::load() {
  SecretsCache& c = *cache_;
  // The pointer leads into the cache itself, so use it only while this guard lives. A failed read
  // leaves bundle_ unset, and the next load() tries the store again.
  if (c.bundle_) return &*c.bundle_;
  auto read = c.read_from_store();
  if (!read) return fail(std::move(read).error());
  c.bundle_ = std::move(*read);
  if (!c.legacy_cleanup_started_) {
    c.legacy_cleanup_started_ = true;
    // The task owns a share of the store, so it may outlive the cache. It may also run while the
    // mutex is held, which is why it must not lock the cache.
    c.options_.spawn([store = c.store_] { delete_legacy_pk_entry(*store); });
  }
  return &*c.bundle_;
}

Status SecretsCache::Guard::save() {
  SecretsCache& c = *cache_;
  if (!c.bundle_) return fail("Secrets bundle not loaded");
  return save_secrets_bundle(*c.store_, *c.bundle_);
}

Result<SecretsBundle> SecretsCache::read_from_store() {
  auto entry = store_->open_entry(kBundleAccount);
  if (!entry) return fail("Keychain open failed: " + entry.error().message);
  auto text = (*entry)->read();
  if (!text) {
    // No entry is the normal first run and gives an empty bundle; any other read error must fail,
    // or a later save could overwrite a record that does exist.
    if (text.error().kind == CredentialErrorKind::no_entry) return SecretsBundle{};
    return fail("Keychain read failed: " + text.error().message);
  }
  auto bundle = read_bundle_json(text->view());
  if (bundle) return std::move(*bundle);
  // Never overwrite a record we cannot read: it may hold the only copy of a
  // key. Only once a side copy is safely stored may the bundle start empty.
  if (!keep_unreadable_aside(text->view())) return fail(std::string(kUnreadableRecord));
  return SecretsBundle{};
}

bool SecretsCache::keep_unreadable_aside(std::string_view text) {
  const std::string account = std::string(kBundleAccount) + ".unreadable-" + utc_stamp(options_.now());
  auto entry = store_->open_entry(account);
  const bool kept = entry && (*entry)->write(text);
  if (kept) {
    options_.warn("secrets bundle: the stored record is unreadable; a copy was kept as " + account +
                  " and the bundle starts empty");
  } else {
    options_.warn("secrets bundle: the stored record is unreadable and no copy could be kept; it stays untouched");
  }
  return kept;
}

Status save_secrets_bundle(CredentialStore& store, SecretsBundle& bundle) {
  std::vector<WalletRelayerKey> dropped;
  // Puts the dropped keys back in front. They were taken oldest first, so the original order
  // returns; with nothing dropped this does nothing.
  auto put_back = [&] {
    bundle.relayer_keys.insert(bundle.relayer_keys.begin(), std::make_move_iterator(dropped.begin()),
                               std::make_move_iterator(dropped.end()));
    dropped.clear();
  };

  if (!bundle.relayer_keys.empty()) {
    auto size = measure_secrets_bundle(bundle);
    if (!size) return fail(size.error());
    if (*size > kMaxBundleUnits) {
      // Takes the keys out for a moment to measure the record without them, then restores them
      // before any error is returned.
      auto keys = std::move(bundle.relayer_keys);
      bundle.relayer_keys.clear();
      auto bare = measure_secrets_bundle(bundle);
      bundle.relayer_keys = std::move(keys);
      if (!bare) return fail(bare.error());
      // Without room even for no keys at all, dropping keys would only lose
      // them: the write below fails on its own.
      while (*bare <= kMaxBundleUnits) {
        // With a limit of 1280, a bare size of 1100 and three keys making 1400, the oldest goes
        // and the size is taken again. The loop ends before front() can meet an empty list,
        // because the record without keys is already known to fit.
        size = measure_secrets_bundle(bundle);
        if (!size) {
          put_back();
          return fail(size.error());
        }
        if (*size <= kMaxBundleUnits) break;
        dropped.push_back(std::move(bundle.relayer_keys.front()));
        bundle.relayer_keys.erase(bundle.relayer_keys.begin());
      }
    }
  }

  if (bundle.empty()) {
    auto entry = store.open_entry(kBundleAccount);
    if (!entry) return {};
    auto removed = (*entry)->remove();
    if (removed || removed.error().kind == CredentialErrorKind::no_entry) return {};
    return fail("Keychain clear failed: " + removed.error().message);
  }

  auto text = write_bundle_json(bundle);
  if (!text) {
    put_back();
    return fail("Secrets bundle serialize failed: " + text.error());
  }
  auto entry = store.open_entry(kBundleAccount);
  if (!entry) {
    put_back();
    return fail("Keychain open failed: " + entry.error().message);
  }
  auto written = (*entry)->write(text->view());
  if (!written) {
    put_back();
    return fail("Keychain write failed: " + written.error().message);
  }
  return {};
}

// `address` must already be normalised, since it is compared as plain text. Neither view may point
// into `bundle`: entries are erased and the shared key reset before the new entry copies them.
Status add_wallet_relayer_key(SecretsBundle& bundle, std::string_view address, std::string_view key) {
  auto& keys = bundle.relayer_keys;
  // Removed entries' keys are wiped as they are destroyed.
  for (auto it = keys.begin(); it != keys.end(); ++it) {
    if (it->address == address) {
      keys.erase(it);
      break;
    }
  }
  if (bundle.relayer_key && *bundle.relayer_key == key) bundle.relayer_key.reset();
  keys.push_back(WalletRelayerKey{std::string(address), SecretString(key)});
  // Nine entries lose the first one, leaving the newest eight.
  if (keys.size() > kMaxWalletRelayerKeys) keys.erase(keys.begin(), keys.end() - kMaxWalletRelayerKeys);
  for (;;) {
    auto size = measure_secrets_bundle(bundle);
    if (!size) return fail(size.error());
    if (*size <= kMaxBundleUnits) return {};
    // Only the new entry is left and the record is still too long.
    if (keys.size() < 2) return fail(std::string(kNoRoomForRelayerKey));
    keys.erase(keys.begin());
  }
}

Status mutate_bundle(SecretsCache& cache, const BundleChange& change) {
  auto guard = cache.lock();
  if (!guard) return fail(guard.error());
  auto loaded = guard->load();
  if (!loaded) return fail(loaded.error());
  SecretsBundle& bundle = **loaded;
  // Declared after the guard, so this copy of the secrets is destroyed before the lock is
  // released. `change` runs under that lock and must not call anything that locks the cache.
  SecretsBundle before = bundle;
  auto outcome = change(bundle);
  if (!outcome) {
    bundle = std::move(before);
    return fail(outcome.error());
  }
  // Skip neither saves nor restores, so a change that answers it must have left the bundle
  // untouched.
  if (*outcome == Write::skip) return {};
  if (Status saved = guard->save(); !saved) {
    bundle = std::move(before);
    return saved;
  }
  return {};
}

Result<std::optional<SecretString>> read_bundle_pk(SecretsCache& cache) {
  auto guard = cache.lock();
  if (!guard) return fail(guard.error());
  auto loaded = guard->load();
  if (!loaded) return fail(loaded.error());
  // Returns a copy, made while the guard still holds the lock.
  return (*loaded)->pk;
}

std::optional<SecretString> read_bundle_ridi_token(SecretsCache& cache) {
  auto guard = cache.lock();
  if (!guard) return std::nullopt;
  auto loaded = guard->load();
  if (!loaded) return std::nullopt;
  return (*loaded)->ridi_token;
}

void clear_bundle_refresh(SecretsCache& cache) {
  (void)mutate_bundle(cache, [](SecretsBundle& b) -> Result<Write> {
    // Nothing to clear, so the store is not written.
    if (!b.refresh) return Write::skip;
    b.refresh.reset();
    return Write::save;
  });
}

void delete_legacy_pk_entry(CredentialStore& store) {
  auto entry = store.open_entry(kLegacyPkAccount);
  if (!entry) return;
  (void)(*entry)->remove();
}

}  // namespace zr::secrets
