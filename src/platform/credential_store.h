#pragma once
// The platform's secure storage for the application's secrets: entries named
// by an account under the application's service, each holding one UTF-8 text.
// One interface, a Secret Service implementation and an in-memory fake. There
// is deliberately no plaintext fallback: without secure storage every
// operation fails and nothing is written anywhere else.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"
#include "common/secret_string.h"

namespace zr::platform {

enum class CredentialErrorKind {
  no_entry,           // the entry does not exist
  no_storage_access,  // no secure storage, a locked collection, a dismissed prompt
  platform_failure,   // any other failure of the storage service
  bad_encoding,       // the stored bytes are not UTF-8
  too_long,           // a name or the text exceeds the storage limit
  invalid,            // a name the storage cannot hold
};

struct CredentialStoreError {
  CredentialErrorKind kind;
  std::string message;  // the full text; never holds the secret

  static CredentialStoreError no_entry();
  static CredentialStoreError no_storage_access(std::string_view detail);
  static CredentialStoreError platform_failure(std::string_view detail);
  static CredentialStoreError bad_encoding();
  static CredentialStoreError too_long(std::string_view attribute, std::size_t limit);
  static CredentialStoreError invalid(std::string_view attribute, std::string_view reason);
};

template <class T>
using CredentialResult = Result<T, CredentialStoreError>;
using CredentialStatus = Result<void, CredentialStoreError>;

// The limit kept from the strictest platform the record is shared with, so a
// record written here can be stored anywhere: 2560 bytes of UTF-16.
inline constexpr std::size_t kMaxSecretUtf16Bytes = 2560;

// One entry. Building it touches nothing; each operation reaches the storage.
class CredentialEntry {
 public:
  virtual ~CredentialEntry() = default;
  CredentialEntry(const CredentialEntry&) = delete;
  CredentialEntry& operator=(const CredentialEntry&) = delete;

  // The stored text; no_entry when there is none, bad_encoding when the
  // stored bytes are not UTF-8.
  CredentialResult<SecretString> read();
  // Creates or replaces the entry; too_long past kMaxSecretUtf16Bytes.
  CredentialStatus write(std::string_view text);
  // Deletes the entry; no_entry when there was none. (`delete` is a keyword.)
  CredentialStatus remove();

  const std::string& account() const { return account_; }

 protected:
  explicit CredentialEntry(std::string account) : account_(std::move(account)) {}

 private:
  // Raw stored bytes, checked for UTF-8 by read().
  virtual CredentialResult<SecretString> do_read() = 0;
  virtual CredentialStatus do_write(std::string_view text) = 0;
  virtual CredentialStatus do_remove() = 0;

  std::string account_;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Checks the names' lengths and builds the handle without touching storage.
  CredentialResult<std::unique_ptr<CredentialEntry>> open_entry(std::string_view account);

 private:
  virtual CredentialResult<std::unique_ptr<CredentialEntry>> do_open(std::string account) = 0;
};

// Secret Service over the session bus, default collection, with attributes
// `service` = the application identifier and `account`.
std::shared_ptr<CredentialStore> make_secret_service_store();

// Exposed for the tests of every implementation.
bool is_valid_utf8(std::string_view bytes);
std::size_t utf16_units(std::string_view utf8);

}  // namespace zr::platform
