/*
 * Puts the same length and encoding checks in front of every storage implementation's private
 * virtual calls. Opening checks the account before do_open, writing measures the text before
 * do_write, and reading checks the bytes after do_read. Failures come back as error values whose
 * kind and full message are built here.
 */
#include "platform/credential_store.h"

#include "common/utf8.h"

#include "platform/platform.h"

namespace zr::platform {

bool is_valid_utf8(std::string_view bytes) { return zr::is_valid_utf8(bytes); }

namespace {
// Name limits of the strictest platform the entries are shared with.
constexpr std::size_t kMaxUserName = 513;
constexpr std::size_t kMaxTargetName = 32767;
}  // namespace

CredentialStoreError CredentialStoreError::no_entry() {
  return {CredentialErrorKind::no_entry, "No matching entry found in secure storage"};
}
CredentialStoreError CredentialStoreError::no_storage_access(std::string_view detail) {
  return {CredentialErrorKind::no_storage_access, "Couldn't access platform secure storage: " + std::string(detail)};
}
CredentialStoreError CredentialStoreError::platform_failure(std::string_view detail) {
  return {CredentialErrorKind::platform_failure, "Platform secure storage failure: " + std::string(detail)};
}
CredentialStoreError CredentialStoreError::bad_encoding() {
  return {CredentialErrorKind::bad_encoding, "Data is not UTF-8 encoded"};
}
CredentialStoreError CredentialStoreError::too_long(std::string_view attribute, std::size_t limit) {
  return {CredentialErrorKind::too_long, "Attribute '" + std::string(attribute) +
                                             "' is longer than platform limit of " + std::to_string(limit) + " chars"};
}
CredentialStoreError CredentialStoreError::invalid(std::string_view attribute, std::string_view reason) {
  return {CredentialErrorKind::invalid, "Attribute " + std::string(attribute) + " is invalid: " + std::string(reason)};
}
std::size_t utf16_units(std::string_view utf8) {
  std::size_t units = 0;
  for (const char ch : utf8) {
    const auto b = static_cast<unsigned char>(ch);
    // E2 82 AC adds 1 unit; F0 9F 98 80 adds 2, since its lead byte passes both tests. Nothing is
    // decoded, so the count is exact only for valid UTF-8.
    if ((b & 0xC0) != 0x80) ++units;  // a lead byte starts a character
    if (b >= 0xF0) ++units;           // above U+FFFF: a surrogate pair
  }
  return units;
}

CredentialResult<SecretString> CredentialEntry::read() {
  auto raw = do_read();
  if (!raw) return fail(std::move(raw).error());
  // do_read hands over raw bytes, so their encoding is unknown until this check.
  if (!is_valid_utf8(raw->view())) return fail(CredentialStoreError::bad_encoding());
  return raw;
}

CredentialStatus CredentialEntry::write(std::string_view text) {
  // Each unit takes two bytes: 1280 units make exactly 2560 and pass, 1281 make 2562 and are
  // refused before do_write is reached.
  if (utf16_units(text) * 2 > kMaxSecretUtf16Bytes) {
    return fail(CredentialStoreError::too_long("password encoded as UTF-16", kMaxSecretUtf16Bytes));
  }
  return do_write(text);
}

CredentialStatus CredentialEntry::remove() { return do_remove(); }

CredentialResult<std::unique_ptr<CredentialEntry>> CredentialStore::open_entry(std::string_view account) {
  // The entry is found by its account: without one it could never be told
  // apart from another application's entry.
  if (account.empty()) return fail(CredentialStoreError::invalid("target", "cannot be empty"));
  if (account.size() > kMaxUserName) return fail(CredentialStoreError::too_long("username", kMaxUserName));
  // With the account already held to 513 bytes, this fails only for an application identifier
  // longer than 32253 bytes.
  if (account.size() + 1 + kAppIdentifier.size() > kMaxTargetName) {
    return fail(CredentialStoreError::too_long("target", kMaxTargetName));
  }
  return do_open(std::string(account));
}

}  // namespace zr::platform
