#include "platform/gtk/web_app.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/app_config.h"
#include "platform/crash_reloads.h"
#include "platform/event_script.h"
#include "platform/gtk/embedded_assets.h"
#include "platform/mime_types.h"

namespace halvex::gtk {

namespace {

constexpr const char* kBridgeWorld = "halvex-bridge";
constexpr const char* kBridgeHandler = "halvex";
// How a page hands a request to the forwarder at once: the text on the root element, then the
// event.
constexpr const char* kBridgeRequestAttribute = "data-halvex-bridge-request";
constexpr const char* kBridgeRequestEvent = "halvex-bridge-request";
constexpr std::string_view kConfigPlaceholder = "/*HALVEX_BRIDGE_CONFIG*/";
// Where a window that gave up on its page shows why: on the program's own origin, which is the
// only one a window may show.
constexpr const char* kPageStoppedUrl = "halvex://localhost/page-stopped";

std::string fill_config(std::string_view source, const Json& config) {
  std::string out(source);
  auto at = out.find(kConfigPlaceholder);
  if (at != std::string::npos) {
    out.replace(at, kConfigPlaceholder.size(),
                config.dump(-1, ' ', true, Json::error_handler_t::replace));
  }
  return out;
}

std::string envelope_text(const CommandResult& result) {
  Json envelope = Json::object();
  envelope["ok"] = result.ok;
  if (result.ok) {
    envelope["value"] = result.value;
  } else {
    envelope["error"] = result.error;
  }
  return envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The page's pending promise for one request. Answered once, on the UI thread; a reply that is
// dropped unanswered still settles the promise instead of leaving the page waiting for ever.
//
// It holds the WebKit reply alone and no JavaScriptCore object: a script context kept across an
// asynchronous command can be released from the main loop after its page and VM are gone, which
// crashes in the VM's teardown. The envelope travels as the reply's error message, the one answer
// that needs no script context; the forwarder in the page reads it back. A reply whose page is gone
// goes nowhere.
class ReplyChannel {
 public:
  ReplyChannel(UiThread& ui, WebKitScriptMessageReply* reply)
      : ui_(ui), reply_(webkit_script_message_reply_ref(reply)) {}
  ~ReplyChannel() {
    if (!answered_.load()) answer(CommandResult::failure("the command ended without an answer"));
  }
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;

  void answer(const CommandResult& result) {
    if (answered_.exchange(true)) return;
    ui_.post([reply = reply_, text = envelope_text(result)] {
      webkit_script_message_reply_return_error_message(reply, text.c_str());
      webkit_script_message_reply_unref(reply);
    });
  }

 private:
  UiThread& ui_;
  WebKitScriptMessageReply* reply_;
  std::atomic<bool> answered_{false};
};

}  // namespace

struct WebApp::Window {
  WebApp* app = nullptr;
  std::string label;
  GtkWidget* window = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;  // our reference
  unsigned long serial = 0;  // tells this window from a later one of the same label
  bool destroying = false;
  // Set while the page is loaded again after a crash: tells the new page so.
  WebKitUserScript* recovery_mark = nullptr;
  CrashReloads crash_reloads;
  bool page_stopped = false;  // crashed too often: the window shows why, or nothing, instead
  std::string background = "rgb(0,0,0)";  // the window's own colour, as CSS
};

namespace {

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data);

// WebKit does not say at navigation time whether a frame or the window itself navigates, so a
// navigation any frame may make (to a video service) is let through, and the window's own page is
// kept when the answer arrives: a main-frame response from anywhere but the program is refused,
// which ends that navigation and leaves the page as it was.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  const char* raw = nullptr;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (config::frame_may_load(raw ? raw : "")) return FALSE;
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    raw = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (config::is_app_address(raw ? raw : "")) return FALSE;
  } else {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A main-frame navigation that fails before its answer (an unreachable video service) would show
// WebKit's error page in place of the program: keep the page instead.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*, gpointer) {
  return failing_uri && !config::is_app_address(failing_uri) ? TRUE : FALSE;
}

// The last guard: should a document from elsewhere ever commit in a window, the program's page
// comes back.
void on_committed(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || config::is_app_address(uri) || std::string_view(uri) == "about:blank") return;
  webkit_web_view_stop_loading(view);
  webkit_web_view_load_uri(view, config::kAppIndexUrl);
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The host fetches artifacts itself; left to WebKit, any answer marked as an attachment (from a
// framed video service too) would be saved into the user's download folder without asking.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload*, gchar*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  webkit_download_cancel(download);
}

// Each window shows one page for as long as the program runs, so a browser's caches hold only
// what has gone: up to half of a large memory cache in decoded pictures no page shows any more,
// and whole pages kept for going back. Without them the Stage's web process comes back to its
// size after each item.
void keep_caches_small(WebKitWebContext* context) {
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

// The web processes' allocator settings live in a library WebKit loads into each of them, beside
// the executable: set in the environment instead, every other program started from this one would
// inherit them too.
void load_web_process_extension(WebKitWebContext* context) {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  const auto folder = executable.parent_path() / "web-process";
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
}

}  // namespace

WebApp::WebApp(UiThread& ui, WebAppSettings settings) : ui_(ui), settings_(std::move(settings)) {
  Json bridge_config = {{"origin", config::kAppOrigin},
                        {"assetBase", settings_.asset_base_url},
                        {"handler", kBridgeHandler},
                        {"requestAttribute", kBridgeRequestAttribute},
                        {"requestEvent", kBridgeRequestEvent}};
  bridge_main_script_ = fill_config(bridge_main_world_source(), bridge_config);
  bridge_isolated_script_ = fill_config(bridge_isolated_world_source(), bridge_config);

  context_ = webkit_web_context_new();
  // Each web process in bubblewrap's namespaces under a seccomp filter: it sees the system's
  // folders read-only and the user's cache folder, not the home folder, the program's data or the
  // keyring; WebKit mounts the extensions folder (below) itself. Set before the first one starts;
  // start-up has checked that bubblewrap works here.
  webkit_web_context_set_sandbox_enabled(context_, TRUE);
  keep_caches_small(context_);
  load_web_process_extension(context_);
  webkit_web_context_register_uri_scheme(
      context_, config::kAppScheme,
      +[](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<WebApp*>(self)->serve_scheme(request);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, config::kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config::kAppScheme);
  g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), nullptr);

