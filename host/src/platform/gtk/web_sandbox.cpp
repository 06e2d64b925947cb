#include "platform/gtk/web_sandbox.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "platform/app_config.h"
#include "platform/dbus_address.h"
#include "platform/gtk/glib_handles.h"

namespace halvex::gtk {

namespace {

// The bubblewrap WebKit starts each web process through, and the namespaces it asks for (WebKit's
// own container check runs this very command).
constexpr const char* kBubblewrap = "/usr/bin/bwrap";

// Bubblewrap's last line of complaint, trimmed, or nothing.
std::string last_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  const auto at = text.rfind('\n');
  return std::string(at == std::string_view::npos ? text : text.substr(at + 1));
}

constexpr const char* kNoSandbox = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";
constexpr const char* kAccessibilityBus = "AT_SPI_BUS_ADDRESS";
// An address no bus answers at, in a folder every machine has, where no one can make a socket:
// WebKit's proxy starts, finds no bus and the pages go without it.
constexpr const char* kNoAccessibilityBus = "unix:path=/dev/null";
// How long the session bus may take to name the accessibility bus.
constexpr int kBusAnswerMs = 10'000;

// The accessibility bus's address where WebKit looks for it: the environment, the X screen's
// property, then the session bus.
std::string accessibility_bus_address() {
  const char* set = g_getenv(kAccessibilityBus);
  if (set && *set) return set;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    GdkAtom type = nullptr;
    gint format = 0;
    gint length = 0;
    guchar* raw = nullptr;
    if (gdk_property_get(gdk_get_default_root_window(), gdk_atom_intern_static_string("AT_SPI_BUS"),
                         gdk_atom_intern_static_string("STRING"), 0, 4096, FALSE, &type, &format,
                         &length, &raw)) {
      const StringPtr data(reinterpret_cast<gchar*>(raw));
      if (data && format == 8 && length > 0)
        return std::string(data.get(), static_cast<std::size_t>(length));
    }
  }
#endif
  GError* raw_error = nullptr;
  const ObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  const ErrorPtr no_bus(raw_error);
  if (!bus) return {};
  const std::unique_ptr<GVariant, decltype(&g_variant_unref)> reply(
      g_dbus_connection_call_sync(bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                  G_DBUS_CALL_FLAGS_NONE, kBusAnswerMs, nullptr, &raw_error),
      g_variant_unref);
  const ErrorPtr no_answer(reply ? nullptr : raw_error);
  if (!reply) return {};
  const gchar* address = nullptr;
  g_variant_get(reply.get(), "(&s)", &address);
  return address ? address : "";
}

}  // namespace

std::optional<std::string> keep_web_sandbox_on() {
  if (!g_getenv(kNoSandbox)) return std::nullopt;
  g_unsetenv(kNoSandbox);
  return std::string(config::kProductName) + " ignores " + kNoSandbox +
         ": its web pages always run in the sandbox.";
}

std::optional<std::string> keep_pages_off_gone_accessibility_bus() {
  const auto socket = unix_socket_path(accessibility_bus_address());
  if (!socket) return std::nullopt;
  std::error_code error;
  if (std::filesystem::is_socket(*socket, error)) return std::nullopt;
  g_setenv(kAccessibilityBus, kNoAccessibilityBus, TRUE);
  return "The accessibility bus's socket " + *socket + " is gone, so assistive technology cannot " +
         "read the pages of " + config::kProductName + " until it starts again with the bus back.";
}

std::optional<std::string> web_sandbox_refusal() {
  const char* argv[] = {
      kBubblewrap,     "--ro-bind",         "/",    "/",    "--proc", "/proc", "--dev", "/dev",
      "--unshare-all", "--die-with-parent", "true", nullptr};
  gchar* raw_err = nullptr;
  gint status = 0;
  GError* raw_error = nullptr;
  // Descriptors other than the three standard ones are closed in the child.
  const gboolean spawned =
      g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                   nullptr, nullptr, &raw_err, &status, &raw_error);
  const StringPtr err(raw_err);
  std::string why;
  if (!spawned) {
    const ErrorPtr error(raw_error);
    why = std::string(kBubblewrap) + " could not be run: " + error->message;
  } else if (!g_spawn_check_wait_status(status, &raw_error)) {
    const ErrorPtr error(raw_error);
    why = last_line(err ? err.get() : "");
    if (why.empty()) why = error->message;
  } else {
    return std::nullopt;
  }
  return std::string(config::kProductName) +
         " cannot start because this computer does not let it create the sandbox that keeps its "
         "web pages away from your files (bubblewrap: " +
         why + ").";
}

void show_start_refusal(const std::string& sentence) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_CLOSE, "%s", sentence.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), config::kProductName);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace halvex::gtk
