// Global shortcuts against a real X server; run by scripts/tests.d/shortcuts.sh under Xvfb, with
// key presses sent by xdotool.

#include "platform/gtk/global_shortcuts.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <keybinder.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace halvex {
namespace {

using test::failure_of;

using Clock = std::chrono::steady_clock;

// Handles what is pending on the main loop, then waits 10 ms.
void pump_main_loop() {
  // With FALSE, g_main_context_iteration runs one pending source without blocking and returns
  // whether it did, so this loop drains the queue. The sleep then gives the X server time to
  // deliver more events.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_usleep(10'000);
}

class GlobalShortcutsTest : public testing::Test {
 protected:
  std::vector<std::string> pressed;
  // pressed is declared before shortcuts, so it is built before the callback can use it and
  // destroyed after shortcuts is gone.
  GlobalShortcuts shortcuts{
      [this](const std::string& accelerator) { pressed.push_back(accelerator); }};

  // Sends the keys and runs the main loop until a press arrives or the wait is over.
  void press(const std::string& keys, std::chrono::milliseconds wait) {
    // The wait ends once pressed grows past this count or the time runs out. Short waits are used
    // where no press is expected.
    const std::size_t before = pressed.size();
    // A nonzero exit from xdotool, for example when it is missing, fails the test at once.
    ASSERT_EQ(std::system(("xdotool key " + keys).c_str()), 0);
    const auto until = Clock::now() + wait;
    while (Clock::now() < until && pressed.size() == before) pump_main_loop();
  }
};

// The callback reports the accelerator text as registered, not the keys sent. Adding shift makes a
// different combination, so the fourth press must not fire.
TEST_F(GlobalShortcutsTest, PressReportsTheAcceleratorAsRegistered) {
  shortcuts.register_shortcut("CommandOrControl+B");
  shortcuts.register_shortcut("CommandOrControl+Right");
  shortcuts.register_shortcut("CommandOrControl+Left");
  press("ctrl+b", std::chrono::seconds(3));
  press("ctrl+Right", std::chrono::seconds(3));
  press("ctrl+Left", std::chrono::seconds(3));
  EXPECT_EQ(pressed, (std::vector<std::string>{"CommandOrControl+B", "CommandOrControl+Right",
                                               "CommandOrControl+Left"}));
  // An extra modifier is another combination.
  press("ctrl+shift+Right", std::chrono::milliseconds(300));
  EXPECT_EQ(pressed.size(), 3u);
}

TEST_F(GlobalShortcutsTest, ShiftedLettersAndFunctionKeysFire) {
  shortcuts.register_shortcut("Ctrl+Shift+B");
  shortcuts.register_shortcut("Alt+F5");
  shortcuts.register_shortcut("Super+Space");
  press("ctrl+shift+b", std::chrono::seconds(3));
  press("alt+F5", std::chrono::seconds(3));
  press("super+space", std::chrono::seconds(3));
  EXPECT_EQ(pressed, (std::vector<std::string>{"Ctrl+Shift+B", "Alt+F5", "Super+Space"}));
}

// Num_Lock goes on for the first press; then Num_Lock goes off and Caps_Lock on for the second;
// finally Caps_Lock goes off, so the server is left as it was. Both presses must still match.
TEST_F(GlobalShortcutsTest, LockKeysDoNotChangeTheCombination) {
  shortcuts.register_shortcut("CommandOrControl+B");
  ASSERT_EQ(std::system("xdotool key Num_Lock"), 0);
  press("ctrl+b", std::chrono::seconds(3));
  ASSERT_EQ(std::system("xdotool key Num_Lock Caps_Lock"), 0);
  press("ctrl+b", std::chrono::seconds(3));
  ASSERT_EQ(std::system("xdotool key Caps_Lock"), 0);
  EXPECT_EQ(pressed, (std::vector<std::string>{"CommandOrControl+B", "CommandOrControl+B"}));
}

// Duplicates are found by the combination, not the spelling, so ctrl+b is refused and the message
// names the earlier spelling. Two presses must give exactly two callbacks.
TEST_F(GlobalShortcutsTest, SecondRegistrationIsRefusedAndOnePressFiresOnce) {
  shortcuts.register_shortcut("CommandOrControl+B");
  EXPECT_EQ(failure_of([&] { shortcuts.register_shortcut("CommandOrControl+B"); }),
            "the shortcut \"CommandOrControl+B\" is already registered");
  EXPECT_EQ(failure_of([&] { shortcuts.register_shortcut("ctrl+b"); }),
            "the shortcut \"ctrl+b\" is already registered as \"CommandOrControl+B\"");
  press("ctrl+b", std::chrono::seconds(3));
  press("ctrl+b", std::chrono::seconds(3));
  // Let a duplicate callback, if any, arrive.
  press("ctrl+shift+b", std::chrono::milliseconds(300));
  EXPECT_EQ(pressed, (std::vector<std::string>{"CommandOrControl+B", "CommandOrControl+B"}));
}

// Other spellings of the same combination find the registration; a second unregister returns false
// because nothing is left to release.
TEST_F(GlobalShortcutsTest, UnregisterReleasesTheGrab) {
  shortcuts.register_shortcut("CommandOrControl+B");
  shortcuts.register_shortcut("Alt+F5");
  EXPECT_TRUE(shortcuts.is_registered("Ctrl+B"));
  EXPECT_TRUE(shortcuts.unregister_shortcut("CmdOrCtrl+b"));
  EXPECT_FALSE(shortcuts.unregister_shortcut("CmdOrCtrl+b"));
  EXPECT_FALSE(shortcuts.is_registered("CommandOrControl+B"));
  EXPECT_TRUE(shortcuts.is_registered("Alt+F5"));
  press("ctrl+b", std::chrono::milliseconds(300));
  EXPECT_TRUE(pressed.empty());

  shortcuts.unregister_all();
  EXPECT_FALSE(shortcuts.is_registered("Alt+F5"));
  press("alt+F5", std::chrono::milliseconds(300));
  EXPECT_TRUE(pressed.empty());

  // Registering again after a release works.
  shortcuts.register_shortcut("CommandOrControl+B");
  press("ctrl+b", std::chrono::seconds(3));
  EXPECT_EQ(pressed, std::vector<std::string>{"CommandOrControl+B"});
}

// Each of the three calls parses its text first, so bad input fails in every one of them with a
// message naming the fault.
TEST_F(GlobalShortcutsTest, InvalidAcceleratorsAreRefused) {
  EXPECT_EQ(failure_of([&] { shortcuts.register_shortcut("Ctrl+Nope"); }),
            "invalid accelerator \"Ctrl+Nope\": unknown key \"Nope\"");
  EXPECT_EQ(failure_of([&] { shortcuts.is_registered("Ctrl+"); }),
            "invalid accelerator \"Ctrl+\": a part between \"+\" signs is empty");
  EXPECT_EQ(failure_of([&] { shortcuts.unregister_shortcut(""); }),
            "invalid accelerator \"\": it is empty");
}

// If first's destructor did not release its grab, second could not register the same combination,
// or one press could fire twice. The 20 extra pumps, at least 200 ms, leave time for such a press
// to arrive.
TEST(GlobalShortcutsLifetime, DestructionReleasesTheGrabs) {
  int presses = 0;
  {
    GlobalShortcuts first([&](const std::string&) { ++presses; });
    first.register_shortcut("CommandOrControl+B");
  }
  GlobalShortcuts second([&](const std::string&) { ++presses; });
  second.register_shortcut("CommandOrControl+B");
  ASSERT_EQ(std::system("xdotool key ctrl+b"), 0);
  const auto until = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < until && presses == 0) pump_main_loop();
  // Let a press for a leaked first grab, if any, arrive.
  for (int i = 0; i < 20; ++i) pump_main_loop();
  EXPECT_EQ(presses, 1);
}

}  // namespace
}  // namespace halvex

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // gtk_init_check returns false when there is no display. Exit code 2 keeps that case apart from
  // RUN_ALL_TESTS' 0 or 1.
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "no display\n");
    return 2;
  }
  keybinder_init();
  return RUN_ALL_TESTS();
}