  if (settings_.automation) {
    g_signal_connect(
        context_, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
          static_cast<WebApp*>(self)->on_automation_started(session);
        }),
        this);
    webkit_web_context_set_automation_allowed(context_, TRUE);
  }
}

WebApp::~WebApp() {
  quitting_ = true;
  for (auto& w : windows_) {
    g_signal_handlers_disconnect_by_data(w->content, w.get());
    if (w->recovery_mark) webkit_user_script_unref(w->recovery_mark);
    if (w->window) {
      g_signal_handlers_disconnect_by_data(w->window, w.get());
      gtk_widget_destroy(w->window);
    }
    g_object_unref(w->content);
  }
  windows_.clear();
  if (context_) g_object_unref(context_);
}

void WebApp::serve_scheme(WebKitURISchemeRequest* request) {
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path && *raw_path ? raw_path : "/";
  if (path == "/") path = "/index.html";
  auto asset = find_embedded_asset(path);

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              settings_.content_security_policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");

  static constexpr char kNotFound[] = "Not found";
  const void* data = asset ? static_cast<const void*>(asset->data) : kNotFound;
  const gssize size = asset ? static_cast<gssize>(asset->size) : gssize(sizeof kNotFound - 1);
  GInputStream* stream = g_memory_input_stream_new_from_data(data, size, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, asset ? 200 : 404, nullptr);
  const std::string type = asset ? std::string(content_type_for(path)) : "text/plain";
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

WebApp::Window* WebApp::build_window(const WebWindowSpec& spec) {
  auto owned = std::make_unique<Window>();
  Window* w = owned.get();
  w->app = this;
  w->label = spec.label;
  w->serial = ++next_serial_;

  w->content = webkit_user_content_manager_new();
  if (!spec.init_script.empty()) {
    WebKitUserScript* init =
        webkit_user_script_new(spec.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->content, init);
    webkit_user_script_unref(init);
  }
  WebKitUserScript* main_world =
      webkit_user_script_new(bridge_main_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->content, main_world);
  webkit_user_script_unref(main_world);
  WebKitUserScript* isolated = webkit_user_script_new_for_world(
      bridge_isolated_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->content, isolated);
  webkit_user_script_unref(isolated);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          w->content, kBridgeHandler, kBridgeWorld)) {
    g_object_unref(w->content);
    throw std::runtime_error("the command channel could not be registered");
  }
  g_signal_connect(w->content, "script-message-with-reply-received::halvex",
                   G_CALLBACK(on_script_message), w);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // With no graphics device, compositing would run on the software rasteriser and every new
  // picture would be drawn, composited and copied back before the window shows it: drawn straight
  // on the processor, a cockpit key reaches the full-screen Stage in about half the time.
  if (!gpu_) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // WebKit's default holds back media with sound until the view itself is clicked.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
      "autoplay",
      spec.autoplay_with_sound ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
      nullptr);
  w->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                   w->content, "settings", settings, "website-policies", policies,
                   "is-controlled-by-automation", settings_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  g_signal_connect(w->view, "create", G_CALLBACK(on_create), w);
  g_signal_connect(w->view, "load-failed", G_CALLBACK(on_load_failed), w);
  watch_web_process(w);
  g_signal_connect(w->view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     auto* win = static_cast<Window*>(data);
                     win->app->page_gone(win->label);
                     on_committed(view);
                   }),
                   w);
  // A close request from the page or from WebDriver closes the window.
  g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* win = static_cast<Window*>(data);
                     (void)win->app->destroy(win->label);
                   }),
                   w);

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w->window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(w->window), spec.width, spec.height);
  GdkGeometry hints{};
  hints.min_width = spec.min_width;
  hints.min_height = spec.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  GdkRGBA background{};
  if (!spec.background.empty() && gdk_rgba_parse(&background, spec.background.c_str())) {
    auto channel = [](double c) { return std::to_string(std::lround(c * 255)); };
    w->background = "rgb(" + channel(background.red) + "," + channel(background.green) + "," +
                    channel(background.blue) + ")";
    webkit_web_view_set_background_color(w->view, &background);
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = "window { background-color: " + spec.background + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(w->window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  g_signal_connect(w->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* win = static_cast<Window*>(data);
                     win->app->forget(win);
                   }),
                   w);
  if (spec.fullscreen) gtk_window_fullscreen(GTK_WINDOW(w->window));
  windows_.push_back(std::move(owned));
  webkit_web_view_load_uri(w->view, config::kAppIndexUrl);
  gtk_widget_show_all(w->window);
  gtk_window_present(GTK_WINDOW(w->window));
  return w;
}

