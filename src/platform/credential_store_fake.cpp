/*
 * Keeps credentials in an in-memory map and lets a test make chosen operations fail. An opened
 * entry holds just its account and a reference to the store, so its reads, writes and removals
 * work on the store's shared maps under one mutex. Each of them, like opening, first goes through
 * take, which counts the call and may answer a fault before any data is touched.
 */
#include "platform/credential_store_fake.h"

namespace zr::platform {

class FakeCredentialStore::Entry final : public CredentialEntry {
 public:
  Entry(FakeCredentialStore& store, std::string account) : CredentialEntry(std::move(account)), store_(store) {}

 private:
  CredentialResult<SecretString> do_read() override {
    std::lock_guard lock(store_.mutex_);
    // The fault is tested before the lookup, so an injected error hides a missing entry.
    if (auto f = store_.take(Op::read)) return fail(std::move(*f));
    const auto it = store_.entries_.find(account());
    if (it == store_.entries_.end()) return fail(CredentialStoreError::no_entry());
    return SecretString(it->second);
  }
  CredentialStatus do_write(std::string_view text) override {
    std::lock_guard lock(store_.mutex_);
    if (auto f = store_.take(Op::write)) return fail(std::move(*f));
    store_.entries_[account()] = std::string(text);
    return {};
  }
  CredentialStatus do_remove() override {
    std::lock_guard lock(store_.mutex_);
    if (auto f = store_.take(Op::remove)) return fail(std::move(*f));
    if (store_.entries_.erase(account()) == 0) return fail(CredentialStoreError::no_entry());
    return {};
  }

  // A plain reference to the mutex and the data, so the store must outlive its entries.
  FakeCredentialStore& store_;
};

// Counts the operation and answers its injected fault, if any. Called with
// the mutex held.
std::optional<CredentialStoreError> FakeCredentialStore::take(Op op) {
  // Counted before the fault lookup, so failed attempts count too. The fault is copied out, not
  // removed, and repeats until cleared.
  ++counts_[op];
  const auto it = faults_.find(op);
  if (it == faults_.end()) return std::nullopt;
  return it->second;
}

CredentialResult<std::unique_ptr<CredentialEntry>> FakeCredentialStore::do_open(std::string account) {
  {
    std::lock_guard lock(mutex_);
    if (auto f = take(Op::open)) return fail(std::move(*f));
  }
  return std::unique_ptr<CredentialEntry>(std::make_unique<Entry>(*this, std::move(account)));
}

void FakeCredentialStore::put(const std::string& account, std::string bytes) {
  std::lock_guard lock(mutex_);
  entries_[account] = std::move(bytes);
}

std::optional<std::string> FakeCredentialStore::get(const std::string& account) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(account);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, std::string> FakeCredentialStore::entries() const {
  std::lock_guard lock(mutex_);
  // Copied while the lock is held, so the caller's map is unaffected by later writes.
  return entries_;
}

void FakeCredentialStore::set_fault(Op op, CredentialStoreError error) {
  std::lock_guard lock(mutex_);
  faults_.insert_or_assign(op, std::move(error));
}

void FakeCredentialStore::clear_faults() {
  std::lock_guard lock(mutex_);
  // The counts are kept, so a test can still compare them after lifting a fault.
  faults_.clear();
}

int FakeCredentialStore::count(Op op) const {
  std::lock_guard lock(mutex_);
  const auto it = counts_.find(op);
  return it == counts_.end() ? 0 : it->second;
}

}  // namespace zr::platform
