#include "platform/gtk/secrets_libsecret.h"

#include <libsecret/secret.h>

#include <memory>
#include <stdexcept>
#include <string_view>

#include "platform/gtk/glib_handles.h"
#include "platform/secret_rules.h"

namespace halvex {
namespace {

using gtk::ErrorPtr;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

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
void address(const std::string& key, GCancellable* cancellable) {
  if (auto problem = secret_key_problem(key))
    throw std::runtime_error(secret_store_unavailable(*problem));
  GError* raw = nullptr;
  gtk::ObjectPtr<SecretService> service(
      secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &raw));
  ErrorPtr error(raw);
  if (!service) throw std::runtime_error(secret_store_unavailable(describe(error.get())));
}

}  // namespace

// One call's cancellable, offered to `interrupt` for as long as the call runs.
class LibsecretSecretStore::Call {
 public:
  explicit Call(LibsecretSecretStore& store) : store_(store), cancellable_(g_cancellable_new()) {
    std::lock_guard lock(store_.mutex_);
    store_.current_ = cancellable_.get();
  }
  ~Call() {
    std::lock_guard lock(store_.mutex_);
    store_.current_ = nullptr;
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  GCancellable* cancellable() const { return cancellable_.get(); }

 private:
  LibsecretSecretStore& store_;
  gtk::ObjectPtr<GCancellable> cancellable_;
};

void LibsecretSecretStore::interrupt() {
  std::lock_guard lock(mutex_);
  if (current_ != nullptr) g_cancellable_cancel(current_);
}

std::optional<std::string> LibsecretSecretStore::get(const std::string& key) {
  const Call call(*this);
  address(key, call.cancellable());
  GError* raw = nullptr;
  ValuePtr value(secret_password_lookup_binary_sync(schema(), call.cancellable(), &raw, "service",
                                                    service_name().c_str(), "key", key.c_str(),
                                                    nullptr));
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
  const Call call(*this);
  address(key, call.cancellable());
  if (auto problem = secret_value_problem(value))
    throw std::runtime_error(secret_store_failed(*problem));
  // The binary form keeps the exact length, NUL characters included.
  ValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  GError* raw = nullptr;
  const gboolean stored = secret_password_store_binary_sync(
      schema(), SECRET_COLLECTION_DEFAULT, secret_label(key).c_str(), secret.get(),
      call.cancellable(), &raw, "service", service_name().c_str(), "key", key.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error || !stored) throw std::runtime_error(secret_store_failed(describe(error.get())));
}

void LibsecretSecretStore::prepare() {
  GError* raw = nullptr;
  gtk::ObjectPtr<SecretService> service(
      secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw));
  ErrorPtr error(raw);
}

void LibsecretSecretStore::remove(const std::string& key) {
  const Call call(*this);
  address(key, call.cancellable());
  GError* raw = nullptr;
  // Clears every item with the key's attributes; none at all is not a failure.
  secret_password_clear_sync(schema(), call.cancellable(), &raw, "service", service_name().c_str(),
                             "key", key.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) throw std::runtime_error(secret_delete_failed(describe(error.get())));
}

}  // namespace halvex
