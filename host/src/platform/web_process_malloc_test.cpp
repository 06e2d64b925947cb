#include "platform/web_process_malloc.h"

#include <gtest/gtest.h>

namespace halvex {
namespace {

TEST(WebProcessMalloc, AddsTheThresholdAndKeepsWhatThePersonSet) {
  const struct {
    const char* inherited;
    const char* expected;
  } cases[] = {
      {nullptr, "glibc.malloc.mmap_threshold=262144"},
      {"", "glibc.malloc.mmap_threshold=262144"},
      {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=262144"},
      {"glibc.malloc.mmap_threshold=1048576", "glibc.malloc.mmap_threshold=1048576"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web_process_tunables(c.inherited), c.expected)
        << (c.inherited ? c.inherited : "(unset)");
  }
}

}  // namespace
}  // namespace halvex
