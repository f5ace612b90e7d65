#pragma once
// An in-memory credential store for tests, with faults to inject per
// operation. Safe to use from several threads (the legacy clean-up runs on one
// of its own).

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/credential_store.h"

namespace zr::platform {

class FakeCredentialStore final : public CredentialStore {
 public:
  enum class Op { open, read, write, remove };

  // Raw stored bytes by account; may hold bytes that are not UTF-8.
  void put(const std::string& account, std::string bytes);
  std::optional<std::string> get(const std::string& account) const;
  std::map<std::string, std::string> entries() const;

  // Every later `op` fails with `error` until cleared.
  void set_fault(Op op, CredentialStoreError error);
  void clear_faults();

  int count(Op op) const;

 private:
  class Entry;
  CredentialResult<std::unique_ptr<CredentialEntry>> do_open(std::string account) override;
  std::optional<CredentialStoreError> take(Op op);

  mutable std::mutex mutex_;
  std::map<std::string, std::string> entries_;
  std::map<Op, CredentialStoreError> faults_;
  std::map<Op, int> counts_;
};

}  // namespace zr::platform
