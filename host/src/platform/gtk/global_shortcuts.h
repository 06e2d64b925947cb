#pragma once
// System-wide shortcuts over keybinder-3.0 (X11 key grabs). The owner calls keybinder_init() once,
// after gtk_init() and before the first registration. Every member runs on the GTK main thread,
// and presses are reported there. Constructing one switches keybinder, process-wide, to matching
// physical keys with exact modifiers (Caps Lock and Num Lock ignored).

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace halvex {

class GlobalShortcuts {
 public:
  // Called with the accelerator exactly as it was registered, once per press (keybinder reports
  // no releases). It must not unregister synchronously (keybinder is walking its bindings): post
  // such work to the main loop.
  using PressHandler = std::function<void(const std::string& accelerator)>;

  explicit GlobalShortcuts(PressHandler on_press);
  ~GlobalShortcuts();  // releases every grab
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

  // Grabs the accelerator ("CommandOrControl+B"). Throws std::runtime_error with one sentence
  // when the text is not an accelerator, when it (in any spelling) is already registered, or when
  // the window system refuses the grab.
  void register_shortcut(const std::string& accelerator);
  // Releases the accelerator; answers false when it was not registered. Throws
  // std::runtime_error when the text is not an accelerator.
  bool unregister_shortcut(const std::string& accelerator);
  void unregister_all();
  // Throws std::runtime_error when the text is not an accelerator.
  bool is_registered(const std::string& accelerator) const;

 private:
  struct Binding {
    GlobalShortcuts* owner;
    std::string accelerator;  // as registered
  };
  static void on_key(const char* keystring, void* user_data);

  PressHandler on_press_;
  // By GTK form, so two spellings of one key combination are one entry; the Binding's address is
  // keybinder's user data and must not move.
  std::map<std::string, std::unique_ptr<Binding>> bindings_;
};

}  // namespace halvex
