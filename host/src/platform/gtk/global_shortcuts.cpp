#include "platform/gtk/global_shortcuts.h"

#include <gdk/gdk.h>
#include <keybinder.h>

#include <stdexcept>
#include <utility>

#include "platform/accelerator.h"

namespace halvex {
namespace {

// keybinder leaves its grab requests in Xlib's output buffer; a press that reaches the server
// before they do is lost. Sync so that a registered shortcut is in force when the call returns.
void sync_window_system() {
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
}

std::string gtk_form(const std::string& accelerator) {
  try {
    return gtk_accelerator(accelerator);
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(e.what());
  }
}

}  // namespace

GlobalShortcuts::GlobalShortcuts(PressHandler on_press) : on_press_(std::move(on_press)) {
  // Match the physical keys and exact modifiers: in keybinder's default ("cooked") mode Shift is
  // consumed by the key's translation, so "<Control><Shift>b" never fires.
  keybinder_set_use_cooked_accelerators(FALSE);
}

GlobalShortcuts::~GlobalShortcuts() { unregister_all(); }

void GlobalShortcuts::register_shortcut(const std::string& accelerator) {
  const std::string keystring = gtk_form(accelerator);
  // keybinder would accept the grab twice and then fire both handlers on one press.
  if (const auto found = bindings_.find(keystring); found != bindings_.end()) {
    const std::string& held = found->second->accelerator;
    throw std::runtime_error("the shortcut \"" + accelerator + "\" is already registered" +
                             (held == accelerator ? "" : " as \"" + held + "\""));
  }
  if (!keybinder_supported()) {
    throw std::runtime_error("global shortcuts are not supported on this display");
  }
  auto binding = std::make_unique<Binding>(Binding{this, accelerator});
  if (!keybinder_bind(keystring.c_str(), &GlobalShortcuts::on_key, binding.get())) {
    throw std::runtime_error("the shortcut \"" + accelerator +
                             "\" could not be registered: the window system refused it");
  }
  bindings_.emplace(keystring, std::move(binding));
  sync_window_system();
}

bool GlobalShortcuts::unregister_shortcut(const std::string& accelerator) {
  const auto found = bindings_.find(gtk_form(accelerator));
  if (found == bindings_.end()) return false;
  keybinder_unbind(found->first.c_str(), &GlobalShortcuts::on_key);
  bindings_.erase(found);
  sync_window_system();
  return true;
}

void GlobalShortcuts::unregister_all() {
  for (const auto& [keystring, binding] : bindings_) {
    keybinder_unbind(keystring.c_str(), &GlobalShortcuts::on_key);
  }
  bindings_.clear();
  sync_window_system();
}

bool GlobalShortcuts::is_registered(const std::string& accelerator) const {
  return bindings_.contains(gtk_form(accelerator));
}

void GlobalShortcuts::on_key(const char* /*keystring*/, void* user_data) {
  const auto* binding = static_cast<const Binding*>(user_data);
  // Called from GDK's event filter: nothing may unwind into C.
  try {
    const std::string accelerator = binding->accelerator;
    if (binding->owner->on_press_) binding->owner->on_press_(accelerator);
  } catch (...) {
  }
}

}  // namespace halvex