void WebApp::open_main_window() { build_window(config::main_window()); }

// A page whose web process ended (a crash, the memory limit, a kill) leaves its window blank for
// good unless it is loaded again.
void WebApp::watch_web_process(Window* w) {
  g_signal_connect(
      w->view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
        auto* win = static_cast<Window*>(data);
        win->app->recover_page(win);
      }),
      w);
  g_signal_connect(w->view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) {
                       auto* win = static_cast<Window*>(data);
                       win->app->end_recovery_mark(win);
                     }
                   }),
                   w);
}

void WebApp::recover_page(Window* w) {
  if (w->destroying || quitting_ || w->page_stopped) return;
  automation_end_.page_crashed();
  const std::string label = w->label;
  const bool reload = w->crash_reloads.reload_after_crash(CrashReloads::Clock::now());
  page_gone(label);
  if (!reload) {
    w->page_stopped = true;
    end_recovery_mark(w);
  } else {
    mark_recovery(w);
  }
  // What the dead page started ends before another page is loaded: its downloads would otherwise
  // go on beside the new page's own.
  auto next = [this, serial = w->serial, reload] {
    Window* again = find_serial(serial);
    if (!again) return;
    if (reload) {
      webkit_web_view_load_uri(again->view, config::kAppIndexUrl);
    } else if (again->page_stopped) {  // not loaded again on request meanwhile
      show_page_stopped(again);
    }
  };
  if (await_page_end_) {
    await_page_end_(label, next);
  } else {
    next();
  }
  if (on_window_lost_) {
    on_window_lost_(label, reload ? WindowLoss::kPageCrashed : WindowLoss::kPageStopped);
  }
}

