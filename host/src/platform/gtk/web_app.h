#pragma once
// The GTK/WebKit window layer: web-view windows by label, the embedded front end on the program's
// own scheme, the page bridge (an isolated-world script message handler with reply), events into
// every window, navigation and new-window refusal, and WebDriver automation.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation_end.h"
#include "platform/render_node.h"
#include "platform/services.h"
#include "platform/windows.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitAutomationSession WebKitAutomationSession;

namespace halvex::gtk {

struct WebAppSettings {
  std::string content_security_policy;
  std::string asset_base_url;  // what the page's assetUrl() prefixes to an encoded path
  bool automation = false;     // allow WebDriver to drive the main view
};

// A request from a page: the calling window's label, the command name, the arguments.
using CommandSink = std::function<void(const std::string& label, const std::string& command,
                                       const Json& args, Reply reply)>;

class WebApp final : public WindowRegistry, public EventBus {
 public:
  WebApp(UiThread& ui, WebAppSettings settings);
  ~WebApp() override;
  WebApp(const WebApp&) = delete;
  WebApp& operator=(const WebApp&) = delete;

  void set_command_sink(CommandSink sink) { sink_ = std::move(sink); }
  // Called once when the window labelled "main" is destroyed, or a WebDriver session ends.
  void set_on_quit(std::function<void()> on_quit) { on_quit_ = std::move(on_quit); }
  // Called with a window's label when its page is replaced (a new document commits) or the window
  // is destroyed: what that page registered has lost its listener.
  void set_on_page_gone(std::function<void(const std::string& label)> on_page_gone) {
    on_page_gone_ = std::move(on_page_gone);
  }
  void page_gone(const std::string& label) {
    if (on_page_gone_) on_page_gone_(label);
  }
  // Called with a window's label and what to do next once its page crashed: calls that on the UI
  // thread when everything the dead page started (its downloads) has ended.
  void set_await_page_end(
      std::function<void(const std::string& label, std::function<void()> then)> await) {
    await_page_end_ = std::move(await);
  }
  // Called with a window's label when its page crashed (it is loaded again, a few times a minute
  // at most, then left stopped) or the window was closed from outside the program. UI thread.
  void set_on_window_lost(std::function<void(const std::string& label, WindowLoss)> on_lost) {
    on_window_lost_ = std::move(on_lost);
  }

  UiThread& ui() { return ui_; }
  // Hands a page's request to the sink (UI thread).
  void dispatch(const std::string& label, const std::string& command, Json args, Reply reply) {
    if (sink_) sink_(label, command, args, std::move(reply));
  }

  // Builds the main window and starts loading the front end. Throws std::runtime_error.
  void open_main_window();

  // EventBus: every window, the sender included. Any thread.
  void emit(std::string_view event, const Json& payload) override;
  // One window only. Any thread.
  void emit_to(std::string_view label, std::string_view event, const Json& payload);

  // WindowRegistry (UI thread only).
  bool exists(std::string_view label) override;
  std::vector<WindowSnapshot> windows() override;
  std::optional<std::string> create(const WebWindowSpec& spec) override;
  std::optional<std::string> show(std::string_view label) override;
  std::optional<std::string> set_fullscreen(std::string_view label, bool fullscreen) override;
  std::optional<std::string> focus(std::string_view label) override;
  std::optional<std::string> set_title(std::string_view label, std::string_view title) override;
  std::optional<std::string> destroy(std::string_view label) override;
  std::optional<std::string> reload(std::string_view label) override;

  struct Window;

 private:
  Window* find(std::string_view label);
  Window* build_window(const WebWindowSpec& spec);
  void forget(Window* window);
  void watch_web_process(Window* window);
  Window* find_serial(unsigned long serial);
  void recover_page(Window* window);
  void mark_recovery(Window* window);
  void end_recovery_mark(Window* window);
  void show_page_stopped(Window* window);
  void on_session_closed();
  void serve_scheme(WebKitURISchemeRequest* request);
  void on_automation_started(WebKitAutomationSession* session);
  void quit();

  UiThread& ui_;
  WebAppSettings settings_;
  bool gpu_ = has_render_node();  // decided once: every window draws the same way
  std::string bridge_main_script_;
  std::string bridge_isolated_script_;
  WebKitWebContext* context_ = nullptr;
  std::vector<std::unique_ptr<Window>> windows_;
  CommandSink sink_;
  std::function<void()> on_quit_;
  std::function<void(const std::string&)> on_page_gone_;
  std::function<void(const std::string&, WindowLoss)> on_window_lost_;
  std::function<void(const std::string&, std::function<void()>)> await_page_end_;
  bool quitting_ = false;
  unsigned long next_serial_ = 0;
  AutomationEnd automation_end_;
};

}  // namespace halvex::gtk
