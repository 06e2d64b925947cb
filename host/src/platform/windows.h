#pragma once
// The window layer as product code sees it: web-view windows by label. Every member runs on the
// UI thread only (post to it through UiThread). The GTK/WebKit implementation lives in
// platform/gtk; tests use a fake.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvex {

// What can be read of one open window; a member that could not be read is empty.
struct WindowSnapshot {
  std::string label;
  std::optional<std::string> url;
  std::optional<bool> visible;
  std::optional<std::string> title;
};

// A second window showing the front end's page, built at run time.
struct WebWindowSpec {
  std::string label;
  std::string title;
  std::string init_script;  // runs in the top-level page before the page's own scripts
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool fullscreen = false;
  // Media may start without a click in this window, sound included: the Stage is opened by a click
  // in the other window, and nobody clicks the window the client watches.
  bool autoplay_with_sound = false;
  // The colour of the window and its web view until the page paints ("#rrggbb").
  std::string background;
};

// How a window's page, or the window itself, went away without the host asking for it.
enum class WindowLoss {
  kPageCrashed,    // its web process ended; the window stays and loads the page again
  kPageStopped,    // its page crashed too often to be loaded again: the window stays without it
  kClosedOutside,  // the window manager closed the window (its close button, a shortcut)
};

class WindowRegistry {
 public:
  virtual ~WindowRegistry() = default;
  virtual bool exists(std::string_view label) = 0;
  // Every open window, in no particular order.
  virtual std::vector<WindowSnapshot> windows() = 0;
  // Builds and shows the window; the failure reason, or nothing on success.
  virtual std::optional<std::string> create(const WebWindowSpec& spec) = 0;
  // Each answers the failure reason, or nothing on success (also when the window is missing).
  virtual std::optional<std::string> show(std::string_view label) = 0;
  virtual std::optional<std::string> set_fullscreen(std::string_view label, bool fullscreen) = 0;
  virtual std::optional<std::string> focus(std::string_view label) = 0;
  virtual std::optional<std::string> set_title(std::string_view label, std::string_view title) = 0;
  virtual std::optional<std::string> destroy(std::string_view label) = 0;
  // Loads the program's page in the window again, with a fresh allowance of reloads after
  // crashes; the failure reason, or nothing on success.
  virtual std::optional<std::string> reload(std::string_view label) = 0;
};

}  // namespace halvex
