// Helpers shared by the checks against real desktop services.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace halvex::test {

// The sentence an action fails with, or "(no failure)".
inline std::string failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no failure)";
}

}  // namespace halvex::test
