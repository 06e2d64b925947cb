#include "platform/gtk/web_sandbox.h"

#include <gtk/gtk.h>

#include <string_view>

#include "platform/app_config.h"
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

}  // namespace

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