// The page cannot say it, so the window does; but only the main window is the representative's
// own. Any other may be shared with the client, so it shows nothing but its colour, and whoever
// opened it says why.
void WebApp::show_page_stopped(Window* w) {
  if (w->label != config::kMainLabel) {
    const std::string page =
        "<!doctype html><meta charset=\"utf-8\"><body style=\"margin:0;background:" +
        w->background + "\">";
    webkit_web_view_load_alternate_html(w->view, page.c_str(), kPageStoppedUrl, nullptr);
    return;
  }
  static constexpr char kPage[] =
      "<!doctype html><meta charset=\"utf-8\"><body style=\"margin:0;display:flex;"
      "align-items:center;justify-content:center;height:100vh;background:#000a19;color:#e8ecf2;"
      "font:18px/1.5 sans-serif\"><p style=\"max-width:36em;padding:2em\">The page in this window "
      "stopped working several times in a row, so Halvex Presenter stopped reloading it. Close "
      "Halvex Presenter and start it again.</p>";
  webkit_web_view_load_alternate_html(w->view, kPage, kPageStoppedUrl, nullptr);
}

// The page loaded again takes up where the lost one was; a Stage window that may be shared into the
// meeting shows nothing of a first opening's words meanwhile.
void WebApp::mark_recovery(Window* w) {
  if (w->recovery_mark) return;
  w->recovery_mark = webkit_user_script_new(
      "window.__HALVEX_RECOVERED__ = true;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->content, w->recovery_mark);
}

// The mark is for the one page loaded after the crash, not for a later reload.
void WebApp::end_recovery_mark(Window* w) {
  if (!w->recovery_mark) return;
  webkit_user_content_manager_remove_script(w->content, w->recovery_mark);
  webkit_user_script_unref(w->recovery_mark);
  w->recovery_mark = nullptr;
}

void WebApp::forget(Window* window) {
  const std::string label = window->label;
  const bool was_main = label == config::kMainLabel;
  // Not destroyed by the program: the window manager closed it.
  const bool closed_outside = !window->destroying;
  g_signal_handlers_disconnect_by_data(window->content, window);
  g_signal_handlers_disconnect_by_data(window->view, window);
  g_signal_handlers_disconnect_by_data(window->window, window);
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const auto& w) { return w.get() == window; });
  if (it == windows_.end()) return;
  end_recovery_mark(window);
  g_object_unref(window->content);
  windows_.erase(it);  // `window` is gone from here on
  if (was_main) {
    quit();
  } else {
    page_gone(label);
    if (closed_outside && !quitting_ && on_window_lost_) {
      on_window_lost_(label, WindowLoss::kClosedOutside);
    }
  }
}

void WebApp::quit() {
  if (quitting_) return;
  quitting_ = true;
  if (on_quit_) on_quit_();
}

WebApp::Window* WebApp::find_serial(unsigned long serial) {
  for (auto& w : windows_) {
    if (w->serial == serial && !w->destroying) return w.get();
  }
  return nullptr;
}

WebApp::Window* WebApp::find(std::string_view label) {
  for (auto& w : windows_) {
    if (w->label == label && !w->destroying) return w.get();
  }
  return nullptr;
}

void WebApp::emit(std::string_view event, const Json& payload) {
  ui_.post([this, script = event_delivery_script(event, payload)] {
    for (auto& w : windows_) {
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    }
  });
}

void WebApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  ui_.post([this, label = std::string(label), script = event_delivery_script(event, payload)] {
    if (Window* w = find(label)) {
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    }
  });
}

bool WebApp::exists(std::string_view label) { return find(label) != nullptr; }

std::vector<WindowSnapshot> WebApp::windows() {
  std::vector<WindowSnapshot> out;
  for (auto& w : windows_) {
    if (w->destroying) continue;
    WindowSnapshot s;
    s.label = w->label;
    if (const char* uri = webkit_web_view_get_uri(w->view)) s.url = uri;
    s.visible = gtk_widget_get_visible(w->window) != FALSE;
    if (const char* title = gtk_window_get_title(GTK_WINDOW(w->window))) s.title = title;
    out.push_back(std::move(s));
  }
  return out;
}

