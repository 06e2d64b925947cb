#pragma once
// The credential store over the desktop's Secret Service (libsecret): one item per key in the
// default collection, found by the attributes service = "com.halvexstudios.presenter" and key.

#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <string>

#include "platform/services.h"

namespace halvex {

// Each call talks to the Secret Service synchronously over D-Bus; any thread may call it. Failures
// throw std::runtime_error carrying the page's sentence. Nothing is logged, secrets least of all.
class LibsecretSecretStore final : public SecretStore {
 public:
  LibsecretSecretStore() = default;

  // The stored text, or none when no item exists for the key.
  std::optional<std::string> get(const std::string& key) override;
  // Stores the text, replacing the key's existing item.
  void set(const std::string& key, const std::string& value) override;
  // Removes the key's item; a key with no item counts as removed.
  void remove(const std::string& key) override;
  // Connects to the Secret Service, so the page's first read does not wait for it.
  void prepare() override;
  // Cancels the D-Bus call in progress: a keyring that stopped answering would otherwise hold
  // the caller until the bus's own time-out.
  void interrupt() override;

  class Call;

 private:
  std::mutex mutex_;
  GCancellable* current_ = nullptr;  // the call in progress's, owned by that call
};

}  // namespace halvex
