// The credential store over the Secret Service: one item per account in the
// default (login) collection, found by the attributes `service` and `account`.
#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "platform/credential_store.h"
#include "platform/platform.h"

namespace zr::platform {

namespace {

// The schema is a function-local static, so the returned pointer stays valid for the life of the
// process. Lookup, store and clear share it because SECRET_SCHEMA_NONE makes the schema name part
// of the match: an item stored under another name would not be found. The entry with a null name
// ends the attribute list.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = {"com.zentavrill.ridivedaza.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// The smart pointer skips its deleter when it holds null, so callers can wrap the error pointer
// after a call whether or not it was set.
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Reaching the storage at all (no session bus, no Secret Service on it, a
// locked collection, a dismissed prompt) is told apart from the service
// failing at its job.
bool is_access_error(const GError& e) {
  // Error codes repeat between domains, so the domain is compared before a code means anything. A
  // D-Bus error counts as an access failure whatever its code.
  if (e.domain == G_DBUS_ERROR) return true;
  // Of libsecret's own errors only the locked one is about access; the others become a platform
  // failure.
  if (e.domain == SECRET_ERROR) return e.code == SECRET_ERROR_IS_LOCKED;
  if (e.domain == G_IO_ERROR) {
    switch (e.code) {
      case G_IO_ERROR_NOT_FOUND:           // no bus socket
      case G_IO_ERROR_FAILED:              // no bus address, cannot autolaunch
      case G_IO_ERROR_CONNECTION_REFUSED:  // a dead bus
      case G_IO_ERROR_CLOSED:
      case G_IO_ERROR_PERMISSION_DENIED:
      case G_IO_ERROR_CANCELLED:  // a dismissed prompt
      case G_IO_ERROR_DBUS_ERROR:
        return true;
      default:
        return false;
    }
  }
  return false;
}

CredentialStoreError from_gerror(const GError& e) {
  const std::string text = e.message != nullptr ? e.message : "unknown error";
  return is_access_error(e) ? CredentialStoreError::no_storage_access(text)
                            : CredentialStoreError::platform_failure(text);
}

class SecretServiceEntry final : public CredentialEntry {
 public:
  explicit SecretServiceEntry(std::string account) : CredentialEntry(std::move(account)), service_(kAppIdentifier) {}

 private:
  // The library returns null both when the call fails and when nothing matches. The error is
  // therefore checked first, and only a null value without an error is reported as a missing
  // entry.
  CredentialResult<SecretString> do_read() override {
    GError* raw_error = nullptr;
    // The trailing arguments are attribute name and value pairs, and the final nullptr ends them.
    // Without it the variadic call would read past its arguments.
    ValuePtr value(secret_password_lookup_binary_sync(credential_schema(), nullptr, &raw_error, "service",
                                                      service_.c_str(), "account", account().c_str(), nullptr));
    ErrorPtr error(raw_error);
    if (error) return fail(from_gerror(*error));
    if (!value) return fail(CredentialStoreError::no_entry());
    gsize length = 0;
    // The bytes belong to `value` and are valid only while it holds its reference. The length is
    // passed on, so a zero byte inside the secret does not cut it short.
    const gchar* bytes = secret_value_get(value.get(), &length);
    return SecretString(std::string_view(bytes, length));
  }

  CredentialStatus do_write(std::string_view text) override {
    // The value is copied into the service's non-pageable memory and freed
    // (wiped) with it.
    ValuePtr value(secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
    // The label is what a person sees in a keyring manager; lookups go by the attributes, so
    // changing its wording does not lose stored items.
    const std::string label = "Zentavrill Ridivedaza (" + account() + ")";
    GError* raw_error = nullptr;
    // An item with the same attributes is replaced, so this serves both the first write and later
    // updates. The returned flag is not used, because a failure also sets the error.
    secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                      nullptr, &raw_error, "service", service_.c_str(), "account", account().c_str(),
                                      nullptr);
    ErrorPtr error(raw_error);
    if (error) return fail(from_gerror(*error));
    return {};
  }

  CredentialStatus do_remove() override {
    GError* raw_error = nullptr;
    // False without an error means that no item matched, so removing the same entry twice reports
    // a missing entry the second time.
    const gboolean removed = secret_password_clear_sync(credential_schema(), nullptr, &raw_error, "service",
                                                        service_.c_str(), "account", account().c_str(), nullptr);
    ErrorPtr error(raw_error);
    if (error) return fail(from_gerror(*error));
    if (!removed) return fail(CredentialStoreError::no_entry());
    return {};
  }

  std::string service_;
};

class SecretServiceStore final : public CredentialStore {
  // Opening only builds the object and does not contact the service. A locked collection or an
  // absent item therefore shows up at the first read, write or remove.
  CredentialResult<std::unique_ptr<CredentialEntry>> do_open(std::string account) override {
    return std::unique_ptr<CredentialEntry>(std::make_unique<SecretServiceEntry>(std::move(account)));
  }
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store() { return std::make_shared<SecretServiceStore>(); }

}  // namespace zr::platform