std::optional<std::string> WebApp::create(const WebWindowSpec& spec) {
  // One window per label, a window still being destroyed included.
  for (const auto& w : windows_) {
    if (w->label == spec.label) return "a window labelled " + spec.label + " already exists";
  }
  try {
    build_window(spec);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

std::optional<std::string> WebApp::show(std::string_view label) {
  Window* w = find(label);
  if (!w) return "no window labelled " + std::string(label);
  gtk_widget_show(w->window);
  // Above the other windows, without taking the keyboard focus.
  if (GdkWindow* surface = gtk_widget_get_window(w->window)) gdk_window_raise(surface);
  return std::nullopt;
}

std::optional<std::string> WebApp::set_fullscreen(std::string_view label, bool fullscreen) {
  Window* w = find(label);
  if (!w) return "no window labelled " + std::string(label);
  if (fullscreen) {
    gtk_window_fullscreen(GTK_WINDOW(w->window));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(w->window));
  }
  return std::nullopt;
}

std::optional<std::string> WebApp::focus(std::string_view label) {
  Window* w = find(label);
  if (!w) return "no window labelled " + std::string(label);
  gtk_window_present(GTK_WINDOW(w->window));
  return std::nullopt;
}

std::optional<std::string> WebApp::set_title(std::string_view label, std::string_view title) {
  Window* w = find(label);
  if (!w) return "no window labelled " + std::string(label);
  gtk_window_set_title(GTK_WINDOW(w->window), std::string(title).c_str());
  return std::nullopt;
}

std::optional<std::string> WebApp::destroy(std::string_view label) {
  Window* w = find(label);
  if (!w) return "no window labelled " + std::string(label);
  w->destroying = true;
  gtk_widget_destroy(w->window);  // emits "destroy" before it returns, which forgets the window
  return std::nullopt;
}

std::optional<std::string> WebApp::reload(std::string_view label) {
  Window* w = find(label);
  if (!w) return "no window labelled " + std::string(label);
  w->crash_reloads = CrashReloads{};
  // Only a page that crashed too often is loaded again in its window.
  if (w->page_stopped) mark_recovery(w);
  w->page_stopped = false;
  webkit_web_view_load_uri(w->view, config::kAppIndexUrl);
  return std::nullopt;
}

void WebApp::on_automation_started(WebKitAutomationSession* session) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, config::kProductName);
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(config::kVersion, "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     auto* app = static_cast<WebApp*>(self);
                     Window* main = app->find(config::kMainLabel);
                     return main ? main->view : nullptr;
                   }),
                   this);
  g_signal_connect(session, "will-close", G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) {
                     static_cast<WebApp*>(self)->on_session_closed();
                   }),
                   this);
}

// Each page is asked whether its web process still runs: a crashed one fails to answer, whether
// or not its crash has been reported yet.
void WebApp::on_session_closed() {
  automation_end_.session_closed(windows_.size());
  for (auto& w : windows_) {
    webkit_web_view_evaluate_javascript(
        w->view, "0", -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer self) {
          auto* app = static_cast<WebApp*>(self);
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
          if (value) g_object_unref(value);
          if (error) g_error_free(error);
          app->automation_end_.page_answered(value != nullptr);
          if (app->automation_end_.ends_program()) app->quit();
        },
        this);
  }
  if (automation_end_.ends_program()) quit();
}

namespace {

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<WebApp::Window*>(data);
  auto channel = std::make_shared<ReplyChannel>(w->app->ui(), reply);
  Reply answer = [channel](CommandResult result) { channel->answer(result); };

  // Only pages of the program's own origin may invoke anything.
  const char* uri = webkit_web_view_get_uri(w->view);
  if (!uri || !config::is_app_address(uri)) {
    answer(CommandResult::failure("this page may not invoke host commands"));
    return TRUE;
  }
  Json request;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    request = Json::parse(text, nullptr, false);
    g_free(text);
  }
  if (!request.is_object() || !request.contains("command") || !request["command"].is_string()) {
    answer(CommandResult::failure("the request was not understood"));
    return TRUE;
  }
  Json args = request.value("args", Json::object());
  w->app->dispatch(w->label, request["command"].get<std::string>(), std::move(args),
                   std::move(answer));
  return TRUE;
}

}  // namespace

}  // namespace halvex::gtk
