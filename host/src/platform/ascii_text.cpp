/*
 * Lowercases only the ASCII letters A to Z, whatever the locale, and compares two strings in that
 * form.
 */
#include "platform/ascii_text.h"

#include <algorithm>

namespace halvex {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return ascii_lower(c); });
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // The four-iterator std::equal returns false when the lengths differ, so a prefix never matches.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace halvex
