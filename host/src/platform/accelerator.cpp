/*
 * Turns accelerator text such as "Ctrl+Shift+Up" into GTK's form. gtk_accelerator splits the text
 * on "+", trims each part and matches it against the modifier spellings without regard to case,
 * collecting a bit mask; the single remaining part goes through key_name. The output lists
 * modifiers in a fixed order followed by the key, and every rejection throws std::invalid_argument
 * through refuse.
 */
#include "platform/accelerator.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/ascii_text.h"

namespace halvex {
namespace {

// Bits rather than a list: a repeat shows up as a bit already set, and the output order does not
// depend on the input order.
enum Modifier : unsigned { kControl = 1, kShift = 2, kAlt = 4, kSuper = 8 };

// A notation key name paired with the key name GTK expects.
struct Name {
  std::string_view name;  // lower case
  std::string_view gtk;
};

// "Command" is the Mac's key; on this desktop the nearest key is Super, as the notation's
// other implementations treat it.
constexpr std::array<std::pair<std::string_view, Modifier>, 13> kModifiers{{
    {"commandorcontrol", kControl},
    {"commandorctrl", kControl},
    {"cmdorctrl", kControl},
    {"cmdorcontrol", kControl},
    {"control", kControl},
    {"ctrl", kControl},
    {"shift", kShift},
    {"alt", kAlt},
    {"option", kAlt},
    {"super", kSuper},
    {"meta", kSuper},
    {"command", kSuper},
    {"cmd", kSuper},
}};

// Named keys other than letters, digits and F1 to F24.
constexpr std::array<Name, 55> kKeys{{
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"arrowup", "Up"},
    {"arrowdown", "Down"},
    {"arrowleft", "Left"},
    {"arrowright", "Right"},
    {"space", "space"},
    {"enter", "Return"},
    {"return", "Return"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"tab", "Tab"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},
    {"printscreen", "Print"},
    {"capslock", "Caps_Lock"},
    {"numlock", "Num_Lock"},
    {"scrolllock", "Scroll_Lock"},
    {"plus", "plus"},
    {"-", "minus"},
    {"=", "equal"},
    {",", "comma"},
    {".", "period"},
    {"/", "slash"},
    {";", "semicolon"},
    {"'", "apostrophe"},
    {"[", "bracketleft"},
    {"]", "bracketright"},
    {"\\", "backslash"},
    {"`", "grave"},
    {"numadd", "KP_Add"},
    {"numsub", "KP_Subtract"},
    {"nummult", "KP_Multiply"},
    {"numdiv", "KP_Divide"},
    {"numdec", "KP_Decimal"},
    {"volumeup", "XF86AudioRaiseVolume"},
    {"volumedown", "XF86AudioLowerVolume"},
    {"volumemute", "XF86AudioMute"},
    {"mediaplaypause", "XF86AudioPlay"},
    {"mediastop", "XF86AudioStop"},
    {"medianexttrack", "XF86AudioNext"},
    {"mediaprevioustrack", "XF86AudioPrev"},
    {"mediaprevtrack", "XF86AudioPrev"},
    {"pause", "Pause"},
    {"menu", "Menu"},
    {"contextmenu", "Menu"},
    {"help", "Help"},
}};

// Strips only spaces and tabs.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Returns false for empty text, so a bare "f" is never read as a function key.
bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The GTK key name for one key of the notation, or empty when the name is unknown.
std::string key_name(std::string_view part) {
  // Letters come out in lower case ("B" becomes "b"); digits pass through unchanged.
  const std::string name = ascii_lower(part);
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return name;
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return name;
  // Function keys take one or two digits with no leading zero: "f12" becomes "F12", while "f0" and
  // "f01" fail the name[1] check. The length limit keeps stoi away from long digit runs such as
  // "f99999999999", and the range check turns away "f25".
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' && all_digits(name.substr(1)) &&
      name[1] != '0') {
    const int number = std::stoi(name.substr(1));
    if (number >= 1 && number <= 24) return "F" + std::to_string(number);
  }
  // "num5" becomes "KP_5". Only four-character names match this test, so "numadd" and the other
  // keypad names fall through to the table.
  if (name.size() == 4 && name.starts_with("num") && name[3] >= '0' && name[3] <= '9') {
    return std::string("KP_") + name[3];
  }
  for (const auto& key : kKeys) {
    if (key.name == name) return std::string(key.gtk);
  }
  // An empty result means the name is unknown; the caller turns it into a refusal.
  return {};
}

[[noreturn]] void refuse(std::string_view accelerator, const std::string& reason) {
  throw std::invalid_argument("invalid accelerator \"" + std::string(accelerator) +
                              "\": " + reason);
}

}  // namespace

std::string gtk_accelerator(std::string_view accelerator) {
  // Text that is empty or only whitespace is refused before splitting, with its own reason.
  if (trim(accelerator).empty()) refuse(accelerator, "it is empty");

  std::vector<std::string_view> parts;
  // Each "+" ends a part. The last substr runs to the end because a count of npos means "the
  // rest". "Ctrl+" therefore yields a trailing empty part, and the plus key has to be written as
  // "plus".
  for (std::size_t start = 0;;) {
    const std::size_t plus = accelerator.find('+', start);
    parts.push_back(trim(accelerator.substr(start, plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }

  unsigned modifiers = 0;
  std::string key;
  for (const std::string_view part : parts) {
    // Catches leading, trailing and doubled "+" signs.
    if (part.empty()) refuse(accelerator, "a part between \"+\" signs is empty");
    const std::string name = ascii_lower(part);
    const auto modifier = std::find_if(kModifiers.begin(), kModifiers.end(),
                                       [&](const auto& entry) { return entry.first == name; });
    if (modifier != kModifiers.end()) {
      if (!key.empty()) {
        refuse(accelerator, "the modifier \"" + std::string(part) + "\" comes after the key");
      }
      // Spellings that share a bit count as a repeat, so "CommandOrControl+Ctrl" is refused.
      if (modifiers & modifier->second) {
        refuse(accelerator, "the modifier \"" + std::string(part) + "\" is repeated");
      }
      modifiers |= modifier->second;
      continue;
    }
    // Any part that is not a modifier is taken as the key, so a second such part means two keys.
    if (!key.empty()) refuse(accelerator, "it names more than one key");
    key = key_name(part);
    if (key.empty()) refuse(accelerator, "unknown key \"" + std::string(part) + "\"");
  }
  if (key.empty()) refuse(accelerator, "it names no key");

  std::string out;
  // For example, "super+alt+shift+control+down" gives "<Control><Shift><Alt><Super>Down".
  if (modifiers & kControl) out += "<Control>";
  if (modifiers & kShift) out += "<Shift>";
  if (modifiers & kAlt) out += "<Alt>";
  if (modifiers & kSuper) out += "<Super>";
  return out + key;
}

}  // namespace halvex
