// The smallest WebKitGTK program that shows a page: a 1400×900 window with one web view.
// Usage: minimal URL, or minimal --automation for WebKitWebDriver (which then loads the page, so a
// benchmark can sign in on it as it does in the program).
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static GtkWidget* view;

static GtkWidget* on_create_web_view(WebKitAutomationSession* session, gpointer data) {
  (void)session;
  (void)data;
  return view;
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                  gpointer data) {
  (void)context;
  (void)data;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "minimal");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
  g_signal_connect(session, "will-close", G_CALLBACK(gtk_main_quit), NULL);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) return 2;
  const gboolean automation = strcmp(argv[1], "--automation") == 0;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  WebKitWebContext* context = webkit_web_context_get_default();
  if (automation) {
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);
    webkit_web_context_set_automation_allowed(context, TRUE);
  }
  view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                 "is-controlled-by-automation", automation, NULL));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  if (!automation) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
