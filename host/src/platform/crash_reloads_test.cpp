/*
 * Feeds each case's crash times, in seconds after a fixed start, to a fresh CrashReloads and
 * compares the answers in order.
 */
#include "platform/crash_reloads.h"

#include <gtest/gtest.h>

#include <vector>

namespace halvex {
namespace {

// In the spread case, an entry exactly kSpan old is dropped: at 90 the reload at 30 ages out,
// leaving [60, 90]. The window never reaches three, so all six reload.
TEST(CrashReloads, AFewReloadsAMinuteThenNoneForGood) {
  const struct {
    const char* name;
    std::vector<int> crashes_at;  // seconds
    std::vector<bool> reloaded;
  } cases[] = {
      {"a page that crashes as it loads", {0, 1, 2, 3, 4}, {true, true, true, false, false}},
      {"the fourth crash just inside the minute", {0, 1, 2, 59}, {true, true, true, false}},
      {"crashes spread over minutes",
       {0, 30, 60, 90, 120, 150},
       {true, true, true, true, true, true}},
      {"no reload once spent, however long after",
       {0, 1, 2, 3, 600},
       {true, true, true, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CrashReloads reloads;
    // A fixed point an hour after the clock's zero gives every case the same times without reading
    // the clock.
    const auto start = CrashReloads::Clock::time_point{} + std::chrono::hours(1);
    std::vector<bool> got;
    for (int at : c.crashes_at)
      got.push_back(reloads.reload_after_crash(start + std::chrono::seconds(at)));
    EXPECT_EQ(got, c.reloaded);
  }
}

}  // namespace
}  // namespace halvex
