/*
 * Checks gtk_accelerator on valid text (the program's shortcuts, modifier spellings, letter case,
 * spaces and each kind of key) and on invalid text, where the exact refusal message is compared.
 */
#include "platform/accelerator.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace halvex {
namespace {

// Each row is an input and the canonical GTK text expected for it.
TEST(GtkAccelerator, ConvertsValidAccelerators) {
  const struct {
    const char* accelerator;
    const char* expected;
  } cases[] = {
      // The shortcut table.
      {"CommandOrControl+B", "<Control>b"},
      {"CommandOrControl+Right", "<Control>Right"},
      {"CommandOrControl+Left", "<Control>Left"},
      // Modifier spellings, letter case ignored, canonical order whatever the input order.
      {"CmdOrCtrl+b", "<Control>b"},
      {"Ctrl+Shift+Alt+Super+Up", "<Control><Shift><Alt><Super>Up"},
      {"super+alt+shift+control+down", "<Control><Shift><Alt><Super>Down"},
      {"Command+Option+K", "<Alt><Super>k"},
      {"Meta+1", "<Super>1"},
      {" Ctrl + Space ", "<Control>space"},
      // Keys.
      {"F1", "F1"},
      {"Shift+F24", "<Shift>F24"},
      {"f12", "F12"},
      {"Ctrl+0", "<Control>0"},
      {"Alt+Enter", "<Alt>Return"},
      {"Return", "Return"},
      {"Esc", "Escape"},
      {"Ctrl+PageDown", "<Control>Page_Down"},
      {"Ctrl+Plus", "<Control>plus"},
      {"Ctrl+-", "<Control>minus"},
      {"Ctrl+/", "<Control>slash"},
      {"Ctrl+num5", "<Control>KP_5"},
      {"ArrowRight", "Right"},
      {"MediaPlayPause", "XF86AudioPlay"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gtk_accelerator(c.accelerator), c.expected) << c.accelerator;
  }
}

// The full message is compared, so a rejection for the wrong reason also fails.
TEST(GtkAccelerator, RefusesInvalidAcceleratorsWithAReason) {
  const struct {
    const char* accelerator;
    const char* message;
  } cases[] = {
      {"", "invalid accelerator \"\": it is empty"},
      {"  ", "invalid accelerator \"  \": it is empty"},
      {"Ctrl+", "invalid accelerator \"Ctrl+\": a part between \"+\" signs is empty"},
      {"+B", "invalid accelerator \"+B\": a part between \"+\" signs is empty"},
      {"Ctrl++B", "invalid accelerator \"Ctrl++B\": a part between \"+\" signs is empty"},
      {"Ctrl+Shift", "invalid accelerator \"Ctrl+Shift\": it names no key"},
      {"Ctrl+A+B", "invalid accelerator \"Ctrl+A+B\": it names more than one key"},
      {"B+Ctrl", "invalid accelerator \"B+Ctrl\": the modifier \"Ctrl\" comes after the key"},
      {"Ctrl+Control+B",
       "invalid accelerator \"Ctrl+Control+B\": the modifier \"Control\" is repeated"},
      {"CommandOrControl+Ctrl+B",
       "invalid accelerator \"CommandOrControl+Ctrl+B\": the modifier \"Ctrl\" is repeated"},
      {"Ctrl+Foo", "invalid accelerator \"Ctrl+Foo\": unknown key \"Foo\""},
      {"F0", "invalid accelerator \"F0\": unknown key \"F0\""},
      {"F25", "invalid accelerator \"F25\": unknown key \"F25\""},
      {"F01", "invalid accelerator \"F01\": unknown key \"F01\""},
      {"F99999999999", "invalid accelerator \"F99999999999\": unknown key \"F99999999999\""},
      {"Ctrl+é", "invalid accelerator \"Ctrl+é\": unknown key \"é\""},
      {"Ctrl+<Control>b", "invalid accelerator \"Ctrl+<Control>b\": unknown key \"<Control>b\""},
  };
  // An input that is accepted records a failure showing what it was turned into, and the loop
  // moves on to the next row.
  for (const auto& c : cases) {
    try {
      const std::string result = gtk_accelerator(c.accelerator);
      ADD_FAILURE() << c.accelerator << " was accepted as " << result;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace halvex
