/*
 * Keeps the times of recent reloads in a sliding window and latches for good once the window
 * fills.
 */
#include "platform/crash_reloads.h"

namespace halvex {

bool CrashReloads::reload_after_crash(Clock::time_point now) {
  if (spent_) return false;
  while (!reloads_.empty() && now - reloads_.front() >= kSpan) reloads_.pop_front();
  // A crash that finds kMaxReloads reloads still in the window latches spent_ and is not recorded
  // itself.
  if (reloads_.size() >= kMaxReloads) {
    spent_ = true;
    return false;
  }
  reloads_.push_back(now);
  return true;
}

}  // namespace halvex
