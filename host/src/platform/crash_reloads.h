#pragma once
// How often a window's page is loaded again after its web process ended: a page that crashes
// while it loads would otherwise be loaded, and crash, for ever.

#include <chrono>
#include <deque>

namespace halvex {

class CrashReloads {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMaxReloads = 3;
  static constexpr std::chrono::seconds kSpan{60};

  // Records a crash at `now`: true when the page may be loaded again, false once it has been
  // loaded again kMaxReloads times within kSpan, and for good from then on.
  bool reload_after_crash(Clock::time_point now);

 private:
  std::deque<Clock::time_point> reloads_;
  bool spent_ = false;
};

}  // namespace halvex
