/*
 * Table test of sets_mmap_threshold over unset, empty, unrelated and colon-joined tunable strings.
 */
#include "platform/web_process_malloc.h"

#include <gtest/gtest.h>

namespace halvex {
namespace {

TEST(WebProcessMalloc, KeepsAThresholdThePersonSet) {
  const struct {
    const char* tunables;
    bool set;
  } cases[] = {
      {nullptr, false},
      {"", false},
      {"glibc.malloc.arena_max=2", false},
      {"glibc.malloc.mmap_threshold=1048576", true},
      {"glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=1048576", true},
  };
  for (const auto& c : cases) {
    // A null case prints "(unset)" instead of streaming a null pointer.
    EXPECT_EQ(sets_mmap_threshold(c.tunables), c.set) << (c.tunables ? c.tunables : "(unset)");
  }
}

}  // namespace
}  // namespace halvex
