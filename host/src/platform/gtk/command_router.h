#pragma once
// Routes a page's request: the framework's own commands ("plugin:…": events and global
// shortcuts) are answered here for the windows "main" and "stage"; every other name goes to the
// host's command dispatcher, and a name that neither knows gets the not-found text.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/gtk/global_shortcuts.h"
#include "platform/services.h"

namespace halvex::gtk {

class WebApp;

class CommandRouter {
 public:
  // Answers false when `name` is not one of its commands (then it must not touch the reply).
  // `label` is the calling window's.
  using HostCommands = std::function<bool(const std::string& label, const std::string& name,
                                          const Json& args, Reply)>;

  // Global shortcuts are grabbed here; keybinder_init must have run.
  CommandRouter(WebApp& app, UiThread& ui, HostCommands host_commands);

  // UI thread.
  void handle(const std::string& label, const std::string& name, const Json& args, Reply reply);
  // Releases the shortcuts a window's page registered, once that page is gone (reloaded, or its
  // window destroyed): otherwise they stay grabbed with nobody listening, and the next page's
  // registration is refused as a duplicate.
  void release_window(const std::string& label);

 private:
  CommandResult framework(const std::string& label, const std::string& name, const Json& args);
  void on_press(const std::string& accelerator);

  WebApp& app_;
  UiThread& ui_;
  HostCommands host_commands_;
  GlobalShortcuts shortcuts_;
  std::map<std::string, std::string> shortcut_window_;  // accelerator as registered → label
};

}  // namespace halvex::gtk
