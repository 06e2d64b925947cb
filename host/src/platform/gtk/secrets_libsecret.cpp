#include "platform/gtk/secrets_libsecret.h"

#include <libsecret/secret.h>

#include <memory>
#include <stdexcept>
#include <string_view>

#include "platform/secret_rules.h"

namespace halvex {
namespace {

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

const std::string& service_name() {
  static const std::string name(kSecretService);
  return name;
}

const SecretSchema* schema() {
  static const SecretSchema instance = [] {
    SecretSchema s{};
    s.name = "com.halvexstudios.presenter.Credential";
    // Found by service and key alone, as another tool would address them.
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &instance;
}

std::string describe(const GError* error) {
  return error != nullptr && error->message != nullptr ? error->message : "unknown failure";
}

// Checks the key and that the Secret Service can be reached, else throws the "unavailable"
// sentence. libsecret keeps the connection, so only the first call pays for it.
void address(const std::string& key) {
  if (auto problem = secret_key_problem(key))
    throw std::runtime_error(secret_store_unavailable(*problem));
  GError* raw = nullptr;
  std::unique_ptr<SecretService, ObjectUnref> service(
      secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw));
  ErrorPtr error(raw);
  if (!service) throw std::runtime_error(secret_store_unavailable(describe(error.get())));
}

}  // namespace

std::optional<std::string> LibsecretSecretStore::get(const std::string& key) {
  address(key);
  GError* raw = nullptr;
  ValuePtr value(secret_password_lookup_binary_sync(
      schema(), nullptr, &raw, "service", service_name().c_str(), "key", key.c_str(), nullptr));
  ErrorPtr error(raw);
  if (error) throw std::runtime_error(secret_read_failed(describe(error.get())));
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string text(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
  // Another program may have written bytes under our attributes; never hand the page non-text.
  if (!utf16_length(text)) {
    throw std::runtime_error(secret_read_failed("the stored secret is not valid UTF-8 text"));
  }
  return text;
}

void LibsecretSecretStore::set(const std::string& key, const std::string& value) {
  address(key);
  if (auto problem = secret_value_problem(value))
    throw std::runtime_error(secret_store_failed(*problem));
  // The binary form keeps the exact length, NUL characters included.
  ValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  GError* raw = nullptr;
  const gboolean stored = secret_password_store_binary_sync(
      schema(), SECRET_COLLECTION_DEFAULT, secret_label(key).c_str(), secret.get(), nullptr, &raw,
      "service", service_name().c_str(), "key", key.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error || !stored) throw std::runtime_error(secret_store_failed(describe(error.get())));
}

void LibsecretSecretStore::prepare() {
  GError* raw = nullptr;
  std::unique_ptr<SecretService, ObjectUnref> service(
      secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw));
  ErrorPtr error(raw);
}

void LibsecretSecretStore::remove(const std::string& key) {
  address(key);
  GError* raw = nullptr;
  // Clears every item with the key's attributes; none at all is not a failure.
  secret_password_clear_sync(schema(), nullptr, &raw, "service", service_name().c_str(), "key",
                             key.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) throw std::runtime_error(secret_delete_failed(describe(error.get())));
}

}  // namespace halvex
