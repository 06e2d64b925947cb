// The smallest WebKitGTK program that does what the Stage does on a cockpit key: a second window
// (full screen, black) whose picture changes when a key is pressed in the first. The first window's
// page posts each key to this program, which hands it to the second window's page by script, as
// the program's host does between its windows. The page (stage-minimal.html) swaps between two
// pictures on the arrow keys and scrolls a column of drawn pages on Page Up and Page Down.
// Usage: stage-minimal [--windowed] [--one-window] [--compositing never|always] [--canvas-on-cpu]
//                      PAGE_URL
//   --windowed      the second window is not full screen
//   --one-window    no first window: the key goes to the page that changes
//   --compositing   WebKit's hardware-acceleration policy for the views (default: WebKit's own)
//   --canvas-on-cpu 2D canvases drawn on the processor, not through GL
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static WebKitWebView* stage;

static void on_key(WebKitUserContentManager* manager, WebKitJavascriptResult* message,
                   gpointer data) {
  (void)manager, (void)data;
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  char* key = jsc_value_to_string(value);
  // The key name is one of a few fixed words, never anything to quote.
  char* script =
      g_strdup_printf("window.stageKey(%s)", strcmp(key, "PageDown") == 0    ? "'PageDown'"
                                             : strcmp(key, "PageUp") == 0    ? "'PageUp'"
                                             : strcmp(key, "ArrowLeft") == 0 ? "'ArrowLeft'"
                                                                             : "'ArrowRight'");
  webkit_web_view_evaluate_javascript(stage, script, -1, NULL, NULL, NULL, NULL, NULL);
  g_free(script);
  g_free(key);
}

static int canvas_on_cpu;

static WebKitWebView* new_view(WebKitUserContentManager* content, const char* policy) {
  WebKitSettings* settings = webkit_settings_new();
  if (canvas_on_cpu) webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  if (policy) {
    webkit_settings_set_hardware_acceleration_policy(
        settings, strcmp(policy, "never") == 0 ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                               : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  }
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager",
                                                     content, "settings", settings, NULL));
  g_object_unref(settings);
  return view;
}

static GtkWidget* new_window(WebKitWebView* view, int w, int h, const char* title) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), w, h);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  return window;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  int windowed = 0, one_window = 0;
  const char* policy = NULL;
  int a = 1;
  for (; a < argc - 1; ++a) {
    if (!strcmp(argv[a], "--windowed"))
      windowed = 1;
    else if (!strcmp(argv[a], "--one-window"))
      one_window = 1;
    else if (!strcmp(argv[a], "--canvas-on-cpu"))
      canvas_on_cpu = 1;
    else if (!strcmp(argv[a], "--compositing") && a + 1 < argc - 1)
      policy = argv[++a];
    else
      return 2;
  }
  if (a != argc - 1) return 2;
  const char* url = argv[a];

  stage = new_view(webkit_user_content_manager_new(), policy);
  GdkRGBA black = {0, 0, 0, 1};
  webkit_web_view_set_background_color(stage, &black);
  GtkWidget* stage_window = new_window(stage, 1280, 720, "Minimal stage");
  char* stage_url = g_strdup_printf("%s%sstage", url, strchr(url, '?') ? "&" : "?");
  webkit_web_view_load_uri(stage, stage_url);
  g_free(stage_url);
  if (!windowed) gtk_window_fullscreen(GTK_WINDOW(stage_window));
  gtk_widget_show_all(stage_window);
  if (one_window) {
    gtk_main();
    return 0;
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "key");
  g_signal_connect(content, "script-message-received::key", G_CALLBACK(on_key), NULL);
  WebKitWebView* cockpit = new_view(content, policy);
  GtkWidget* cockpit_window = new_window(cockpit, 900, 600, "Minimal cockpit");
  char* cockpit_url = g_strdup_printf("%s%scockpit", url, strchr(url, '?') ? "&" : "?");
  webkit_web_view_load_uri(cockpit, cockpit_url);
  g_free(cockpit_url);
  gtk_widget_show_all(cockpit_window);
  gtk_main();
  return 0;
}
