#pragma once
// Letter case of ASCII text as protocols and file names use it: the same whatever the locale.

#include <string>
#include <string_view>

namespace halvex {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view text);

// Whether `a` and `b` are the same text without regard to the case of ASCII letters.
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace halvex
